// hollin-push-channel: one MQTT connection of the host's push client, in a process of its
// own so that whatever the broker sends costs the host nothing. The host (MqttPushClient)
// starts it with its end of a socket pair as descriptor 3 and talks to it in frames
// (platform/net/PushChannelFrames.h): an Open frame says where and as whom to connect.
//
// The process limits its own data (RLIMIT_DATA) before anything else. libmosquitto (2.0)
// allocates a whole incoming packet, and copies its payload once more, before any
// callback of ours runs, whatever Maximum Packet Size the client announced; under the
// limit an oversized packet fails that allocation and the process exits with
// kExitPacketTooLarge, and the host starts another. It speaks MQTT 5 and announces
// kMaxPacketBytes in CONNECT, so a broker that keeps the protocol never sends one; a
// message whose payload is above kMaxPayloadBytes is reported as Dropped, never handed on.
//
// The session: the token as client id, kept by the broker across disconnects (Session
// Expiry Interval: never), started afresh when the host asks for a clean start. It dies
// with the host (PR_SET_PDEATHSIG), and when the host shuts its side it tells the broker
// goodbye without reading anything more from it, so every message it acknowledged has
// been handed to the host. Single-threaded: one poll loop over the host's socket and the
// broker's.
#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/net/PushChannelFrames.h"

namespace {

using namespace plat::pushchannel;

constexpr int kHost = kChannelDescriptor;
// The session outlives every disconnect (MQTT 5's "never expires").
constexpr std::uint32_t kSessionNeverExpires = 0xFFFFFFFF;
constexpr auto kGoodbyeTime = std::chrono::seconds(2);

void say(const char* text) { std::fprintf(stderr, "hollin-push-channel: %s\n", text); }

[[noreturn]] void finish(int status)
{
    std::fflush(stderr);
    ::_exit(status);
}

void send(FrameType type, const std::string& body)
{
    if (auto record = encodeFrame(type, body))
        sendRecord(kHost, *record, true);  // a host that is gone is no error here
}

std::string reasonText(int rc, int savedErrno)
{
    if (rc == MOSQ_ERR_ERRNO)
        return std::strerror(savedErrno);
    return mosquitto_strerror(rc);
}

class Channel {
public:
    explicit Channel(const OpenRequest& request)
        : m_request(request)
    {
    }
    ~Channel()
    {
        if (m_handle)
            mosquitto_destroy(m_handle);
    }

