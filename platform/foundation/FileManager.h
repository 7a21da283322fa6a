#pragma once
// File operations beyond std::filesystem that plugins need: modification dates to the
// nanosecond, copies that keep the modification times of every file and folder they
// write, moves by rename, sizes and free space, empty files, writes that write every
// byte, truncation, and the exclude-from-backup mark.
//
// Nothing here follows symbolic links: a link is examined, copied, moved and removed as
// the link itself. The *At() forms take a folder descriptor and a name in it (as the
// openat(2) family does), so a caller that opened the folder beneath a root (see
// OpenBeneath.h) works on what it opened, not on a path that may change meanwhile; the
// path forms are the same code with AT_FDCWD.
//
// The exclude-from-backup mark is the extended attribute
// "user.hollin.exclude-from-backup" (value "1"); clearing the mark removes it. Backup
// tools can be told to skip items that carry it. Where the file system has no user
// extended attributes the mark is recorded in this object instead (for the life of the
// process) and isExcludedFromBackup() answers from that record.
//
// Ownership: the process-wide instance (defaultManager()) is shared through
// std::shared_ptr; tests replace it with a subclass that injects faults into copyFile()
// or moveItem(). Every member is thread-safe.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Service.h"

namespace plat {

class FileManager {
public:
    // The errors these operations report (every operation that may fail answers an
    // ErrorOr): errno values, the reason naming the item.
    using Error = plat::Error;
    static constexpr const char* kExcludeFromBackupAttribute = "user.hollin.exclude-from-backup";

    using Date = std::chrono::system_clock::time_point;

    static Service<FileManager>& service();
    static std::shared_ptr<FileManager> defaultManager();
    // Null restores a plain FileManager.
    static void setDefaultManager(std::shared_ptr<FileManager> manager);

    FileManager() = default;
    virtual ~FileManager() = default;
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    bool fileExists(const std::string& path) const;
    bool isDirectory(const std::string& path) const;
    // None when the item does not exist.
    std::optional<Date> modificationDate(const std::string& path) const;
    // Sets the modification (and access) time of the item itself.
    ErrorOr<void> setModificationDate(const std::string& path, Date date) const;
    // The size of a regular file; 0 for any other item; none when it does not exist.
    std::optional<std::uint64_t> fileSize(const std::string& path) const;
    // Bytes free to an unprivileged writer on the file system holding `path` (statvfs:
    // f_bavail * f_frsize); none when it cannot be read.
    std::optional<std::uint64_t> freeSpace(const std::string& path) const;
    // The names in the open folder but "." and "..", sorted by name (the folder's order is
    // no order). The descriptor stays the caller's.
    ErrorOr<std::vector<std::string>> contentsOfDirectoryAt(int folder) const;
    // Every item below the folder (files, links and folders, at any depth) as a path
    // relative to it; empty for an empty or unreadable folder.
    std::vector<std::string> subpathsOfDirectory(const std::string& path) const;

    // Creates the folder and any missing parents; an existing folder is success.
    ErrorOr<void> createDirectory(const std::string& path) const;
    // Creates an empty file; fails with EEXIST when any item is there.
    ErrorOr<void> createEmptyFile(const std::string& path) const;
    // Sets the length of the open file (a longer file is cut, a shorter one grows with
    // zero bytes) and flushes it to storage. A length above the largest file offset fails
    // with EFBIG.
    ErrorOr<void> truncateFile(int fd, std::uint64_t length) const;
    // Writes every byte, retrying after short writes and interruptions; any failure is an
    // error (a write of 0 bytes counts as ENOSPC), never a short success.
    ErrorOr<void> writeAll(int fd, const std::uint8_t* bytes, std::size_t size) const;
    // Copies what is left to read of one open file into another, in pieces (never the
    // whole file in memory).
    ErrorOr<void> copyFileBytes(int sourceFd, int destinationFd) const;

    // Copies a file, link or folder (with everything in it) to `destination`, which must
    // not exist. Every copied item keeps its permissions and modification time; a folder's
    // time is set after it is filled. On failure a part of the copy may remain at
    // `destination`: the caller removes it.
    ErrorOr<void> copyItem(const std::string& source, const std::string& destination) const;
    ErrorOr<void> copyItemAt(int sourceFolder, const std::string& sourceName, int destinationFolder,
                             const std::string& destinationName) const;
    // rename(2): both paths must be on one file system; an existing file at `destination`
    // is replaced.
    virtual ErrorOr<void> moveItem(const std::string& source, const std::string& destination) const;
    // renameat(2) of `sourceName` in one folder to `destinationName` in another.
    ErrorOr<void> moveItemAt(int sourceFolder, const std::string& sourceName, int destinationFolder,
                             const std::string& destinationName) const;
    // Removes the item and everything in it. A missing item is success.
    virtual ErrorOr<void> removeItem(const std::string& path) const;
    // The same for `name` in the folder; a missing item fails with ENOENT.
    ErrorOr<void> removeItemAt(int folder, const std::string& name) const;

    ErrorOr<void> setExcludedFromBackup(const std::string& path, bool excluded);
    bool isExcludedFromBackup(const std::string& path) const;

protected:
    // Copies the bytes of one regular file into a new empty one (the caller sets its mode
    // and time). The paths name the two for messages. The step tests make fail.
    virtual ErrorOr<void> copyFileData(int sourceFd, int destinationFd, const std::string& source,
                                       const std::string& destination) const;

private:
    // `source` and `destination` are the two items' paths for messages.
    ErrorOr<void> copyTree(int sourceFolder, const std::string& sourceName, int destinationFolder,
                           const std::string& destinationName, const std::string& source,
                           const std::string& destination) const;
    ErrorOr<void> removeTree(int folder, const std::string& name, const std::string& path) const;

    mutable std::mutex m_recordMutex;
    std::set<std::string> m_excludedRecord;  // where the file system has no user xattrs
};

}  // namespace plat
