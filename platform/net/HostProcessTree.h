#pragma once
// The processes of the host as /proc shows them: one process (by default this one) and
// every process it started and theirs, WebKit's network and web processes among them.
// Tells whether one of them holds a socket open (its inode among their descriptors), by
// which the loopback origin knows a connection comes from the host itself and not from
// another program of the same user.
//
// The children of each thread come from /proc/<pid>/task/<tid>/children; where the kernel
// has no such file, every process's parent is read from /proc/<pid>/stat instead. A
// process whose descriptors this process may not read (another user's, or one that made
// itself undumpable) holds nothing as far as it can tell.
//
// One per thread that asks (it remembers which process held the last socket found, and
// asks that one first next time); not thread-safe.
#include <sys/types.h>

#include <vector>

namespace plat {

class HostProcessTree {
public:
    explicit HostProcessTree(pid_t root = 0);  // 0: this process

    // Whether the root or one of its descendants holds a socket of this inode now.
    bool holdsSocket(ino_t inode);

    // Whether `pid` is the root or one of its descendants now (its parents lead there).
    bool contains(pid_t pid) const;
    // The root and its descendants now, the root first.
    std::vector<pid_t> processes() const;

private:
    pid_t m_root;
    pid_t m_lastHolder = 0;
};

}  // namespace plat
