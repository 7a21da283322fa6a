/*
 * Every setter goes through record(), which changes the stored value under the mutex and then
 * calls the attached backend outside it. This keeps a backend that calls back into these getters
 * from locking the non-recursive mutex twice. setBackend() replays the stored cookie policy and
 * cache settings to a newly attached backend. reset() is enrolled with the service reset, which
 * clears everything.
 */
#include "platform/net/NetworkGlobals.h"

#include "platform/foundation/Service.h"

namespace plat {

namespace {
// Enrols reset() at order kNet + 10. The variable exists only so the enrolment runs during static
// initialisation.
[[maybe_unused]] const bool g_resetEnrolled =
    enrolServiceReset(service_order::kNet + 10, "NetworkGlobals", [] { NetworkGlobals::shared().reset(); });
}

NetworkGlobals& NetworkGlobals::shared()
{
    // Allocated once and never deleted, so no destructor runs for it at exit, and later callers
    // still find it valid.
    static auto* globals = new NetworkGlobals;
    return *globals;
}

template<typename Change, typename Apply>
void NetworkGlobals::record(Change&& change, Apply&& apply)
{
    std::shared_ptr<Backend> target;
    {
        std::lock_guard lock(m_mutex);
        change();
        // The backend pointer is copied under the lock, so apply() holds its own reference even if
        // setBackend() or reset() detaches the backend meanwhile.
        target = m_backend;
    }
    if (target)
        apply(*target);
}

std::optional<CookieAcceptPolicy> NetworkGlobals::cookieAcceptPolicy() const
{
    std::lock_guard lock(m_mutex);
    return m_cookieAcceptPolicy;
}

void NetworkGlobals::setCookieAcceptPolicy(CookieAcceptPolicy policy)
{
    record([&] { m_cookieAcceptPolicy = policy; }, [&](Backend& target) { target.applyCookieAcceptPolicy(policy); });
}

std::optional<UrlCacheSettings> NetworkGlobals::urlCache() const
{
    std::lock_guard lock(m_mutex);
    return m_urlCache;
}

void NetworkGlobals::setUrlCache(UrlCacheSettings settings)
{
    record([&] { m_urlCache = settings; }, [&](Backend& target) { target.applyUrlCache(settings); });
}

void NetworkGlobals::removeAllCachedResponses()
{
    // A purge is counted even when no backend is attached; only the backend call is skipped.
    record([&] { ++m_cachePurges; }, [](Backend& target) { target.removeAllCachedResponses(); });
}

std::uint64_t NetworkGlobals::cachePurgeCount() const
{
    std::lock_guard lock(m_mutex);
    return m_cachePurges;
}

void NetworkGlobals::setBackend(std::shared_ptr<Backend> backend)
{
    std::optional<CookieAcceptPolicy> policy;
    std::optional<UrlCacheSettings> cache;
    {
        std::lock_guard lock(m_mutex);
        m_backend = backend;
        policy = m_cookieAcceptPolicy;
        cache = m_urlCache;
    }
    // Detaching with null only clears the pointer; no stored setting is applied then.
    if (!backend)
        return;
    if (policy)
        backend->applyCookieAcceptPolicy(*policy);
    if (cache)
        backend->applyUrlCache(*cache);
}

std::shared_ptr<NetworkGlobals::Backend> NetworkGlobals::backend() const
{
    std::lock_guard lock(m_mutex);
    return m_backend;
}

void NetworkGlobals::reset()
{
    // Declared before the lock guard, so it is destroyed after the guard unlocks. If this held the
    // old backend's last reference, that backend is released outside the mutex.
    std::shared_ptr<Backend> dropped;
    std::lock_guard lock(m_mutex);
    m_cookieAcceptPolicy.reset();
    m_urlCache.reset();
    m_cachePurges = 0;
    dropped.swap(m_backend);
}

}  // namespace plat
