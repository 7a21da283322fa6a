#pragma once
// A mosquitto broker of the test's own on 127.0.0.1: `mosquitto -c <config>` started as a
// child on a free port (another one when it cannot bind: mosquitto has no port 0),
// awaited until it takes connections, stopped by its pid. Its config: the listener,
// anonymous clients, no persistence, the test's own user (a broker started as root
// otherwise switches to the user "mosquitto"), and a log of everything (connections,
// SUBSCRIBE packets) in its folder. Plus a publisher on libmosquitto (its own client
// id, QoS 1) that returns once the broker has the message. Test thread only.
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace hln::test {

class MosquittoBroker {
public:
    MosquittoBroker();
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Starts the broker on `port`, or on a free one when 0; false when it did not start.
    bool start(std::uint16_t port = 0);
    void stop();
    bool running() const { return m_pid > 0; }
    std::uint16_t port() const { return m_port; }
    // The broker's log so far.
    std::string log() const;

    // Publishes `payload` to `topic` with QoS 1 and waits for the broker's answer.
    bool publish(const std::string& topic, const std::string& payload, bool retain = false) const;

private:
    std::string m_folder;
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
};

}  // namespace hln::test
