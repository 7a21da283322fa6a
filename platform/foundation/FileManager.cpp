/*
 * Implements the file operations on POSIX calls, and most of them act on a link itself rather than
 * its target, through lstat, fstatat or the NOFOLLOW flags. Copies and removals walk a tree
 * through folder descriptors: copyTree and removeTree open each folder, list it with listFolder
 * and recurse by name into that descriptor, so a path that changes midway is not followed.
 * Failures become errno-domain Errors whose reason names the item, and TRY ends a walk at its
 * first failure. The exclude-from-backup mark is an extended attribute, with a mutex-guarded set
 * used where the file system reports attributes as unsupported.
 */
#include "platform/foundation/FileManager.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "platform/foundation/UniqueFd.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

// Splits a time point into whole seconds and nanoseconds.
timespec toTimespec(FileManager::Date date)
{
    auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch());
    // floor, not truncation, keeps tv_nsec in [0, 1e9) before the epoch: -1.5 s becomes tv_sec -2
    // and tv_nsec 500000000.
    auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    timespec value {};
    value.tv_sec = static_cast<time_t>(seconds.count());
    value.tv_nsec = static_cast<long>((since - seconds).count());
    return value;
}

// Both names are checked so that a platform where the two values differ is still covered.
bool unsupported(int code) { return code == ENOTSUP || code == EOPNOTSUPP; }

// The names in an open folder but "." and "..", sorted; 0 or an errno value. The
// descriptor stays open and the caller's.
int listFolder(int folder, std::vector<std::string>& names)
{
    // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
    // handed over and the caller's descriptor stays open.
    int copy = ::dup(folder);
    if (copy < 0)
        return errno;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        int code = errno;
        ::close(copy);
        return code;
    }
    ::rewinddir(dir);
    // readdir returns null both at the end and on failure; clearing errno first tells the two
    // apart.
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
        errno = 0;
    }
    int code = errno;
    ::closedir(dir);
    // readdir's order is unspecified; sorting makes copies and removals walk children in name
    // order.
    std::sort(names.begin(), names.end());
    return code;
}

}  // namespace

namespace {
constinit Service<FileManager> g_service("FileManager", ServiceThreads::AnyLocked, service_order::kFoundation + 60);
}

Service<FileManager>& FileManager::service() { return g_service; }
std::shared_ptr<FileManager> FileManager::defaultManager() { return g_service.get(); }
void FileManager::setDefaultManager(std::shared_ptr<FileManager> manager) { g_service.replace(std::move(manager)); }

bool FileManager::fileExists(const std::string& path) const
{
    struct stat info {};
    // lstat, so a link whose target is missing still counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
}

bool FileManager::isDirectory(const std::string& path) const
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<FileManager::Date> FileManager::modificationDate(const std::string& path) const
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    // The duration_cast below drops any precision finer than the clock's tick.
    auto since = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return Date(std::chrono::duration_cast<Date::duration>(since));
}

ErrorOr<void> FileManager::setModificationDate(const std::string& path, Date date) const
{
    // Access and modification time are both set to the date; AT_SYMLINK_NOFOLLOW changes a link's
    // own times.
    const timespec times[2] = { toTimespec(date), toTimespec(date) };
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return Error::fromErrno(errno, "cannot set the time of " + path);
    return {};
}

ErrorOr<std::vector<std::string>> FileManager::contentsOfDirectoryAt(int folder) const
{
    std::vector<std::string> names;
    if (int code = listFolder(folder, names))
        return Error::fromErrno(code, "cannot list a folder");
    return names;
}

std::vector<std::string> FileManager::subpathsOfDirectory(const std::string& path) const
{
    std::vector<std::string> subpaths;
    if (!isDirectory(path))
        return subpaths;
    std::error_code code;
    const fs::path root(path);
    // The iterator does not descend into linked folders by default; the first error ends the walk,
    // leaving what was gathered so far, in the iterator's order rather than sorted.
    for (fs::recursive_directory_iterator entries(root, code); !code && entries != fs::recursive_directory_iterator();
         entries.increment(code))
        subpaths.push_back(entries->path().lexically_relative(root).string());
    return subpaths;
}

