#pragma once
// A broker that ignores the Maximum Packet Size its client announced: an MQTT 5 server of
// its own on a free port of 127.0.0.1, one connection at a time, on a thread of its own.
// It accepts every CONNECT and SUBSCRIBE and answers PINGREQ. After the first SUBACK it
// ever sends it sends one PUBLISH that announces the largest length a packet may have
// (256 MiB less one byte; QoS 0, on "/topics/all") and streams its bytes until the client
// goes, then an ordinary message; after the first SUBACK of every later connection it
// sends the ordinary message again, as a broker that redelivers. The ordinary message is
// {"ordinary":<connection number>}, QoS 0, on "/topics/all".
// Tests and benches; its counters may be read from any thread.
#include <atomic>
#include <cstdint>
#include <thread>

namespace hln::test {

class HostileMqttBroker {
public:
    // The length the oversized PUBLISH announces: the most MQTT's length field can say.
    static constexpr std::uint32_t kOversizedLength = 268435455;

    HostileMqttBroker();
    ~HostileMqttBroker();
    HostileMqttBroker(const HostileMqttBroker&) = delete;
    HostileMqttBroker& operator=(const HostileMqttBroker&) = delete;

    // 0 when no port could be bound.
    std::uint16_t port() const { return m_port; }

    std::atomic<int> connections { 0 };
    // Bytes of the oversized PUBLISH the client took before it went (header included).
    std::atomic<std::uint64_t> oversizedBytesSent { 0 };
    std::atomic<int> ordinarySent { 0 };

private:
    void serve(int client, int number);

    int m_socket = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop { false };
    bool m_oversizedSent = false;  // its thread only
    std::thread m_thread;
};

}  // namespace hln::test
