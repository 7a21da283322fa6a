#pragma once
// Sockets on the loopback for tests that play another program on the machine: one bound
// to a free port (listening or not), and a client connected to a port of 127.0.0.1.
#include <cstdint>

#include <sys/socket.h>

namespace hln::test {

struct BoundSocket {
    int fd = -1;  // -1 when no port could be bound
    std::uint16_t port = 0;
};

// A socket bound to a free port of the loopback address of `family` (127.0.0.1, or ::1
// alone for AF_INET6), listening with `backlog` unless it is 0 (then the port refuses
// connections while the socket holds it). The caller closes fd.
BoundSocket bindLoopback(int backlog, int family = AF_INET);

// A client socket connected to 127.0.0.1:`port`, reads timing out after
// `timeoutSeconds`; -1 when the connection is refused.
int connectLoopback(std::uint16_t port, int timeoutSeconds = 5);

}  // namespace hln::test
