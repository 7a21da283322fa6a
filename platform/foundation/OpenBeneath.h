#pragma once
// openBeneath(): opens a path given relative to a root folder so that the result can only
// be something beneath that root. No symbolic link is followed in any component, the last
// one included, and ".." segments are refused, so a folder swapped for a link between a
// check and the open cannot lead out of the root. Empty and "." segments are skipped; an
// empty path opens the root itself.
//
// The kernel's openat2() with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS does the work where
// the kernel has it; elsewhere the path is walked one component at a time with openat(),
// each folder opened with O_NOFOLLOW | O_DIRECTORY relative to the previous one.
//
// `flags` are open(2)'s: O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC with `mode`, O_DIRECTORY
// (to mkdirat/unlinkat/renameat relative to a parent folder opened beneath the root)...
// O_CLOEXEC and O_NOFOLLOW are always added. Errors are errno values: ELOOP for a symbolic
// link on the way, EXDEV for ".." or an absolute path, EINVAL for a NUL byte, and what
// the open itself reports (ENOENT, ENOTDIR, EACCES...).
//
// Thread-safe; the root's descriptor stays the caller's.
#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/foundation/UniqueFd.h"

namespace plat {

struct OpenedBeneath {
    UniqueFd fd;
    int error = 0;  // errno value when fd is not open

    explicit operator bool() const { return static_cast<bool>(fd); }
};

OpenedBeneath openBeneath(int rootFd, std::string_view relativePath, int flags, mode_t mode = 0);
// The same beneath the folder at `rootPath`, which is opened first (links in the root's
// own path are followed: the root is the caller's to trust).
OpenedBeneath openBeneath(const std::string& rootPath, std::string_view relativePath, int flags, mode_t mode = 0);

// Tests: true makes every call take the component-by-component walk even where the kernel
// has openat2().
void setOpenBeneathWalkOnlyForTesting(bool walkOnly);

}  // namespace plat
