#pragma once
// Host-wide notifications. post() delivers synchronously, on the poster's thread, to
// the observers registered for that name (or for every name) in registration order.
// An observer may also filter by sender. Observers are kept by RAII tokens: dropping
// the token removes the observer, also during a delivery (a removed observer is not
// called afterwards). An observer registered with an owner is skipped and dropped
// once its owner is gone. Registration and removal are thread-safe. A name registered
// with postOnMainThreadOnly() (the UI model registers its own, platform/ui/Notifications.h)
// may be posted on the main thread only (checked).
#include <any>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

namespace plat {

struct Notification {
    std::string name;
    const void* sender = nullptr;  // identity only; may be null
    std::any object;               // the notification's object (a URL, a size, ...)
    Value userInfo;                // null when absent
};

class NotificationCenter;

class ObserverToken {
public:
    ObserverToken() = default;
    ObserverToken(ObserverToken&&) noexcept;
    ObserverToken& operator=(ObserverToken&&) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken();
    void reset();
    explicit operator bool() const { return m_id != 0; }

private:
    friend class NotificationCenter;
    ObserverToken(std::weak_ptr<NotificationCenter> center, std::uint64_t id);
    std::weak_ptr<NotificationCenter> m_center;
    std::uint64_t m_id = 0;
};

class NotificationCenter : public std::enable_shared_from_this<NotificationCenter> {
public:
    using Callback = std::function<void(const Notification&)>;

    static std::shared_ptr<NotificationCenter> create();
    // The process's default centre.
    static NotificationCenter& defaultCenter();

    // `name` empty observes every name; `sender` null observes every sender.
    [[nodiscard]] ObserverToken addObserver(std::string name, const void* sender, Callback callback,
                                            std::weak_ptr<const void> owner = {});
    void post(const Notification& notification);
    void post(std::string name, const void* sender = nullptr, std::any object = {}, Value userInfo = nullptr);
    std::size_t observerCount() const;

    // Names whose observers touch main-thread state: posting one of them from another
    // thread, on any centre, stops the process. Returns true so that a header can
    // register its names from an inline variable's initialiser.
    static bool postOnMainThreadOnly(std::initializer_list<std::string_view> names);

private:
    friend class ObserverToken;
    NotificationCenter() = default;
    struct Entry {
        std::uint64_t id;
        std::string name;
        const void* sender;
        Callback callback;
        std::weak_ptr<const void> owner;
        bool hasOwner;
        bool removed = false;
    };
    void remove(std::uint64_t id);
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Entry>> m_entries;
    std::uint64_t m_nextId = 1;
};

}  // namespace plat
