#pragma once
// The process-wide network settings that every web view and URL load shares: the
// cookie accept policy of the shared cookie storage and the shared URL cache (memory
// and disk capacity in bytes, and the disk path, a folder name inside the app's
// Caches). The model records what the application sets and counts cache purges; a
// backend (the WebKit network session) attaches through setBackend() and then receives
// every setting, the current ones at once. Nothing set means the engine's own defaults.
//
// One process-wide instance (shared()); thread-safe. The backend is called on the
// thread that changes a setting (the main thread in practice) and never under the lock.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace plat {

// The platform's policy numbers.
enum class CookieAcceptPolicy { Always = 0, Never = 1, OnlyFromMainDocumentDomain = 2 };

struct UrlCacheSettings {
    std::uint64_t memoryCapacity = 0;
    std::uint64_t diskCapacity = 0;
    std::string diskPath;

    friend bool operator==(const UrlCacheSettings&, const UrlCacheSettings&) = default;
};

class NetworkGlobals {
public:
    // What a real network stack implements.
    class Backend {
    public:
        virtual ~Backend() = default;
        virtual void applyCookieAcceptPolicy(CookieAcceptPolicy policy) = 0;
        virtual void applyUrlCache(const UrlCacheSettings& settings) = 0;
        virtual void removeAllCachedResponses() = 0;
    };

    static NetworkGlobals& shared();

    std::optional<CookieAcceptPolicy> cookieAcceptPolicy() const;
    void setCookieAcceptPolicy(CookieAcceptPolicy policy);

    std::optional<UrlCacheSettings> urlCache() const;
    void setUrlCache(UrlCacheSettings settings);

    void removeAllCachedResponses();
    // How often removeAllCachedResponses() ran.
    std::uint64_t cachePurgeCount() const;

    // Attaches (or, with null, detaches) the backend and hands it the settings made so far.
    void setBackend(std::shared_ptr<Backend> backend);
    std::shared_ptr<Backend> backend() const;

    // Forgets every setting, the count and the backend (tests).
    void reset();

private:
    NetworkGlobals() = default;
    // Makes the change under the lock, then hands it to the backend (if any) outside it.
    template<typename Change, typename Apply>
    void record(Change&& change, Apply&& apply);

    mutable std::mutex m_mutex;
    std::optional<CookieAcceptPolicy> m_cookieAcceptPolicy;
    std::optional<UrlCacheSettings> m_urlCache;
    std::uint64_t m_cachePurges = 0;
    std::shared_ptr<Backend> m_backend;
};

}  // namespace plat
