/*
 * Runs a one-thread MQTT broker on loopback that serves one connection at a time and answers
 * CONNECT, SUBSCRIBE and PINGREQ. On a connection's first SUBSCRIBE it sends one PUBLISH whose
 * payload carries the connection's number. At most once in the broker's life, it first sends an
 * oversized PUBLISH whose remaining length is kOversizedLength, and counts those bytes in
 * oversizedBytesSent. Every read and write polls in 50 ms steps and checks m_stop, so the
 * destructor's join does not wait on a silent peer.
 */
#include "tests/support/HostileMqttBroker.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/LoopbackSockets.h"

namespace hln::test {

namespace {

constexpr char kTopic[] = "/topics/all";
// A PUBLISH's variable header here: the topic with its length, and no properties.
constexpr std::size_t kVariableHeaderBytes = 2 + (sizeof kTopic - 1) + 1;

// Waits up to 50 ms for `events` on `fd`.
bool ready(int fd, short events)
{
    pollfd waited { fd, events, 0 };
    // A timeout (0) and an error (-1) both count as not ready, so callers loop and check the stop
    // flag again.
    return ::poll(&waited, 1, 50) > 0;
}

// Reads exactly `size` bytes unless the peer goes or `stop` is set.
bool readAll(int fd, unsigned char* into, std::size_t size, const std::atomic<bool>& stop)
{
    while (size) {
        if (stop)
            return false;
        if (!ready(fd, POLLIN))
            continue;
        const ssize_t got = ::recv(fd, into, size, 0);
        // Zero means the peer closed, and a negative value is an error; both end the read.
        if (got <= 0)
            return false;
        into += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool sendAll(int fd, const void* bytes, std::size_t size, const std::atomic<bool>& stop)
{
    const auto* at = static_cast<const char*>(bytes);
    while (size) {
        if (stop)
            return false;
        if (!ready(fd, POLLOUT))
            continue;
        // MSG_NOSIGNAL makes writing to a closed peer return an error instead of raising SIGPIPE.
        const ssize_t sent = ::send(fd, at, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        at += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

void putLength(std::string& out, std::uint32_t length)
{
    // MQTT's variable-length encoding: seven bits per byte, low bits first, high bit set while
    // more follow. 321 becomes 0xC1 0x02, and 0 becomes a single zero byte.
    do {
        unsigned char digit = length % 128;
        length /= 128;
        if (length)
            digit |= 0x80;
        out.push_back(static_cast<char>(digit));
    } while (length);
}

// A PUBLISH at QoS 0 with no properties: its fixed and variable headers, for a payload of
// `payloadSize` bytes.
std::string publishHead(std::size_t payloadSize)
{
    std::string variable;
    variable.push_back(0);
    variable.push_back(static_cast<char>(sizeof kTopic - 1));
    variable.append(kTopic);
    variable.push_back(0);  // no properties
    // 0x30 is PUBLISH with QoS 0 and neither DUP nor RETAIN set.
    std::string head(1, '\x30');
    putLength(head, static_cast<std::uint32_t>(variable.size() + payloadSize));
    return head + variable;
}

}  // namespace

HostileMqttBroker::HostileMqttBroker()
{
    const BoundSocket bound = bindLoopback(4);
    m_socket = bound.fd;
    m_port = bound.port;
    // With no bound socket, no thread is started and the destructor has nothing to join.
    if (m_socket < 0)
        return;
    m_thread = std::thread([this] {
        while (!m_stop) {
            if (!ready(m_socket, POLLIN))
                continue;
            const int client = ::accept(m_socket, nullptr, nullptr);
            if (client < 0)
                continue;
            // Each connection is served to its end before the next accept; the count is raised
            // first, so the first connection is number 1.
            serve(client, ++connections);
            ::close(client);
        }
    });
}

HostileMqttBroker::~HostileMqttBroker()
{
    // Set before join so the serving thread sees it within one 50 ms poll.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_socket >= 0)
        ::close(m_socket);
}

void HostileMqttBroker::serve(int client, int number)
{
    bool sent = false;
    for (;;) {
        // One packet: its type byte, its length (at most four digits), its body.
        unsigned char type = 0;
        if (!readAll(client, &type, 1, m_stop))
            return;
        std::uint32_t length = 0;
        // At most four length bytes, as MQTT allows; a fifth continuation byte ends the
        // connection.
        for (int digit = 0, shift = 0;; ++digit, shift += 7) {
            unsigned char byte = 0;
            if (digit == 4 || !readAll(client, &byte, 1, m_stop))
                return;
            length |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                break;
        }
        // Bodies over 64 KiB end the connection instead of being buffered.
        if (length > 65536)
            return;
        std::vector<unsigned char> body(length);
        if (length && !readAll(client, body.data(), length, m_stop))
            return;
        switch (type & 0xF0) {
        case 0x10: {  // CONNECT: accepted, no properties
            // CONNACK with remaining length 3: no flags, reason code 0 and an empty property
            // length.
            const unsigned char connack[] = { 0x20, 0x03, 0x00, 0x00, 0x00 };
            if (!sendAll(client, connack, sizeof connack, m_stop))
                return;
            break;
        }
        case 0x80: {  // SUBSCRIBE: granted at QoS 1
            if (length < 2)
                return;
            // Echoes the packet identifier from the first two body bytes, then an empty property
            // length and reason code 1, granting QoS 1.
            const unsigned char suback[] = { 0x90, 0x04, body[0], body[1], 0x00, 0x01 };
            if (!sendAll(client, suback, sizeof suback, m_stop))
                return;
            // Only the first SUBSCRIBE on a connection brings messages; later ones get only the
            // SUBACK.
            if (sent)
                break;
            sent = true;
            // Marked before sending, so a client that reconnects, even after a broken send, gets
            // only the ordinary message.
            if (!m_oversizedSent) {
                m_oversizedSent = true;
                const std::uint64_t payloadSize = kOversizedLength - kVariableHeaderBytes;
                const std::string head = publishHead(payloadSize);
                if (!sendAll(client, head.data(), head.size(), m_stop))
                    return;
                oversizedBytesSent += head.size();
                const std::vector<char> chunk(1 << 16, 'x');
                for (std::uint64_t left = payloadSize; left;) {
                    const std::size_t part = left < chunk.size() ? static_cast<std::size_t>(left) : chunk.size();
                    if (!sendAll(client, chunk.data(), part, m_stop))
                        return;
                    oversizedBytesSent += part;
                    left -= part;
                }
            }
            // For the second connection this payload is {"ordinary":2}.
            const std::string payload = "{\"ordinary\":" + std::to_string(number) + "}";
            const std::string message = publishHead(payload.size()) + payload;
            if (!sendAll(client, message.data(), message.size(), m_stop))
                return;
            ++ordinarySent;
            break;
        }
        case 0xC0: {  // PINGREQ
            const unsigned char pingresp[] = { 0xD0, 0x00 };
            if (!sendAll(client, pingresp, sizeof pingresp, m_stop))
                return;
            break;
        }
        case 0xE0:  // DISCONNECT
            return;
        // Any other packet is read whole and ignored, and the connection stays open.
        default:
            break;
        }
    }
}

}  // namespace hln::test
