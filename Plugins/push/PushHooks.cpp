/*
 * Connects the application delegate's launch and the platform's push callbacks to the page's
 * PushBridge. Launch requests permissions, registers for remote notifications, sets these hooks as
 * delegate and handler, and observes token refreshes, activations and entries into the background.
 * Those handlers reconnect or disconnect the shared push client and tell the bridge. Notifications
 * shown in the foreground go straight to the process-wide bridge instance; tapped ones, and below
 * 10.0 ones arriving while not active, are serialized into a mutex-guarded slot that getLastPush
 * empties. Callbacks made off the main thread repost themselves through onMainThread and run again
 * there.
 */
#include "Plugins/push/PushHooks.h"

#include <mutex>

#include "HollinLib/HLNJSONSerializingPrivate.h"
#include "HollinLib/HLNJSONWriter.h"
#include "Plugins/push/PushBridge.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Text.h"
#include "platform/net/PushClient.h"
#include "platform/ui/Application.h"
#include "platform/ui/Notifications.h"

namespace {

constexpr unsigned kPermissions = plat::UserNotificationAlert | plat::UserNotificationBadge | plat::UserNotificationSound;
constexpr std::size_t kTokenShownCharacters = 6;

// True when the device's platform version sorts before 10.0. It chooses between the older
// notification settings and the notification centre at launch, and decides which
// remote-notification callbacks act.
bool belowVersion10() { return plat::compareVersions(plat::Device::current().platformVersion(), "10.0") < 0; }

// The one kept tapped notification as JSON text; every read and write of `payload` takes `mutex`.
struct Slot {
    std::mutex mutex;
    std::optional<std::string> payload;
};

Slot& lastPushSlot()
{
    // A function-local static, so C++ builds it thread-safely on first use, and the whole process
    // shares it.
    static Slot slot;
    return slot;
}

// Gives "(null)" when the payload is no object or lacks the id, a text id as it is, and any other
// id as its JSON literal; for example, a numeric id 42 logs as 42.
std::string messageIdForLog(const plat::Value& payload)
{
    if (!payload.is_object() || !payload.contains(PushHooks::kMessageIdKey))
        return "(null)";
    const auto& id = payload[PushHooks::kMessageIdKey];
    return id.is_string() ? id.get<std::string>() : HLNJSONWriter::scriptLiteral(id);
}

bool hasMessageId(const plat::Value& payload) { return payload.is_object() && payload.contains(PushHooks::kMessageIdKey); }

std::string compactJSON(const plat::Value& payload) { return HLNJSONWriter::scriptLiteral(payload); }

// The payload with "wasTapped" set (a copy; the platform's stays as it was).
plat::Value withTapped(const plat::Value& payload, bool tapped)
{
    // A payload that is no object is replaced by an empty object, so the result always carries the
    // flag; for example, {"a":1} with true gives {"a":1,"wasTapped":true}.
    plat::Value copy = payload.is_object() ? payload : plat::Value::object();
    copy["wasTapped"] = tapped;
    return copy;
}

// Hands a payload to the process-wide instance, if there is one.
void deliver(const plat::Value& payload)
{
    // With no bridge yet (no page has sent ready), the payload is dropped, not kept.
    if (auto bridge = PushBridge::pushBridge())
        bridge->notifyOfMessage(compactJSON(payload));
}

}  // namespace

std::shared_ptr<PushHooks> PushHooks::install(plat::ApplicationDelegate& delegate)
{
    // make_shared is needed because launch and onMainThread call weak_from_this, which is empty
    // for an object not owned by a shared_ptr. The interceptor captures this pointer strongly, and
    // that is what keeps the hooks alive.
    auto hooks = std::make_shared<PushHooks>();
    delegate.addLaunchInterceptor([hooks](plat::Application& application, const plat::Value& options,
                                          const plat::ApplicationDelegate::LaunchHandler& next) {
        return hooks->launch(application, options, next);
    });
    return hooks;
}

