#pragma once
// MqttPushClient: the push client over MQTT, the desktop's push channel. The MQTT
// connection itself runs in a child process, hollin-push-channel (app/push-channel),
// found beside the running program: that process limits its own memory, so whatever the
// broker sends (one PUBLISH of 255 MiB) costs the host only the frames the channel hands
// it, each at most kMaxFrameBody bytes (platform/net/PushChannelFrames.h). One channel
// process per connection, and one at a time: a connection waits until the channel let go
// before it has gone (after its goodbye to the broker; one that is not gone after
// kLeavingTime is stopped), so a late CONNECT never takes the session from the new one.
//
// Settings: `<bundle>/push-client.json` (outside www/, never served): {"host", "port"
// (1-65535), "tls" (default true), "ca_file" (optional; relative to the bundle),
// "keepalive" (seconds, default 60), "qos" (0-2, default 1)}. No credential is read from
// the bundle. Plain MQTT is accepted for loopback hosts only; every other broker is
// reached over TLS verified against the CA file or the system's store. A missing or bad
// file leaves the client unconfigured (one log line): no token, no connection.
//
// Token: 16 random bytes (getrandom) as hex, made at the first configure() that finds
// the settings and kept in the standard user defaults under kTokenKey; it is the
// client id at the broker and so a credential: never logged whole, never on a command
// line (it reaches the channel in its Open frame). Its first making is announced on the
// next main-queue pass; a broker that refuses the id ("Client Identifier not valid")
// gets a fresh one, stored and announced, once: a refusal of the fresh one is reported
// like any other error until a connection succeeds.
//
// Session: MQTT 5, persistent (it never expires at the broker) with the token as client
// id, so the broker keeps the subscriptions and queues messages across every
// disconnect-then-connect; the first connection of each run asks for a clean start, so
// what was queued while the application was not running is never delivered. Every
// successful connection subscribes again to the topics asked for. While the application
// stays in the background after a disconnect, the client takes the session up again to
// receive for the notification centre (desktop notifications); the next connect() takes
// it back. A connection the broker ends or refuses is never retried by the client.
//
// A channel process that stops on its own (killed, crashed, or ended by a packet above
// its memory limit) after its connection was made is started again, with the same role,
// after 1 s, then 2, 4... up to kMostRestartDelay; the delay starts again at 1 s with
// each connect() and after a connection that lasted kMostRestartDelay. One that stops
// before its connection was made answers the connect with the reason.
//
// Messages: a JSON object of at most kMaxPayloadBytes, parsed and handed on as a value
// with the message id added; anything else is dropped with one log line. A channel that
// is being let go still hands on what it received before it let go of the broker.
//
// Threads: main thread only, on the default GLib main context (the one the main queue is
// attached to): a watch on the channel's socket and a child watch on its process.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/net/PushChannelFrames.h"
#include "platform/net/PushClient.h"

namespace plat {

class MqttPushClient : public PushClient, public std::enable_shared_from_this<MqttPushClient> {
public:
    static constexpr const char* kTokenKey = "HLNPushClientToken";
    static constexpr const char* kSettingsFileName = "push-client.json";
    static constexpr std::size_t kMaxPayloadBytes = pushchannel::kMaxPayloadBytes;
    static constexpr const char* kChannelProgramName = "hollin-push-channel";
    static constexpr Duration kFirstRestartDelay = Duration(1);
    static constexpr Duration kMostRestartDelay = Duration(64);
    // How long a channel that was let go may take to end before it is stopped.
    static constexpr Duration kLeavingTime = Duration(3);

    struct Settings {
        std::string host;
        int port = 0;
        bool tls = true;
        std::string caFile;  // empty: the system's store
        int keepalive = 60;
        int qos = 1;
    };

    // Makes an MqttPushClient the shared push client, until the undo runs.
    [[nodiscard]] static ServiceUndo install();
    // The settings in `path`, or why they cannot be used (PushError::NotConfigured).
    // `bundlePath` anchors a relative CA file.
    static ErrorOr<Settings> readSettings(const std::string& path, const std::string& bundlePath);
    static bool isLoopbackHost(const std::string& host);

    // Reads `settingsPath` at configure(); empty: the main bundle's push-client.json.
    // Starts `channelProgram` for each connection; empty: kChannelProgramName in the
    // folder of the running program.
    explicit MqttPushClient(std::string settingsPath = {}, std::string channelProgram = {});
    ~MqttPushClient() override;

    void configure() override;
    std::optional<std::string> token() const override;
    void connect(ConnectCompletion completion) override;
    void disconnect() override;

    // Whether a session (the channel, or the background one) is connected to the broker.
    bool isConnected() const;
    // The process id of the current session's channel, or 0.
    int channelProcess() const;
    // The topics asked for and not given up.
    const std::set<std::string>& topics() const { return m_topics; }

    struct Session;

protected:
    void subscribeOnMainThread(const std::string& path) override;
    void unsubscribeOnMainThread(const std::string& path) override;

private:
    enum class Role { Channel, Background };
    void open(Role role, ConnectCompletion completion);
    void startSession(const std::shared_ptr<Session>& session);
    // Lets the current session go: its channel says goodbye to the broker and exits.
    void closeSession();
    void channelExited(Session& session, int waitStatus);
    void sessionConnected(Session& session, std::optional<pushchannel::Refusal> refusal);
    void sessionEnded(Session& session, const Error& error);
    // The channel process exited without saying why the connection ended.
    void channelStopped(Session& session, int waitStatus);
    void messageArrived(const pushchannel::Message& message);
    void rotateToken();
    void setToken(std::string token);

    std::string m_settingsPath;
    std::string m_channelProgram;
    std::optional<Settings> m_settings;
    mutable std::mutex m_tokenMutex;
    std::optional<std::string> m_token;
    std::shared_ptr<Session> m_session;
    // The channel process let go and not yet gone; the next one starts when it is.
    std::shared_ptr<Session> m_leaving;
    std::set<std::string> m_topics;
    bool m_freshStartDone = false;
    // The token was made because the broker refused the one before, and has not been
    // accepted yet: a broker that refuses it too gets no third one (no loop of new tokens).
    bool m_tokenRotated = false;
    std::uint64_t m_generation = 0;
    Duration m_restartDelay = kFirstRestartDelay;
};

}  // namespace plat
