#pragma once
// MqttPushClient: the push client over MQTT (libmosquitto), the desktop's push channel.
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
// client id at the broker and so a credential: never logged whole. Its first making is
// announced on the next main-queue pass; a broker that refuses the id ("identifier
// rejected") gets a fresh one, stored and announced, once: a refusal of the fresh one
// is reported like any other error until a connection succeeds.
//
// Session: persistent (clean session off) with the token as client id, so the broker
// keeps the subscriptions and queues messages across every disconnect-then-connect; each
// run starts it afresh once (a first CONNECT with clean session on, closed at once), so
// what was queued while the application was not running is never delivered. Every
// successful connection subscribes again to the topics asked for. While the application
// stays in the background after a disconnect, the client takes the session up again to
// receive for the notification centre (desktop notifications); the next connect() takes
// it back. No connection is ever retried by the client.
//
// Messages: a JSON object of at most kMaxPayloadBytes, parsed and handed on as a value
// with the message id added; anything else is dropped with one log line.
//
// Threads: libmosquitto runs without a thread of its own, driven from the default GLib
// main context (the one the main queue is attached to): a watch on its socket (in; out
// while it has bytes to write) and a one-second timer, so every callback runs on the main
// thread. Only the host name's resolution and the TCP connect (mosquitto_connect_async)
// run on the background queue, while nothing else touches that handle. Call
// globalInit() once before any thread starts (main()).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/net/PushClient.h"

namespace plat {

class MqttPushClient : public PushClient, public std::enable_shared_from_this<MqttPushClient> {
public:
    static constexpr const char* kTokenKey = "HLNPushClientToken";
    static constexpr const char* kSettingsFileName = "push-client.json";
    static constexpr std::size_t kMaxPayloadBytes = 4096;

    struct Settings {
        std::string host;
        int port = 0;
        bool tls = true;
        std::string caFile;  // empty: the system's store
        int keepalive = 60;
        int qos = 1;
    };

    // libmosquitto's one-time set-up; before any thread starts.
    static void globalInit();
    // Makes an MqttPushClient the shared push client.
    static void install();
    // The settings in `path`, or none with the reason in `error`. `bundlePath` anchors a
    // relative CA file.
    static std::optional<Settings> readSettings(const std::string& path, const std::string& bundlePath,
                                                std::string& error);
    static bool isLoopbackHost(const std::string& host);

    // Reads `settingsPath` at configure(); empty: the main bundle's push-client.json.
    explicit MqttPushClient(std::string settingsPath = {});
    ~MqttPushClient() override;

    void configure() override;
    std::optional<std::string> token() const override;
    void connect(ConnectCompletion completion) override;
    void disconnect() override;

    // Whether a session (the channel, or the background one) is connected to the broker.
    bool isConnected() const;
    // The topics asked for and not given up.
    const std::set<std::string>& topics() const { return m_topics; }

    struct Session;

protected:
    void subscribeOnMainThread(const std::string& path) override;
    void unsubscribeOnMainThread(const std::string& path) override;

private:
    enum class Role { FreshStart, Channel, Background };
    void open(Role role, ConnectCompletion completion);
    // Ends the current session; `after` runs once the broker has been told goodbye.
    void closeSession(std::function<void()> after = {});
    void sessionConnected(Session& session, int rc);
    void sessionEnded(Session& session, const std::string& reason);
    void messageArrived(const std::string& topic, const std::string& payload, int mid);
    void rotateToken();
    void setToken(std::string token);

    std::string m_settingsPath;
    std::optional<Settings> m_settings;
    mutable std::mutex m_tokenMutex;
    std::optional<std::string> m_token;
    std::shared_ptr<Session> m_session;
    std::set<std::string> m_topics;
    bool m_freshStartDone = false;
    // The token was made because the broker refused the one before, and has not been
    // accepted yet: a broker that refuses it too gets no third one (no loop of new tokens).
    bool m_tokenRotated = false;
    bool m_inCallback = false;  // inside one of libmosquitto's callbacks
    std::uint64_t m_generation = 0;
};

}  // namespace plat