bool PushHooks::launch(plat::Application& application, const plat::Value& /*launchOptions*/,
                       const plat::ApplicationDelegate::LaunchHandler& next)
{
    // Runs first, so the delegate's own setup comes before the push registration.
    next();  // the delegate's own launch; its answer does not change ours
    plat::log("DidFinishLaunchingWithOptions");
    auto client = plat::PushClient::shared();
    if (belowVersion10()) {
        application.registerUserNotificationSettings(kPermissions);
    } else {
        auto center = plat::UserNotificationCenter::shared();
        // The grant result is ignored; registration below goes ahead either way.
        center->requestAuthorization(kPermissions, [](bool) {});
        center->setDelegate(weak_from_this());
        client->setRemoteMessageDelegate(weak_from_this());
    }
    // Set on every version, unlike the centre and client delegates above.
    plat::UserNotificationCenter::shared()->setRemoteNotificationHandler(weak_from_this());
    application.registerForRemoteNotifications();
    client->configure();

    std::weak_ptr<PushHooks> weak = weak_from_this();
    // Captures `this` only to store the observer token while launch runs. The notification
    // callback itself holds the hooks weakly, so a notification that arrives after the hooks are
    // gone does nothing.
    auto observe = [this, weak](const char* name, void (PushHooks::*method)()) {
        m_observers.push_back(plat::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [weak, method](const plat::Notification&) {
                // Off the main thread the handler is posted, and the weak link is checked again
                // when the posted work runs.
                if (!plat::isMainThread()) {
                    plat::mainQueue().post([weak, method] {
                        if (auto hooks = weak.lock())
                            ((*hooks).*method)();
                    });
                    return;
                }
                if (auto hooks = weak.lock())
                    ((*hooks).*method)();
            }));
    };
    observe(plat::PushClientTokenRefreshNotification, &PushHooks::tokenRefreshNotification);
    observe(plat::ApplicationDidBecomeActiveNotification, &PushHooks::applicationDidBecomeActive);
    observe(plat::ApplicationDidEnterBackgroundNotification, &PushHooks::applicationDidEnterBackground);
    return true;
}

void PushHooks::connectToPushService()
{
    auto client = plat::PushClient::shared();
    // Without a token nothing is connected; the next token refresh calls back here.
    if (!client->token())
        return;
    // Dropping any existing channel first makes each call a fresh connection rather than a second
    // one.
    client->disconnect();
    // The completion holds the client weakly, so it does not keep the client alive; topics are
    // subscribed only if the client still exists when the connection completes.
    std::weak_ptr<plat::PushClient> weakClient = client;
    client->connect([weakClient](const plat::ErrorOr<void>& connected) {
        if (connected.isError()) {
            plat::log("Unable to connect to the push service. " + connected.error().reason());
            return;
        }
        plat::log("Connected to the push service.");
        if (auto client = weakClient.lock()) {
            client->subscribe("/topics/ios");
            client->subscribe("/topics/all");
        }
    });
}

void PushHooks::tokenRefreshNotification()
{
    // Read once, so the logged token and the delivered token are the same value.
    auto token = plat::PushClient::shared()->token();
    plat::log("Registration token: " + tokenForLog(token));
    if (auto bridge = PushBridge::pushBridge())
        bridge->notifyOfTokenRefresh(token);
    // Runs after the page is told, and reconnects even when there is no bridge.
    connectToPushService();
}

void PushHooks::applicationDidBecomeActive()
{
    plat::log("app become active");
    // The kept tapped notification reaches the page before the channel is reconnected.
    if (auto bridge = PushBridge::pushBridge())
        bridge->appEnterForeground();
    connectToPushService();
}

void PushHooks::applicationDidEnterBackground()
{
    plat::log("app entered background");
    // Disconnects before the bridge is told, and whether or not a bridge exists.
    plat::PushClient::shared()->disconnect();
    if (auto bridge = PushBridge::pushBridge())
        bridge->appEnterBackground();
    plat::log("Disconnected from the push service");
}

// Returns true when the caller should carry on now. Otherwise it posts `work`, holding the hooks
// weakly, and returns false so the caller stops; `work` is not run here. Each callback below
// passes a lambda that calls the callback again, which on the main thread then takes the true
// branch.
bool PushHooks::onMainThread(std::function<void(PushHooks&)> work)
{
    if (plat::isMainThread())
        return true;
    std::weak_ptr<PushHooks> weak = weak_from_this();
    plat::mainQueue().post([weak, work = std::move(work)] {
        if (auto hooks = weak.lock())
            work(*hooks);
    });
    return false;
}

void PushHooks::willPresentNotification(plat::UserNotificationCenter& center, const plat::Value& userInfo,
                                        std::function<void(unsigned options)> completion)
{
    // The centre is held weakly across the repost; if it is gone by then, the callback is dropped
    // and `completion` is never called.
    auto centerLink = center.weak_from_this();
    if (!onMainThread([centerLink, userInfo, completion](PushHooks& hooks) {
            if (auto center = centerLink.lock())
                hooks.willPresentNotification(*center, userInfo, completion);
        }))
        return;
    if (hasMessageId(userInfo))
        plat::log("Message ID 1: " + messageIdForLog(userInfo));
    plat::log(payloadForLog(userInfo));
    // Delivered as received, with no wasTapped key added.
    deliver(userInfo);
    // Answers with an options value of 0.
    if (completion)
        completion(0);
}

