#include "tests/support/LoopbackSockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace hln::test {

namespace {

sockaddr_in loopbackAddress(std::uint16_t port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

}  // namespace

BoundSocket bindLoopback(int backlog, int family)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed storage leaves the port at 0 and has room for either family's address.
    sockaddr_storage storage {};
    socklen_t length;
    if (family == AF_INET6) {
        const int one = 1;
        if (fd >= 0)
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        auto& address = reinterpret_cast<sockaddr_in6&>(storage);
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        length = sizeof address;
    } else {
        reinterpret_cast<sockaddr_in&>(storage) = loopbackAddress(0);
        length = sizeof(sockaddr_in);
    }
    // A backlog of 0 skips listen(), so the port stays held but refuses connections; getsockname
    // reuses storage and length to learn the port the kernel chose.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0
        || (backlog > 0 && ::listen(fd, backlog) != 0)
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    return {fd, ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                                         : reinterpret_cast<sockaddr_in&>(storage).sin_port)};
}

int connectLoopback(std::uint16_t port, int timeoutSeconds)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Only reads are bounded by this; a failed setsockopt is ignored and leaves reads blocking.
    const timeval timeout {timeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const sockaddr_in address = loopbackAddress(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace hln::test
