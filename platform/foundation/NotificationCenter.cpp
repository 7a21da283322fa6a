/*
 * Keeps observers as shared Entry records in a vector guarded by m_mutex. A token holds a weak
 * reference to its center plus the entry id, and removes the entry on reset or destruction. post()
 * picks the matching entries under the lock, then calls each callback without the lock, after
 * checking again that the entry was not removed and that its owner, if any, is alive. A
 * process-wide list of names restricts posting those names to the main thread.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <string_view>

#include "platform/foundation/MainQueue.h"

namespace plat {

ObserverToken::ObserverToken(std::weak_ptr<NotificationCenter> center, std::uint64_t id)
    : m_center(std::move(center))
    , m_id(id)
{
}

ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : m_center(std::move(other.m_center))
    , m_id(std::exchange(other.m_id, 0))
{
}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept
{
    if (this != &other) {
        // Drops this token's current registration before taking over the other one.
        reset();
        m_center = std::move(other.m_center);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

ObserverToken::~ObserverToken() { reset(); }

void ObserverToken::reset()
{
    if (m_id == 0)
        return;
    // The center may already be gone; there is then nothing to remove.
    if (auto center = m_center.lock())
        center->remove(m_id);
    m_id = 0;
    m_center.reset();
}

std::shared_ptr<NotificationCenter> NotificationCenter::create()
{
    // addObserver uses weak_from_this, so the center must be owned by a shared_ptr, as it is here.
    return std::shared_ptr<NotificationCenter>(new NotificationCenter);
}

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Leaked on purpose: tokens held by long-lived objects may outlive static destruction.
    static auto* center = new std::shared_ptr<NotificationCenter>(create());
    return **center;
}

ObserverToken NotificationCenter::addObserver(std::string name, const void* sender, Callback callback,
                                              std::weak_ptr<const void> owner)
{
    std::lock_guard lock(m_mutex);
    auto entry = std::make_shared<Entry>();
    entry->id = m_nextId++;
    entry->name = std::move(name);
    entry->sender = sender;
    entry->callback = std::move(callback);
    const std::weak_ptr<const void> none;
    // owner_before is false both ways only when the two share ownership, that is, when owner is
    // empty. An owner that has already expired still counts, and post() drops its entry on the
    // first match.
    entry->hasOwner = owner.owner_before(none) || none.owner_before(owner);  // not an empty weak_ptr
    entry->owner = std::move(owner);
    m_entries.push_back(entry);
    return ObserverToken(weak_from_this(), entry->id);
}

void NotificationCenter::remove(std::uint64_t id)
{
    std::shared_ptr<Entry> removed;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if ((*it)->id == id) {
                (*it)->removed = true;
                // Moved into a local so the callback is destroyed after the lock is released.
                removed = std::move(*it);
                m_entries.erase(it);
                break;
            }
        }
    }
    // The callback (and what it captured) is destroyed outside the lock.
}

namespace {
struct MainThreadNames {
    std::mutex mutex;
    std::vector<std::string> names;
};

MainThreadNames& mainThreadNames()
{
    static MainThreadNames names;
    return names;
}

bool isPostedOnMainThreadOnly(std::string_view name)
{
    auto& registry = mainThreadNames();
    std::lock_guard lock(registry.mutex);
    return std::ranges::find(registry.names, name) != registry.names.end();
}
}  // namespace

// Always returns true; only the side effect of adding the names matters.
bool NotificationCenter::postOnMainThreadOnly(std::initializer_list<std::string_view> names)
{
    auto& registry = mainThreadNames();
    std::lock_guard lock(registry.mutex);
    for (auto name : names) {
        if (std::ranges::find(registry.names, name) == registry.names.end())
            registry.names.emplace_back(name);
    }
    return true;
}

void NotificationCenter::post(const Notification& notification)
{
    // Only names registered through postOnMainThreadOnly are checked.
    if (isPostedOnMainThreadOnly(notification.name))
        assertMainThread("NotificationCenter::post of a UI notification");
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& entry : m_entries) {
            // An empty entry name or a null entry sender matches any notification.
            if (!entry->name.empty() && entry->name != notification.name)
                continue;
            if (entry->sender && entry->sender != notification.sender)
                continue;
            targets.push_back(entry);
        }
    }
    // Callbacks run without m_mutex, so they may add or remove observers or post. Observers added
    // during this post are not in targets and are not called.
    for (const auto& entry : targets) {
        std::shared_ptr<const void> keepAlive;
        {
            std::lock_guard lock(m_mutex);
            if (entry->removed)
                continue;
            if (entry->hasOwner) {
                // The locked owner stays alive until the callback returns; an owner that has
                // expired removes the entry instead.
                keepAlive = entry->owner.lock();
                if (!keepAlive) {
                    entry->removed = true;
                    std::erase(m_entries, entry);
                    continue;
                }
            }
        }
        entry->callback(notification);
    }
}

void NotificationCenter::post(std::string name, const void* sender, std::any object, Value userInfo)
{
    post(Notification{std::move(name), sender, std::move(object), std::move(userInfo)});
}

std::size_t NotificationCenter::observerCount() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

}  // namespace plat
