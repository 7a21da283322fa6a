#pragma once
// The notification centre: what the application is told of remote notifications and
// what the person sees of them.
//
// deliverRemoteNotification(payload) picks the road on the main thread (from another
// thread the delivery is posted there first):
// - system 10.0 and later, application active or inactive: the delegate's
//   willPresentNotification runs; the options its completion gives decide whether the
//   notification is shown as well (0: nothing is shown);
// - system 10.0 and later, in the background: the notification is shown. A tap on it
//   (simulateTap, or the desktop's click) runs the delegate's
//   didReceiveNotificationResponse, then brings the key window back;
// - below 10.0: the remote-notification handler's fetch handler gets it with the
//   application's state at that moment; in the background it is shown as well and a
//   tap goes to the handler's older didReceiveRemoteNotification.
//
// Shown notifications are recorded (id, title, body, payload) and handed to the
// installed presenter (the desktop's: GNotification); the payload never leaves the
// process. The title and body come from the payload's "notification" object ("title",
// "body") when it has one, otherwise the application's display name and a fixed text;
// both are plain text, control characters removed, cut short.
//
// Authorisation is recorded and granted at once (a desktop does not ask). The delegate
// and the handler are held weakly. One replaceable shared instance; main thread only
// except deliverRemoteNotification.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Service.h"
#include "platform/foundation/Value.h"

namespace plat {

class Application;
class UserNotificationCenter;

// Alert, badge and sound; the phone platform's bits.
enum UserNotificationOptions : unsigned { UserNotificationBadge = 1, UserNotificationSound = 2, UserNotificationAlert = 4 };

class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    // A notification arrived while the application is in the foreground; the completion
    // takes the presentation options (0: show nothing).
    virtual void willPresentNotification(UserNotificationCenter& center, const Value& userInfo,
                                         std::function<void(unsigned options)> completion) = 0;
    // The person acted on (tapped) a shown notification.
    virtual void didReceiveNotificationResponse(UserNotificationCenter& center, const Value& userInfo,
                                                std::function<void()> completion) = 0;
};

// The application's remote-notification handlers of systems below 10.0.
class RemoteNotificationHandler {
public:
    enum class FetchResult { NewData = 0, NoData = 1, Failed = 2 };
    virtual ~RemoteNotificationHandler() = default;
    virtual void didReceiveRemoteNotification(Application& application, const Value& userInfo) = 0;
    virtual void didReceiveRemoteNotificationFetch(Application& application, const Value& userInfo,
                                                   std::function<void(FetchResult)> completion) = 0;
};

class UserNotificationCenter : public std::enable_shared_from_this<UserNotificationCenter> {
public:
    struct ShownNotification {
        std::string id;
        std::string title;
        std::string body;
        Value payload;
        bool withdrawn = false;
    };
    // What shows notifications to the person and takes them away again (the desktop's).
    struct Presenter {
        std::function<void(const ShownNotification&)> show;
        std::function<void(const std::string& id)> withdraw;
    };

    static Service<UserNotificationCenter>& service();
    static std::shared_ptr<UserNotificationCenter> shared();
    static void setShared(std::shared_ptr<UserNotificationCenter> center);

    void requestAuthorization(unsigned options, std::function<void(bool granted)> completion);
    const std::vector<unsigned>& authorizationRequests() const { return m_authorizationRequests; }

    void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<UserNotificationCenterDelegate> delegate() const { return m_delegate.lock(); }
    void setRemoteNotificationHandler(std::weak_ptr<RemoteNotificationHandler> handler)
    {
        m_handler = std::move(handler);
    }

    void deliverRemoteNotification(Value payload);

    // Shown notifications, oldest first.
    const std::vector<ShownNotification>& shownNotifications() const { return m_shown; }
    // The person taps a shown notification: false when no such notification is shown.
    bool simulateTap(const std::string& id);
    // The presentation options of the latest foreground delivery.
    std::optional<unsigned> lastPresentationOptions() const { return m_lastPresentationOptions; }
    // Takes away every notification still shown (at quit: none must outlive the run).
    void withdrawAll();

    void setPresenter(Presenter presenter) { m_presenter = std::move(presenter); }
    // What brings the key window back after a tap (the desktop presents its window);
    // the model only counts.
    void setWindowRaiser(std::function<void()> raiser) { m_windowRaiser = std::move(raiser); }
    int windowRaises() const { return m_windowRaises; }

    static constexpr std::size_t kMaxTitleBytes = 120;
    static constexpr std::size_t kMaxBodyBytes = 400;

private:
    void show(const Value& payload);

    std::vector<unsigned> m_authorizationRequests;
    std::weak_ptr<UserNotificationCenterDelegate> m_delegate;
    std::weak_ptr<RemoteNotificationHandler> m_handler;
    std::vector<ShownNotification> m_shown;
    std::optional<unsigned> m_lastPresentationOptions;
    Presenter m_presenter;
    std::function<void()> m_windowRaiser;
    int m_windowRaises = 0;
    std::uint64_t m_nextId = 1;
};

}  // namespace plat
