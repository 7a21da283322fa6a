#include "platform/foundation/FileManager.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/foundation/LockedSharedInstance.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

timespec toTimespec(FileManager::Date date)
{
    auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch());
    auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    timespec value {};
    value.tv_sec = static_cast<time_t>(seconds.count());
    value.tv_nsec = static_cast<long>((since - seconds).count());
    return value;
}

bool unsupported(int code) { return code == ENOTSUP || code == EOPNOTSUPP; }

}  // namespace

std::shared_ptr<FileManager> FileManager::defaultManager() { return LockedSharedInstance<FileManager>::get(); }

void FileManager::setDefaultManager(std::shared_ptr<FileManager> manager)
{
    LockedSharedInstance<FileManager>::set(std::move(manager));
}

bool FileManager::fail(Error* error, int code, const std::string& what)
{
    if (error)
        *error = Error { kErrorDomain, code, what + ": " + std::strerror(code) };
    return false;
}

bool FileManager::fileExists(const std::string& path) const
{
    struct stat info {};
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
    auto since = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return Date(std::chrono::duration_cast<Date::duration>(since));
}

bool FileManager::setModificationDate(const std::string& path, Date date, Error* error) const
{
    const timespec times[2] = { toTimespec(date), toTimespec(date) };
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(error, errno, "cannot set the time of " + path);
    return true;
}

std::vector<std::string> FileManager::subpathsOfDirectory(const std::string& path) const
{
    std::vector<std::string> subpaths;
    if (!isDirectory(path))
        return subpaths;
    std::error_code code;
    const fs::path root(path);
    for (fs::recursive_directory_iterator entries(root, code); !code && entries != fs::recursive_directory_iterator();
         entries.increment(code))
        subpaths.push_back(entries->path().lexically_relative(root).string());
    return subpaths;
}

bool FileManager::createDirectory(const std::string& path, Error* error) const
{
    std::error_code code;
    fs::create_directories(path, code);
    if (code)
        return fail(error, code.value(), "cannot create the folder " + path);
    if (!isDirectory(path))
        return fail(error, ENOTDIR, "cannot create the folder " + path);
    return true;
}

bool FileManager::copyItem(const std::string& source, const std::string& destination, Error* error) const
{
    if (fileExists(destination))
        return fail(error, EEXIST, "cannot copy " + source + " to " + destination);
    return copyTree(source, destination, error);
}

bool FileManager::copyTree(const std::string& source, const std::string& destination, Error* error) const
{
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0)
        return fail(error, errno, "cannot read " + source);
    if (S_ISDIR(info.st_mode)) {
        // Writable while it is filled; its own mode and time are set last.
        if (::mkdir(destination.c_str(), 0700) != 0)
            return fail(error, errno, "cannot create the folder " + destination);
        std::error_code code;
        for (fs::directory_iterator entries(source, code); !code && entries != fs::directory_iterator();
             entries.increment(code)) {
            const std::string name = entries->path().filename().string();
            if (!copyTree(source + "/" + name, destination + "/" + name, error))
                return false;
        }
        if (code)
            return fail(error, code.value(), "cannot list " + source);
        if (::chmod(destination.c_str(), info.st_mode & 07777) != 0)
            return fail(error, errno, "cannot set the mode of " + destination);
    } else if (S_ISLNK(info.st_mode)) {
        std::string target(PATH_MAX, '\0');
        ssize_t length = ::readlink(source.c_str(), target.data(), target.size());
        if (length < 0)
            return fail(error, errno, "cannot read the link " + source);
        target.resize(static_cast<std::size_t>(length));
        if (::symlink(target.c_str(), destination.c_str()) != 0)
            return fail(error, errno, "cannot create the link " + destination);
    } else if (S_ISREG(info.st_mode)) {
        if (!copyFile(source, destination, error))
            return false;
    } else {
        return fail(error, ENOTSUP, "cannot copy " + source + ", which is neither a file, a link nor a folder");
    }
    const timespec times[2] = { info.st_atim, info.st_mtim };
    if (::utimensat(AT_FDCWD, destination.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(error, errno, "cannot set the time of " + destination);
    return true;
}

bool FileManager::copyFile(const std::string& source, const std::string& destination, Error* error) const
{
    std::error_code code;
    fs::copy_file(source, destination, fs::copy_options::none, code);
    if (code)
        return fail(error, code.value(), "cannot copy " + source + " to " + destination);
    return true;
}

bool FileManager::moveItem(const std::string& source, const std::string& destination, Error* error) const
{
    if (::rename(source.c_str(), destination.c_str()) != 0)
        return fail(error, errno, "cannot move " + source + " to " + destination);
    return true;
}

bool FileManager::removeItem(const std::string& path, Error* error) const
{
    std::error_code code;
    fs::remove_all(path, code);
    if (code)
        return fail(error, code.value(), "cannot remove " + path);
    return true;
}

bool FileManager::setExcludedFromBackup(const std::string& path, bool excluded, Error* error)
{
    if (!fileExists(path))
        return fail(error, ENOENT, "cannot mark " + path);
    int result = excluded ? ::lsetxattr(path.c_str(), kExcludeFromBackupAttribute, "1", 1, 0)
                          : ::lremovexattr(path.c_str(), kExcludeFromBackupAttribute);
    if (result != 0 && !excluded && errno == ENODATA)
        result = 0;
    if (result != 0 && !unsupported(errno))
        return fail(error, errno, "cannot mark " + path);
    std::lock_guard lock(m_recordMutex);
    if (result != 0 && excluded)
        m_excludedRecord.insert(path);
    else
        m_excludedRecord.erase(path);
    return true;
}

bool FileManager::isExcludedFromBackup(const std::string& path) const
{
    if (::lgetxattr(path.c_str(), kExcludeFromBackupAttribute, nullptr, 0) >= 0)
        return true;
    if (!unsupported(errno))
        return false;
    std::lock_guard lock(m_recordMutex);
    return m_excludedRecord.count(path) != 0;
}

}  // namespace plat