ErrorOr<void> FileManager::createDirectory(const std::string& path) const
{
    std::error_code code;
    // create_directories reports no error when the folder already exists.
    fs::create_directories(path, code);
    if (code)
        return Error::fromErrno(code.value(), "cannot create the folder " + path);
    // isDirectory does not follow links, so a path that is a link to a folder also fails here with
    // ENOTDIR.
    if (!isDirectory(path))
        return Error::fromErrno(ENOTDIR, "cannot create the folder " + path);
    return {};
}

ErrorOr<void> FileManager::copyItem(const std::string& source, const std::string& destination) const
{
    return copyItemAt(AT_FDCWD, source, AT_FDCWD, destination);
}

ErrorOr<void> FileManager::copyItemAt(int sourceFolder, const std::string& sourceName, int destinationFolder,
                                      const std::string& destinationName) const
{
    struct stat info {};
    // NOFOLLOW makes even a dangling link count as present, so the copy never writes through a
    // link at the destination.
    if (::fstatat(destinationFolder, destinationName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return Error::fromErrno(EEXIST, "cannot copy " + sourceName + " to " + destinationName);
    // The names double as the message paths, so reasons from the *At form show names only.
    return copyTree(sourceFolder, sourceName, destinationFolder, destinationName, sourceName, destinationName);
}

ErrorOr<void> FileManager::copyTree(int sourceFolder, const std::string& sourceName, int destinationFolder,
                                    const std::string& destinationName, const std::string& source,
                                    const std::string& destination) const
{
    struct stat info {};
    if (::fstatat(sourceFolder, sourceName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Error::fromErrno(errno, "cannot read " + source);
    if (S_ISDIR(info.st_mode)) {
        // O_NOFOLLOW and O_DIRECTORY make the open fail if the item was replaced by a link or a
        // non-folder after fstatat looked at it.
        UniqueFd from(::openat(sourceFolder, sourceName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!from)
            return Error::fromErrno(errno, "cannot read " + source);
        // Writable while it is filled; its own mode and time are set last.
        if (::mkdirat(destinationFolder, destinationName.c_str(), 0700) != 0)
            return Error::fromErrno(errno, "cannot create the folder " + destination);
        // The children are created through this descriptor, inside the folder just made, not by a
        // path.
        UniqueFd to(::openat(destinationFolder, destinationName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!to)
            return Error::fromErrno(errno, "cannot open the folder " + destination);
        std::vector<std::string> names;
        if (int code = listFolder(from.get(), names))
            return Error::fromErrno(code, "cannot list " + source);
        for (const auto& name : names) {
            // Children are copied in name order; the first failure returns and leaves the part
            // already copied in place.
            TRY(copyTree(from.get(), name, to.get(), name, source + "/" + name, destination + "/" + name));
        }
        // Set after the children, so a source folder without write permission could still be
        // filled; 07777 keeps setuid, setgid and sticky bits as well.
        if (::fchmod(to.get(), info.st_mode & 07777) != 0)
            return Error::fromErrno(errno, "cannot set the mode of " + destination);
    } else if (S_ISLNK(info.st_mode)) {
        // readlinkat writes no terminating null; the buffer is cut to the returned length below.
        std::string target(PATH_MAX, '\0');
        ssize_t length = ::readlinkat(sourceFolder, sourceName.c_str(), target.data(), target.size());
        if (length < 0)
            return Error::fromErrno(errno, "cannot read the link " + source);
        target.resize(static_cast<std::size_t>(length));
        if (::symlinkat(target.c_str(), destinationFolder, destinationName.c_str()) != 0)
            return Error::fromErrno(errno, "cannot create the link " + destination);
    } else if (S_ISREG(info.st_mode)) {
        UniqueFd from(::openat(sourceFolder, sourceName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!from)
            return Error::fromErrno(errno, "cannot read " + source);
        // O_EXCL never overwrites an existing item, and 0600 holds until the data is in, when the
        // source's mode replaces it.
        UniqueFd to(::openat(destinationFolder, destinationName.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!to)
            return Error::fromErrno(errno, "cannot copy " + source + " to " + destination);
        TRY(copyFileData(from.get(), to.get(), source, destination));
        if (::fchmod(to.get(), info.st_mode & 07777) != 0)
            return Error::fromErrno(errno, "cannot set the mode of " + destination);
    } else {
        // Devices, pipes and sockets fall here.
        return Error::fromErrno(ENOTSUP, "cannot copy " + source + ", which is neither a file, a link nor a folder");
    }
    // Set last, after a folder's children are added, because adding them changes the folder's
    // modification time.
    const timespec times[2] = { info.st_atim, info.st_mtim };
    if (::utimensat(destinationFolder, destinationName.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return Error::fromErrno(errno, "cannot set the time of " + destination);
    return {};
}

ErrorOr<void> FileManager::copyFileBytes(int sourceFd, int destinationFd) const
{
    // Generic names, as the caller passes only descriptors.
    return copyFileData(sourceFd, destinationFd, "the source", "the destination");
}

ErrorOr<void> FileManager::copyFileData(int sourceFd, int destinationFd, const std::string& source,
                                        const std::string& destination) const
{
    // A 256 KiB buffer bounds the memory used whatever the file's size.
    std::vector<std::uint8_t> buffer(256 * 1024);
    for (;;) {
        ssize_t count = ::read(sourceFd, buffer.data(), buffer.size());
        // A read interrupted by a signal is retried, not reported.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return Error::fromErrno(errno, "cannot read " + source);
        // A read of 0 bytes is the end of the source.
        if (count == 0)
            return {};
        // writeAll's errno code is kept, but the reason is rebuilt to name both items.
        if (auto written = writeAll(destinationFd, buffer.data(), static_cast<std::size_t>(count)); !written)
            return Error::fromErrno(written.error().code(), "cannot copy " + source + " to " + destination);
    }
}

ErrorOr<void> FileManager::moveItem(const std::string& source, const std::string& destination) const
{
    return moveItemAt(AT_FDCWD, source, AT_FDCWD, destination);
}

ErrorOr<void> FileManager::moveItemAt(int sourceFolder, const std::string& sourceName, int destinationFolder,
                                      const std::string& destinationName) const
{
    // renameat fails with EXDEV across file systems; no copy is attempted.
    if (::renameat(sourceFolder, sourceName.c_str(), destinationFolder, destinationName.c_str()) != 0)
        return Error::fromErrno(errno, "cannot move " + sourceName + " to " + destinationName);
    return {};
}

ErrorOr<void> FileManager::removeItem(const std::string& path) const
{
    auto removed = removeTree(AT_FDCWD, path, path);
    // ENOENT is turned into success, so removing a missing item succeeds.
    if (removed.isError() && removed.error().isErrno(ENOENT))
        return {};
    return removed;
}

ErrorOr<void> FileManager::removeItemAt(int folder, const std::string& name) const
{
    return removeTree(folder, name, name);
}

ErrorOr<void> FileManager::removeTree(int folder, const std::string& name, const std::string& path) const
{
    struct stat info {};
    // NOFOLLOW: a link to a folder is unlinked itself, its target untouched.
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Error::fromErrno(errno, "cannot remove " + path);
    if (S_ISDIR(info.st_mode)) {
        UniqueFd inside(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inside)
            return Error::fromErrno(errno, "cannot remove " + path);
        std::vector<std::string> names;
        if (int code = listFolder(inside.get(), names))
            return Error::fromErrno(code, "cannot list " + path);
        for (const auto& child : names) {
            // Depth first: the children go before the folder because AT_REMOVEDIR removes only an
            // empty folder.
            TRY(removeTree(inside.get(), child, path + "/" + child));
        }
    }
    if (::unlinkat(folder, name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0)
        return Error::fromErrno(errno, "cannot remove " + path);
    return {};
}

std::optional<std::uint64_t> FileManager::fileSize(const std::string& path) const
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    // lstat, so a link reports 0 rather than its target's size.
    return S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
}

std::optional<std::uint64_t> FileManager::freeSpace(const std::string& path) const
{
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0)
        return std::nullopt;
    // Example: 1000 available blocks of 4096 bytes give 4096000.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

ErrorOr<void> FileManager::createEmptyFile(const std::string& path) const
{
    // O_EXCL fails with EEXIST for any existing item, a dangling link included; the 0666 mode is
    // narrowed by the umask, and UniqueFd closes the file on return.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd)
        return Error::fromErrno(errno, "cannot create the file " + path);
    return {};
}

ErrorOr<void> FileManager::truncateFile(int fd, std::uint64_t length) const
{
    // Checked before the cast to off_t; with a 64-bit off_t a length of 2^63 fails here with
    // EFBIG.
    if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return Error::fromErrno(EFBIG, "cannot set the length of a file to " + std::to_string(length));
    if (::ftruncate(fd, static_cast<off_t>(length)) != 0)
        return Error::fromErrno(errno, "cannot set the length of a file to " + std::to_string(length));
    // fsync fails with EINVAL on descriptors that cannot be synced, such as special files; those
    // still count as success.
    if (::fsync(fd) != 0 && errno != EINVAL)
        return Error::fromErrno(errno, "cannot flush a file");
    return {};
}

ErrorOr<void> FileManager::writeAll(int fd, const std::uint8_t* bytes, std::size_t size) const
{
    while (size > 0) {
        ssize_t written = ::write(fd, bytes, size);
        // An interrupted write is retried with the same bytes.
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return Error::fromErrno(errno, "cannot write to a file");
        // A write of 0 bytes with bytes left would otherwise loop forever.
        if (written == 0)
            return Error::fromErrno(ENOSPC, "cannot write to a file");
        // After a short write only the rest is written again: for 10 bytes of which 4 are written,
        // the next call writes 6.
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return {};
}

ErrorOr<void> FileManager::setExcludedFromBackup(const std::string& path, bool excluded)
{
    // Checked first so that a missing item fails with ENOENT and is never added to the record.
    if (!fileExists(path))
        return Error::fromErrno(ENOENT, "cannot mark " + path);
    int result = excluded ? ::lsetxattr(path.c_str(), kExcludeFromBackupAttribute, "1", 1, 0)
                          : ::lremovexattr(path.c_str(), kExcludeFromBackupAttribute);
    // Clearing a mark that is absent (ENODATA) is success.
    if (result != 0 && !excluded && errno == ENODATA)
        result = 0;
    // Only an unsupported attribute goes on to the record; any other failure is reported.
    if (result != 0 && !unsupported(errno))
        return Error::fromErrno(errno, "cannot mark " + path);
    std::lock_guard lock(m_recordMutex);
    // The record holds a path only while the file system refuses the attribute; a stored attribute
    // or a cleared mark erases it, so the record and the attribute never disagree.
    if (result != 0 && excluded)
        m_excludedRecord.insert(path);
    else
        m_excludedRecord.erase(path);
    return {};
}

bool FileManager::isExcludedFromBackup(const std::string& path) const
{
    // A size query with no buffer; 0 or more means the attribute is present.
    if (::lgetxattr(path.c_str(), kExcludeFromBackupAttribute, nullptr, 0) >= 0)
        return true;
    // Any other failure, such as ENODATA or ENOENT, means not marked, without looking at the
    // record.
    if (!unsupported(errno))
        return false;
    std::lock_guard lock(m_recordMutex);
    return m_excludedRecord.count(path) != 0;
}

}  // namespace plat
