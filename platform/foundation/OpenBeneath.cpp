/*
 * Opens a relative path beneath a root folder descriptor without following symbolic links or
 * leaving the root. The path is first split into components, refusing NUL bytes, absolute paths
 * and "..". openBeneath() tries the openat2 system call with RESOLVE_BENEATH and
 * RESOLVE_NO_SYMLINKS. If the kernel answers ENOSYS, a process-wide flag records it, and this call
 * and later ones walk the components with openat(), one folder at a time. A test flag forces the
 * walk. Errors come back as errno values in OpenedBeneath, with folderError() turning a failed
 * folder open on a link into ELOOP.
 */
#include "platform/foundation/OpenBeneath.h"

#include <atomic>
#include <cstdint>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace plat {

namespace {

// Plain flags with relaxed ordering, since no other data is published through them;
// kernelLacksOpenat2 is only ever set, never cleared.
std::atomic<bool> walkOnly { false };
std::atomic<bool> kernelLacksOpenat2 { false };

// Splits into components, dropping empty and "." ones; an errno value for a path that
// may not be walked.
int splitComponents(std::string_view path, std::vector<std::string>& components)
{
    // A NUL byte would cut the C string short and open a different path from the one checked.
    if (path.find('\0') != std::string_view::npos)
        return EINVAL;
    if (!path.empty() && path.front() == '/')
        return EXDEV;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view component = path.substr(0, slash);
        // "a//./b/" yields "a", "", ".", "b" and "", which leave the components {"a", "b"}.
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (component.empty() || component == ".")
            continue;
        if (component == "..")
            return EXDEV;
        components.emplace_back(component);
    }
    return 0;
}

bool createsFile(int flags)
{
    // O_TMPFILE shares bits with O_DIRECTORY, so the whole mask must match; O_DIRECTORY alone must
    // not count as creating.
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
}

// A component that failed to open as a folder: ELOOP when it is a symbolic link.
int folderError(int parentFd, const std::string& name, int error)
{
    struct stat info {};
    // Both O_NOFOLLOW (ELOOP) and O_DIRECTORY (ENOTDIR) can fail on a link; an lstat-style check
    // names it ELOOP, and any other error passes through unchanged.
    if ((error == ENOTDIR || error == ELOOP) && ::fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISLNK(info.st_mode))
        return ELOOP;
    return error;
}

OpenedBeneath failed(int error)
{
    OpenedBeneath result;
    result.error = error;
    return result;
}

OpenedBeneath walk(int rootFd, const std::vector<std::string>& components, int flags, mode_t mode)
{
    // An empty path opens the root itself through ".".
    if (components.empty()) {
        int fd = ::openat(rootFd, ".", flags, mode);
        return fd >= 0 ? OpenedBeneath { UniqueFd(fd), 0 } : failed(errno);
    }
    UniqueFd parent;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        const int from = parent ? parent.get() : rootFd;
        // Intermediate folders are opened O_PATH, for lookup only; O_NOFOLLOW | O_DIRECTORY
        // refuses both links and files.
        int fd = ::openat(from, components[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return failed(folderError(from, components[i], errno));
        // Each step opens relative to the previous folder, and reset() closes the one before it.
        parent.reset(fd);
    }
    const int from = parent ? parent.get() : rootFd;
    // The last component takes the caller's flags, which already carry O_NOFOLLOW.
    int fd = ::openat(from, components.back().c_str(), flags, mode);
    if (fd < 0)
        return failed((flags & O_DIRECTORY) ? folderError(from, components.back(), errno) : errno);
    return { UniqueFd(fd), 0 };
}

}  // namespace

OpenedBeneath openBeneath(int rootFd, std::string_view relativePath, int flags, mode_t mode)
{
    std::vector<std::string> components;
    if (int error = splitComponents(relativePath, components))
        return failed(error);
    // Added before the split into the two paths, so the openat2 call and the walk both get them.
    flags |= O_CLOEXEC | O_NOFOLLOW;
    // openat2() fails with EINVAL when a mode is given without O_CREAT or O_TMPFILE, so the mode
    // is zeroed in that case.
    if (!createsFile(flags))
        mode = 0;

    if (!walkOnly.load(std::memory_order_relaxed) && !kernelLacksOpenat2.load(std::memory_order_relaxed)) {
        std::string joined;
        // Components {"a", "b"} join to "a/b", dropping the skipped empty and "." segments.
        for (const auto& component : components)
            joined += (joined.empty() ? "" : "/") + component;
        if (joined.empty())
            joined = ".";
        open_how how {};
        how.flags = static_cast<std::uint64_t>(flags);
        how.mode = mode;
        // RESOLVE_NO_MAGICLINKS also refuses the /proc style links that RESOLVE_NO_SYMLINKS alone
        // might let through.
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        long fd = -1;
        // EAGAIN is the kernel's "a rename raced the lookup, try again".
        for (int attempt = 0; attempt < 3; ++attempt) {
            fd = ::syscall(SYS_openat2, rootFd, joined.c_str(), &how, sizeof how);
            if (fd >= 0 || (errno != EINTR && errno != EAGAIN))
                break;
        }
        if (fd >= 0)
            return { UniqueFd(static_cast<int>(fd)), 0 };
        // Any error other than ENOSYS is final; falling back to the walk here could give a
        // different answer for the same path.
        if (errno != ENOSYS)
            return failed((flags & O_DIRECTORY) ? folderError(rootFd, joined, errno) : errno);
        // ENOSYS means the kernel has no openat2, so later calls go straight to the walk.
        kernelLacksOpenat2.store(true, std::memory_order_relaxed);
    }
    return walk(rootFd, components, flags, mode);
}

OpenedBeneath openBeneath(const std::string& rootPath, std::string_view relativePath, int flags, mode_t mode)
{
    // O_PATH is enough for a root used only for relative lookups; the root descriptor is closed
    // when this call returns.
    UniqueFd root(::open(rootPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root)
        return failed(errno);
    return openBeneath(root.get(), relativePath, flags, mode);
}

void setOpenBeneathWalkOnlyForTesting(bool walk)
{
    walkOnly.store(walk, std::memory_order_relaxed);
}

}  // namespace plat
