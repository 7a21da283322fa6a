#include "platform/net/SocketOwner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

namespace plat {

namespace {

// Copies the address and port of a socket address into a diagnostics socket id, as the
// source (`local`) or the destination end.
bool fillEnd(inet_diag_sockid& id, const sockaddr_storage& address, bool source)
{
    __be16& port = source ? id.idiag_sport : id.idiag_dport;
    __be32* words = source ? id.idiag_src : id.idiag_dst;
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        port = v4.sin_port;
        std::memcpy(words, &v4.sin_addr, sizeof v4.sin_addr);
        return true;
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        port = v6.sin6_port;
        std::memcpy(words, &v6.sin6_addr, sizeof v6.sin6_addr);
        return true;
    }
    return false;
}

}  // namespace

SocketOwnerQuery::SocketOwnerQuery()
    : m_netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG))
{
    if (!m_netlink) {
        m_openError = errno;
        return;
    }
    // The kernel answers while the request is sent; the time-out only guards against a
    // kernel that never does.
    const timeval timeout {1, 0};
    ::setsockopt(m_netlink.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

SocketOwnerQuery::Answer SocketOwnerQuery::ownerOfPeer(int fd)
{
    return ask(fd, true);
}

SocketOwnerQuery::Answer SocketOwnerQuery::ownerOfListener(int fd)
{
    return ask(fd, false);
}

SocketOwnerQuery::Answer SocketOwnerQuery::ask(int fd, bool peer)
{
    if (!m_netlink)
        return {m_openError};
    sockaddr_storage local {};
    sockaddr_storage remote {};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return {errno};
    length = sizeof remote;
    if (peer && ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &length) != 0)
        return {errno};
    if (!peer)
        remote.ss_family = local.ss_family;  // any address, port 0: the lookup finds the listener

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message {};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = ++m_sequence;
    message.request.sdiag_family = static_cast<__u8>(local.ss_family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    // The socket looked for is the one whose own ("source") end is the far end of `fd`
    // (for a listener: `fd` itself).
    const sockaddr_storage& wanted = peer ? remote : local;
    const sockaddr_storage& other = peer ? local : remote;
    if (!fillEnd(message.request.id, wanted, true) || !fillEnd(message.request.id, other, false))
        return {EAFNOSUPPORT};
    const __be16 wantedPort = message.request.id.idiag_sport;

    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(m_netlink.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0)
        return {errno};

    // Answers to earlier questions that timed out may come first: read until this one's.
    alignas(nlmsghdr) char buffer[8192];
    while (true) {
        const ssize_t got = ::recv(m_netlink.get(), buffer, sizeof buffer, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return {errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno};
        }
        int remaining = static_cast<int>(got);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_seq != m_sequence)
                continue;
            if (header->nlmsg_type == NLMSG_ERROR) {
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
                return {error->error ? -error->error : EPROTO};
            }
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                return {EPROTO};
            const auto* answer = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            if (answer->id.idiag_sport != wantedPort)
                return {EPROTO};
            // No inode: no process holds the socket (closed, or a connection the kernel
            // finishes alone), whose owner the kernel reports as 0.
            if (answer->idiag_inode == 0)
                return {ENOENT};
            return {0, static_cast<uid_t>(answer->idiag_uid), static_cast<ino_t>(answer->idiag_inode)};
        }
    }
}

}  // namespace plat
