/*
 * Checks SocketOwnerQuery over loopback TCP for IPv4 and IPv6. It asks for a listener's owner, and
 * for each end of an accepted connection it asks for the user and socket inode of the other end,
 * expecting this process's effective user. A family with no loopback address here is skipped.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <gtest/gtest.h>

#include "platform/net/SocketOwner.h"
#include "tests/support/LoopbackSockets.h"

namespace {

// A client connected to `listener` (of `family`), and the server's end of it.
struct Connection {
    int client = -1;
    int server = -1;
};

// Connects to whatever address getsockname reports for the listener, so no fixed port is needed;
// server stays -1 if connect fails, which the caller's ASSERT_GE catches.
Connection connectTo(const hln::test::BoundSocket& listener, int family)
{
    Connection connection;
    connection.client = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (::connect(connection.client, reinterpret_cast<sockaddr*>(&address), length) == 0)
        connection.server = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    return connection;
}

TEST(SocketOwner, NamesTheUserOfTheOtherEndAndOfAListener)
{
    plat::SocketOwnerQuery owners;
    for (int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
        const hln::test::BoundSocket listener = hln::test::bindLoopback(4, family);
        if (listener.fd < 0) {
            GTEST_LOG_(INFO) << "no loopback address of this family here";
            continue;
        }
        const plat::SocketOwnerQuery::Answer ofListener = owners.ownerOfListener(listener.fd);
        EXPECT_EQ(ofListener.error, 0);
        EXPECT_EQ(ofListener.uid, ::geteuid());

        Connection connection = connectTo(listener, family);
        ASSERT_GE(connection.server, 0);
        for (auto [end, other] : {std::pair {connection.server, connection.client}, {connection.client, connection.server}}) {
            const plat::SocketOwnerQuery::Answer answer = owners.ownerOfPeer(end);
            EXPECT_EQ(answer.error, 0);
            EXPECT_EQ(answer.uid, ::geteuid());
            struct stat otherEnd {};
            ASSERT_EQ(::fstat(other, &otherEnd), 0);
            // fstat on a socket gives that socket's inode, which ownerOfPeer must report for the
            // opposite end.
            EXPECT_EQ(answer.inode, otherEnd.st_ino);
        }
        // A client that has closed its socket has no owner any more.
        ::close(connection.client);
        // The failure must be ENOENT in particular, not just any error.
        EXPECT_EQ(owners.ownerOfPeer(connection.server).error, ENOENT);
        ::close(connection.server);
        // Neither has a socket that is not connected.
        EXPECT_NE(owners.ownerOfPeer(listener.fd).error, 0);
        ::close(listener.fd);
    }
}

}  // namespace
