#pragma once
// Which user owns a TCP socket of this machine, asked of the kernel's socket diagnostics
// (NETLINK_SOCK_DIAG, one exact lookup by the connection's four addresses, IPv4 or IPv6).
// For a connection accepted on the loopback both ends are sockets of this kernel, so
// ownerOfPeer() names the user whose process made the client's socket, whoever sent the
// request, and the socket's inode, by which the processes that hold it can be found
// (see HostProcessTree). A socket no process holds any more (closed, or kept by the
// kernel to finish the connection) has no owner and answers ENOENT.
//
// One per thread that asks (it keeps one netlink socket open); not thread-safe.
#include <sys/types.h>

#include "platform/foundation/UniqueFd.h"

namespace plat {

class SocketOwnerQuery {
public:
    struct Answer {
        int error = 0;  // an errno value; 0 when `uid` is the owner
        uid_t uid = 0;
        ino_t inode = 0;  // the socket's inode ("socket:[inode]" in /proc/<pid>/fd)
    };

    SocketOwnerQuery();

    // The owner of the socket at the other end of the connected TCP socket `fd`.
    Answer ownerOfPeer(int fd);
    // The owner of the listening TCP socket `fd` itself: asks the diagnostics without
    // making a connection (whether they answer here at all).
    Answer ownerOfListener(int fd);

private:
    Answer ask(int fd, bool peer);

    UniqueFd m_netlink;
    int m_openError = 0;
    unsigned m_sequence = 0;
};

}  // namespace plat
