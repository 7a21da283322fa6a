#pragma once
// PushHooks: what the application delegate does for push messages. install() adds it to
// the delegate's launch chain, before launch (main()'s delegate factory). At launch it
// runs the delegate's own handler first (its answer ignored), then:
// - asks for alert, badge and sound (7) and becomes the notification centre's delegate
//   and the push client's message delegate (system 10.0 and later), or registers the
//   older notification settings (below 10.0);
// - registers for remote notifications, configures the push client and observes its
//   token refreshes, the application's activations and its entries into the background;
// - answers true.
//
// On every activation and token refresh, when the client has a token, the channel is
// connected afresh (disconnect, then connect); each successful connection subscribes
// to "/topics/ios", then "/topics/all"; a failure is logged and not retried. Entering
// the background disconnects. Notifications in the foreground go to the page at once;
// tapped ones wait in the process-wide last-push slot (getLastPush) until the next
// activation or the page's registerNotification.
//
// Owned by the launch chain (so by the application delegate); the centre and the client
// hold it weakly. Every callback works on the main thread: one made on another thread is
// posted there first.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/net/PushClient.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/UserNotificationCenter.h"

class PushHooks : public plat::UserNotificationCenterDelegate,
                  public plat::RemoteNotificationHandler,
                  public std::enable_shared_from_this<PushHooks> {
public:
    // The key of the push service's message id in a payload.
    static constexpr const char* kMessageIdKey = plat::PushClient::kMessageIdKey;

    static std::shared_ptr<PushHooks> install(plat::ApplicationDelegate& delegate);

    // The launch sequence around the delegate's own handler (`next`).
    bool launch(plat::Application& application, const plat::Value& launchOptions,
                const plat::ApplicationDelegate::LaunchHandler& next);
    void connectToPushService();
    void tokenRefreshNotification();
    void applicationDidBecomeActive();
    void applicationDidEnterBackground();

    void willPresentNotification(plat::UserNotificationCenter& center, const plat::Value& userInfo,
                                 std::function<void(unsigned options)> completion) override;
    void didReceiveNotificationResponse(plat::UserNotificationCenter& center, const plat::Value& userInfo,
                                        std::function<void()> completion) override;
    void didReceiveRemoteNotification(plat::Application& application, const plat::Value& userInfo) override;
    void didReceiveRemoteNotificationFetch(plat::Application& application, const plat::Value& userInfo,
                                           std::function<void(FetchResult)> completion) override;

    // The last tapped notification's JSON text, taken out of the slot (empty after).
    static std::optional<std::string> getLastPush();
    static void resetForTesting();

    // How tokens and payloads appear in log lines: the first 6 characters of a token
    // and "…"; a payload's JSON text by a short prefix and its length.
    static std::string tokenForLog(const std::optional<std::string>& token);
    static std::string payloadForLog(const plat::Value& payload);

private:
    static void saveLastPush(const plat::Value& payload);
    // Runs `work` now on the main thread, or posts it there holding this weakly.
    bool onMainThread(std::function<void(PushHooks&)> work);

    std::vector<plat::ObserverToken> m_observers;
};