    [[noreturn]] void run()
    {
        connect();
        for (;;) {
            const int broker = mosquitto_socket(m_handle);
            pollfd watched[2] = { { kHost, POLLIN, 0 }, { broker, POLLIN, 0 } };
            if (mosquitto_want_write(m_handle))
                watched[1].events |= POLLOUT;
            if (::poll(watched, broker >= 0 ? 2 : 1, 1000) < 0 && errno != EINTR)
                finish(EXIT_FAILURE);
            // The host first: once it let go, nothing more is read from the broker.
            if (watched[0].revents)
                readHost();
            int rc = MOSQ_ERR_SUCCESS;
            if (broker >= 0 && (watched[1].revents & (POLLIN | POLLHUP | POLLERR)))
                rc = mosquitto_loop_read(m_handle, 1);
            const int readErrno = errno;
            if (rc == MOSQ_ERR_SUCCESS && broker >= 0 && (watched[1].revents & POLLOUT))
                rc = mosquitto_loop_write(m_handle, 1);
            if (rc == MOSQ_ERR_SUCCESS)
                rc = mosquitto_loop_misc(m_handle);
            if (rc != MOSQ_ERR_SUCCESS)
                end(rc, readErrno);
        }
    }

private:
    void connect()
    {
        m_handle = mosquitto_new(m_request.clientId.c_str(), m_request.cleanStart, this);
        if (!m_handle)
            ended("the MQTT client could not be made");
        mosquitto_int_option(m_handle, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
        mosquitto_connect_v5_callback_set(m_handle, [](mosquitto*, void* self, int rc, int, const mosquitto_property*) {
            static_cast<Channel*>(self)->connected(rc);
        });
        mosquitto_disconnect_v5_callback_set(m_handle, [](mosquitto*, void* self, int rc, const mosquitto_property*) {
            static_cast<Channel*>(self)->end(rc, errno);
        });
        mosquitto_message_v5_callback_set(m_handle, [](mosquitto*, void* self, const mosquitto_message* message,
                                                       const mosquitto_property*) {
            static_cast<Channel*>(self)->received(*message);
        });
        if (m_request.tls) {
            int rc = m_request.caFile.empty() ? mosquitto_int_option(m_handle, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                                              : mosquitto_tls_set(m_handle, m_request.caFile.c_str(), nullptr,
                                                                  nullptr, nullptr, nullptr);
            if (rc == MOSQ_ERR_SUCCESS)
                rc = mosquitto_tls_opts_set(m_handle, 1, nullptr, nullptr);
            if (rc == MOSQ_ERR_SUCCESS)
                rc = mosquitto_tls_insecure_set(m_handle, false);
            if (rc != MOSQ_ERR_SUCCESS)
                ended("TLS could not be set up: " + reasonText(rc, errno));
        }
        mosquitto_property* properties = nullptr;
        mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE, kMaxPacketBytes);
        mosquitto_property_add_int32(&properties, MQTT_PROP_SESSION_EXPIRY_INTERVAL, kSessionNeverExpires);
        // Resolves the name and connects before it returns; the host waits meanwhile.
        const int rc = mosquitto_connect_bind_v5(m_handle, m_request.host.c_str(), static_cast<int>(m_request.port),
                                                 static_cast<int>(m_request.keepalive), nullptr, properties);
        const int savedErrno = errno;
        mosquitto_property_free_all(&properties);
        if (rc != MOSQ_ERR_SUCCESS)
            end(rc, savedErrno);
    }

    void connected(int rc)
    {
        if (rc != 0) {
            send(FrameType::Refused,
                 encodeRefusal({ static_cast<std::uint8_t>(rc), mosquitto_reason_string(rc) }));
            finish(EXIT_SUCCESS);
        }
        m_connected = true;
        send(FrameType::Connected, {});
    }

    void received(const mosquitto_message& message)
    {
        const std::string topic = message.topic ? message.topic : "";
        const auto size = static_cast<std::size_t>(message.payloadlen > 0 ? message.payloadlen : 0);
        // The size first: nothing of a message above the limit is copied.
        std::optional<std::string> body;
        if (size <= kMaxPayloadBytes)
            body = encodeMessage({ static_cast<std::uint32_t>(message.mid), topic,
                                   std::string(static_cast<const char*>(message.payload), size) });
        if (body)
            send(FrameType::Message, *body);
        else
            send(FrameType::Dropped, encodeDropped({ static_cast<std::uint32_t>(size), topic }));
    }

    // The connection ended: the reason goes to the host, except for a packet larger than
    // the process may hold, which ends the process as a stop.
    [[noreturn]] void end(int rc, int savedErrno)
    {
        if (rc == MOSQ_ERR_NOMEM) {
            say("a packet from the broker did not fit in the memory limit");
            finish(kExitPacketTooLarge);
        }
        if (rc == MOSQ_ERR_SUCCESS)
            ended("disconnected");
        ended(rc >= MQTT_RC_UNSPECIFIED ? mosquitto_reason_string(rc) : reasonText(rc, savedErrno));
    }

    [[noreturn]] void ended(const std::string& reason)
    {
        send(FrameType::Ended, reason);
        finish(EXIT_SUCCESS);
    }

    void readHost()
    {
        for (;;) {
            Frame frame;
            switch (receiveFrame(kHost, frame, false)) {
            case Received::WouldBlock:
                return;
            case Received::Closed:
                goodbye();
            case Received::Invalid:
                say("the host sent a frame it should not have");
                finish(kExitBadFrame);
            case Received::Frame:
                break;
            }
            const bool topicFrame = frame.type == FrameType::Subscribe || frame.type == FrameType::Unsubscribe;
            if (!topicFrame || frame.body.find('\0') != std::string::npos) {
                say("the host sent a frame it should not have");
                finish(kExitBadFrame);
            }
            if (!m_connected || mosquitto_sub_topic_check(frame.body.c_str()) != MOSQ_ERR_SUCCESS)
                continue;
            if (frame.type == FrameType::Subscribe)
                mosquitto_subscribe(m_handle, nullptr, frame.body.c_str(), m_request.qos);
            else
                mosquitto_unsubscribe(m_handle, nullptr, frame.body.c_str());
        }
    }

    // The host let go: DISCONNECT, written out within kGoodbyeTime, then the end.
    [[noreturn]] void goodbye()
    {
        if (m_connected) {
            mosquitto_disconnect_callback_set(m_handle, nullptr);
            mosquitto_disconnect_v5_callback_set(m_handle, nullptr);
            mosquitto_disconnect_v5(m_handle, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
            const auto deadline = std::chrono::steady_clock::now() + kGoodbyeTime;
            while (mosquitto_want_write(m_handle) && mosquitto_socket(m_handle) >= 0
                   && std::chrono::steady_clock::now() < deadline) {
                pollfd writable { mosquitto_socket(m_handle), POLLOUT, 0 };
                if (::poll(&writable, 1, 100) > 0 && mosquitto_loop_write(m_handle, 1) != MOSQ_ERR_SUCCESS)
                    break;
            }
        }
        finish(EXIT_SUCCESS);
    }

    OpenRequest m_request;
    mosquitto* m_handle = nullptr;
    bool m_connected = false;
};

// The data the process holds now (VmData), in bytes; 0 when unknown.
std::uint64_t dataInUse()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmData: %llu kB", &kib) == 1)
            break;
    }
    std::fclose(status);
    return static_cast<std::uint64_t>(kib) << 10;
}

// kDataLimitBytes above what the process holds at its start (a sanitizer's shadow memory
// counts as data from the first instruction).
void limitMemory()
{
    const rlim_t most = dataInUse() + kDataLimitBytes;
    const rlimit limit { most, most };
    if (::setrlimit(RLIMIT_DATA, &limit) != 0) {
        say("could not limit its memory");
        finish(EXIT_FAILURE);
    }
}

}  // namespace

#ifdef __SANITIZE_ADDRESS__
// Under AddressSanitizer an allocation above the limit answers null, as it does without
// it, rather than ending the process with a report.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

int main()
{
    limitMemory();
    // Never outlive the host, even inside a connect (the thread that started it is the
    // host's main thread); otherwise the host's side of the socket closing ends it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::signal(SIGPIPE, SIG_IGN);
    Frame frame;
    if (receiveFrame(kHost, frame, true) != Received::Frame)
        finish(kExitBadFrame);
    auto request = frame.type == FrameType::Open ? decodeOpen(frame.body) : std::nullopt;
    if (!request) {
        say("the host's first frame is no valid Open");
        finish(kExitBadFrame);
    }
    mosquitto_lib_init();
    Channel(*request).run();
}