void PushHooks::didReceiveNotificationResponse(plat::UserNotificationCenter& center, const plat::Value& userInfo,
                                               std::function<void()> completion)
{
    auto centerLink = center.weak_from_this();
    if (!onMainThread([centerLink, userInfo, completion](PushHooks& hooks) {
            if (auto center = centerLink.lock())
                hooks.didReceiveNotificationResponse(*center, userInfo, completion);
        }))
        return;
    if (hasMessageId(userInfo))
        plat::log("Message ID 2: " + messageIdForLog(userInfo));
    plat::log("aaa" + payloadForLog(userInfo));
    plat::log("New method with push callback: " + payloadForLog(userInfo));
    // Kept rather than delivered. It replaces any notification already kept and waits for the next
    // activation or the page's registerNotification.
    saveLastPush(withTapped(userInfo, true));
    if (completion)
        completion();
}

void PushHooks::didReceiveRemoteNotification(plat::Application& application, const plat::Value& userInfo)
{
    if (!onMainThread([userInfo](PushHooks& hooks) {
            // The reposted call uses the shared application, not the one passed in.
            hooks.didReceiveRemoteNotification(*plat::Application::shared(), userInfo);
        }))
        return;
    // From 10.0 on, the notification-centre callbacks above handle these notifications.
    if (!belowVersion10())
        return;
    plat::log("Message ID: " + messageIdForLog(userInfo));
    // While the application is active, the notification is neither delivered nor kept.
    if (application.state() == plat::ApplicationState::Active)
        return;
    plat::log("New method with push callback: " + payloadForLog(userInfo));
    saveLastPush(withTapped(userInfo, true));
}

void PushHooks::didReceiveRemoteNotificationFetch(plat::Application& application, const plat::Value& userInfo,
                                                  std::function<void(FetchResult)> completion)
{
    if (!onMainThread([userInfo, completion](PushHooks& hooks) {
            hooks.didReceiveRemoteNotificationFetch(*plat::Application::shared(), userInfo, completion);
        }))
        return;
    // Acts only below 10.0, and in the background it neither delivers nor keeps anything.
    if (belowVersion10()) {
        plat::log("Message ID: " + messageIdForLog(userInfo));
        plat::log(payloadForLog(userInfo));
        if (application.state() != plat::ApplicationState::Background) {
            plat::log("app active");
            // Delivered now, marked as not tapped.
            deliver(withTapped(userInfo, false));
        }
    }
    // Answers NoData on every version, whether or not anything was delivered.
    if (completion)
        completion(FetchResult::NoData);
}

void PushHooks::saveLastPush(const plat::Value& payload)
{
    // Serialized before the lock is taken, so the lock covers only the store.
    std::string bytes = compactJSON(payload);
    plat::log("APP WAS CLOSED DURING PUSH RECEPTION Saved data: " + HLNJSONSerializingPrivate::abbreviatedForLog(bytes));
    std::lock_guard lock(lastPushSlot().mutex);
    // Overwrites, so only the latest tapped notification is kept.
    lastPushSlot().payload = std::move(bytes);
}

std::optional<std::string> PushHooks::getLastPush()
{
    std::lock_guard lock(lastPushSlot().mutex);
    // Takes the text and leaves the slot empty, so each kept notification is handed out at most
    // once.
    return std::exchange(lastPushSlot().payload, std::nullopt);
}

// Discards any kept notification.
void PushHooks::resetForTesting() { getLastPush(); }

std::string PushHooks::tokenForLog(const std::optional<std::string>& token)
{
    if (!token)
        return "(null)";
    // `cut` counts bytes and `characters` counts UTF-8 characters. After each lead byte the loop
    // skips bytes of the form 10xxxxxx, so a character is never split. For example, "abcdefgh"
    // cuts at 6 and logs "abcdef" plus the suffix; a 4-character token logs whole plus the suffix;
    // an empty token logs only the suffix.
    std::size_t cut = 0;
    for (std::size_t characters = 0; cut < token->size() && characters < kTokenShownCharacters; ++characters) {
        ++cut;
        while (cut < token->size() && (static_cast<unsigned char>((*token)[cut]) & 0xC0) == 0x80)
            ++cut;
    }
    return token->substr(0, cut) + "\xE2\x80\xA6";
}

std::string PushHooks::payloadForLog(const plat::Value& payload)
{
    // The payload's compact JSON text, shortened for the log.
    return HLNJSONSerializingPrivate::abbreviatedForLog(compactJSON(payload));
}
