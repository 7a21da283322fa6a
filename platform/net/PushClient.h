#pragma once
// The push-messaging client: the application's link to a push service. It holds the
// device's registration token, keeps a messaging channel that the application connects
// and disconnects, and hands every message it receives to the notification centre
// (UserNotificationCenter::deliverRemoteNotification), which picks the road by the
// application's state.
//
// - configure() reads the client's settings (once, at launch).
// - token() is the registration token, or none while the client has none; any thread.
// - PushClientTokenRefreshNotification goes to NotificationCenter::defaultCenter(), on
//   the main thread, whenever the token is first made or changes (no object).
// - connect(completion): the completion runs exactly once, on the main thread, with
//   nothing (connected) or the error (domain "push"), unless a disconnect() came first: a
//   superseded attempt never answers. No attempt is ever retried by the client itself.
// - subscribe(path) / unsubscribe(path): from any thread; the request is carried to the
//   main thread. A path that is no plain topic ("/"-separated levels of letters, digits
//   and "-_.~%") is refused with a log line.
//
// Two backends: ScriptedPushClient (the model, the default) and MqttPushClient (MQTT
// through a child process of its own, PushClientMqtt.h), which hollin-run installs. One
// replaceable shared instance; connect, disconnect and the delegate on the main thread.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Service.h"
#include "platform/foundation/Value.h"

namespace plat {

inline constexpr char PushClientTokenRefreshNotification[] = "PushClientTokenRefreshNotification";

// Why a connection to the push service was not made or did not last.
enum class PushError {
    NotConfigured = 1,  // no usable settings, or no token
    Settings,  // the settings do not fit the channel
    ChannelStart,  // the channel process could not be started
    Refused,  // the broker refused the connection
    Ended,  // the connection, or the channel process, ended
};
constexpr const char* errorDomain(PushError) { return "push"; }

class PushClient {
public:
    // The key of a message's id in the payloads the client hands on.
    static constexpr const char* kMessageIdKey = "push.message_id";

    using ConnectCompletion = std::function<void(const ErrorOr<void>& connected)>;

    // The process's client (a ScriptedPushClient until a backend installs its own); any thread.
    static Service<PushClient>& service();
    static std::shared_ptr<PushClient> shared();
    // Replaces it; null brings back a fresh model on next use (tests).
    static void setShared(std::shared_ptr<PushClient> client);

    virtual ~PushClient();

    virtual void configure() = 0;
    virtual std::optional<std::string> token() const = 0;
    virtual void connect(ConnectCompletion completion) = 0;
    virtual void disconnect() = 0;

    void subscribe(std::string path);
    void unsubscribe(std::string path);

    // The object told of the client's own message events (identity only: the
    // application's delegate answers none of them).
    void setRemoteMessageDelegate(std::weak_ptr<const void> delegate) { m_remoteMessageDelegate = std::move(delegate); }
    std::shared_ptr<const void> remoteMessageDelegate() const { return m_remoteMessageDelegate.lock(); }

    // A topic name the page may ask for: 1 to 256 bytes of ASCII letters, digits and "-_.~%".
    static bool isValidTopicName(std::string_view name);
    // A topic path: levels of valid names, each after a "/" ("/topics/news").
    static bool isValidTopicPath(std::string_view path);

protected:
    // Main thread; the path is valid.
    virtual void subscribeOnMainThread(const std::string& path) = 0;
    virtual void unsubscribeOnMainThread(const std::string& path) = 0;
    // Posts PushClientTokenRefreshNotification; main thread.
    void postTokenRefresh();
    // A subscribe or unsubscribe request is about to be carried to the main thread; on
    // the requester's thread.
    virtual void requestMade() {}

private:
    void request(std::string path, bool subscribing);

    std::weak_ptr<const void> m_remoteMessageDelegate;
};

// The model: tests set the token, post refreshes, answer connects and hand in messages.
// Every call is recorded in order: "configure", "connect", "disconnect",
// "subscribe <path>", "unsubscribe <path>". Main thread, except token().
class ScriptedPushClient : public PushClient {
public:
    void configure() override;
    std::optional<std::string> token() const override;
    void connect(ConnectCompletion completion) override;
    void disconnect() override;

    void setToken(std::optional<std::string> token);
    // Posts the token-refresh notification, as the client does when its token changes.
    void simulateTokenRefresh() { postTokenRefresh(); }
    // Answers the oldest connect still waiting (nothing: connected). False when none waits.
    bool completeConnect(const ErrorOr<void>& result = {});
    std::size_t pendingConnects() const { return m_pending.size(); }
    // A message from the service, handed to the notification centre.
    void simulateMessage(const Value& payload);

    const std::vector<std::string>& calls() const { return m_calls; }
    std::size_t count(std::string_view call) const;
    // Whether each subscribe or unsubscribe request came from the main thread, in order.
    const std::vector<bool>& requestsFromMainThread() const { return m_requestsFromMainThread; }
    void clearCalls() { m_calls.clear(); m_requestsFromMainThread.clear(); }

protected:
    void subscribeOnMainThread(const std::string& path) override;
    void unsubscribeOnMainThread(const std::string& path) override;
    void requestMade() override;

private:
    mutable std::mutex m_tokenMutex;
    std::optional<std::string> m_token;
    std::vector<ConnectCompletion> m_pending;
    std::vector<std::string> m_calls;
    std::mutex m_requestsMutex;
    std::vector<bool> m_requestsFromMainThread;
};

}  // namespace plat
