/*
 * Routes remote notifications by system version and application state and records each
 * notification it shows. Delivery moves to the main thread, then hands the payload to the older
 * handler, shows it at once in the background, or asks the delegate, whose completion may show it
 * later. show builds plain title and body texts, gives an increasing numeric id, records the entry
 * and passes it to the presenter. Taps and withdrawAll mark entries withdrawn, so each entry is
 * tapped or withdrawn at most once. The shared instance lives in a main-thread service.
 */
#include "platform/ui/UserNotificationCenter.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Application.h"

namespace plat {

namespace {

constexpr char kFallbackBody[] = "New message";

// True sends deliveries and taps down the older handler's road.
bool belowVersion10() { return compareVersions(Device::current().platformVersion(), "10.0") < 0; }

// Outside text as one plain line: control characters dropped, at most `limit` bytes,
// cut at a character boundary with "…".
std::string plainText(const std::string& text, std::size_t limit)
{
    // Bytes below 0x20 and 0x7f are dropped, newlines and tabs included, so the result is one
    // line; bytes from 0x80 up stay, keeping UTF-8 sequences whole.
    std::string plain;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            continue;
        plain += static_cast<char>(c);
    }
    if (plain.size() <= limit)
        return plain;
    // Steps back over continuation bytes so the cut never splits a character: limit 5 on "abcdéf"
    // finds é's second byte at 5, cuts at 4 and returns "abcd" plus "…".
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(plain[cut]) & 0xC0) == 0x80)
        --cut;
    return plain.substr(0, cut) + "\xE2\x80\xA6";
}

std::string textOf(const Value& object, const char* key)
{
    if (!object.is_object())
        return {};
    auto it = object.find(key);
    // A missing key, or a value that is not a string, gives an empty string.
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string applicationName()
{
    auto bundle = Bundle::main();
    if (!bundle)
        return {};
    // The display name wins; a missing or non-string value falls through to the next key.
    for (const char* key : { "CFBundleDisplayName", "CFBundleName" }) {
        if (auto name = bundle->objectForInfoDictionaryKey(key); name && name->is_string())
            return name->get<std::string>();
    }
    return {};
}

}  // namespace

namespace {
constinit Service<UserNotificationCenter> g_service("UserNotificationCenter", ServiceThreads::Main,
                                                    service_order::kUi + 80);
}

Service<UserNotificationCenter>& UserNotificationCenter::service() { return g_service; }
std::shared_ptr<UserNotificationCenter> UserNotificationCenter::shared() { return g_service.get(); }

void UserNotificationCenter::setShared(std::shared_ptr<UserNotificationCenter> center)
{
    g_service.replace(std::move(center));
}

void UserNotificationCenter::requestAuthorization(unsigned options, std::function<void(bool granted)> completion)
{
    // Each request's options are kept in order; the completion runs at once with true.
    m_authorizationRequests.push_back(options);
    if (completion)
        completion(true);
}

void UserNotificationCenter::deliverRemoteNotification(Value payload)
{
    if (!isMainThread()) {
        std::weak_ptr<UserNotificationCenter> weak = weak_from_this();
        // The weak pointer drops the delivery if the centre is gone before the task runs; the
        // payload moves into the task.
        mainQueue().post([weak, payload = std::move(payload)]() mutable {
            if (auto center = weak.lock())
                center->deliverRemoteNotification(std::move(payload));
        });
        return;
    }
    auto application = Application::shared();
    // The state is read once, on the main thread, at delivery.
    const bool background = application->state() == ApplicationState::Background;
    if (belowVersion10()) {
        if (auto handler = m_handler.lock())
            handler->didReceiveRemoteNotificationFetch(*application, payload, [](RemoteNotificationHandler::FetchResult) {});
        if (background)
            show(payload);
        return;
    }
    if (background) {
        show(payload);
        return;
    }
    // No delegate in the foreground: nothing is shown and lastPresentationOptions keeps its old
    // value.
    auto delegate = m_delegate.lock();
    if (!delegate)
        return;
    std::weak_ptr<UserNotificationCenter> weak = weak_from_this();
    // The payload is copied in because the completion may run after this returns; a centre gone by
    // then makes it do nothing.
    delegate->willPresentNotification(*this, payload, [weak, payload](unsigned options) {
        auto center = weak.lock();
        if (!center)
            return;
        center->m_lastPresentationOptions = options;
        // Only the alert bit shows it: options 3, badge and sound, is recorded but shows nothing.
        if (options & UserNotificationAlert)
            center->show(payload);
    });
}

void UserNotificationCenter::show(const Value& payload)
{
    // A payload that is not an object, or has no "notification", gives a null Value, so both texts
    // come out empty.
    const Value notification = payload.is_object() && payload.contains("notification") ? payload["notification"] : Value();
    std::string title = textOf(notification, "title");
    std::string body = textOf(notification, "body");
    if (title.empty())
        title = applicationName();
    // The fixed body is used only when there is no notification object; an object without "body"
    // leaves the body empty.
    if (!notification.is_object())
        body = kFallbackBody;
    // Ids are the counter in decimal, from "1" upward, never reused.
    ShownNotification shown {
        std::to_string(m_nextId++), plainText(title, kMaxTitleBytes), plainText(body, kMaxBodyBytes), payload, false,
    };
    // Only the id and title reach the log, never the body or payload.
    log("UserNotificationCenter: notification " + shown.id + " shown: \"" + shown.title + "\"");
    m_shown.push_back(shown);
    if (m_presenter.show)
        m_presenter.show(shown);
}

bool UserNotificationCenter::simulateTap(const std::string& id)
{
    ShownNotification* tapped = nullptr;
    // An entry already tapped or withdrawn is skipped, so a second tap on the same id returns
    // false.
    for (auto& shown : m_shown) {
        if (shown.id == id && !shown.withdrawn)
            tapped = &shown;
    }
    if (!tapped)
        return false;
    tapped->withdrawn = true;
    // A copy, because a handler that shows another notification grows m_shown and would leave
    // tapped dangling.
    const Value payload = tapped->payload;
    if (belowVersion10()) {
        if (auto handler = m_handler.lock())
            handler->didReceiveRemoteNotification(*Application::shared(), payload);
    } else if (auto delegate = m_delegate.lock()) {
        delegate->didReceiveNotificationResponse(*this, payload, [] {});
    }
    // Counted even when no raiser is installed.
    ++m_windowRaises;
    if (m_windowRaiser)
        m_windowRaiser();
    return true;
}

void UserNotificationCenter::withdrawAll()
{
    // Entries already withdrawn, by a tap or an earlier call, are not sent to the presenter again;
    // every entry stays in the list.
    for (auto& shown : m_shown) {
        if (shown.withdrawn)
            continue;
        shown.withdrawn = true;
        if (m_presenter.withdraw)
            m_presenter.withdraw(shown.id);
    }
}

}  // namespace plat
