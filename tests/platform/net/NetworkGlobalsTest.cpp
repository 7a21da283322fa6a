/*
 * Tests that the shared network settings object records the cookie policy, URL cache settings and
 * purge count, and that reset clears them. A recording backend logs each call as a string, so the
 * exact order of calls it receives can be compared. Both tests use one shared instance, so the
 * second starts from the state the first leaves after reset.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/net/NetworkGlobals.h"

using plat::CookieAcceptPolicy;
using plat::NetworkGlobals;
using plat::UrlCacheSettings;

namespace {

// Each override appends one line to calls. The cookie policy is logged as its integer value, and
// cache settings as memory capacity, disk capacity and path.
class RecordingBackend : public NetworkGlobals::Backend {
public:
    void applyCookieAcceptPolicy(CookieAcceptPolicy policy) override
    {
        calls.push_back("cookies " + std::to_string(static_cast<int>(policy)));
    }
    void applyUrlCache(const UrlCacheSettings& s) override
    {
        calls.push_back("cache " + std::to_string(s.memoryCapacity) + " " + std::to_string(s.diskCapacity) + " "
                        + s.diskPath);
    }
    void removeAllCachedResponses() override { calls.push_back("purge"); }
    std::vector<std::string> calls;
};

}  // namespace

TEST(NetworkGlobals, RecordsTheSettingsAndCountsPurges)
{
    auto& globals = NetworkGlobals::shared();
    EXPECT_FALSE(globals.cookieAcceptPolicy());
    EXPECT_FALSE(globals.urlCache());
    EXPECT_EQ(globals.cachePurgeCount(), 0u);

    globals.setCookieAcceptPolicy(CookieAcceptPolicy::Always);
    globals.setUrlCache({8388608, 33554432, "nsurlcache"});
    globals.removeAllCachedResponses();
    globals.removeAllCachedResponses();
    EXPECT_EQ(globals.cookieAcceptPolicy(), CookieAcceptPolicy::Always);
    // Always converts to 0, which is why the backend log later reads "cookies 0" while Never gives
    // "cookies 1".
    EXPECT_EQ(static_cast<int>(*globals.cookieAcceptPolicy()), 0);
    EXPECT_EQ(globals.urlCache(), (UrlCacheSettings{8388608, 33554432, "nsurlcache"}));
    EXPECT_EQ(globals.cachePurgeCount(), 2u);

    globals.reset();
    EXPECT_FALSE(globals.cookieAcceptPolicy());
    EXPECT_EQ(globals.cachePurgeCount(), 0u);
}

TEST(NetworkGlobals, ABackendGetsTheSettingsMadeSoFarThenEveryChange)
{
    auto& globals = NetworkGlobals::shared();
    auto backend = std::make_shared<RecordingBackend>();
    globals.setBackend(backend);  // nothing set yet: nothing to hand over
    EXPECT_TRUE(backend->calls.empty());
    globals.setBackend(nullptr);

    globals.setCookieAcceptPolicy(CookieAcceptPolicy::Always);
    globals.setUrlCache({8388608, 33554432, "nsurlcache"});
    globals.removeAllCachedResponses();  // before the backend: counted only
    globals.setBackend(backend);
    globals.removeAllCachedResponses();
    globals.setCookieAcceptPolicy(CookieAcceptPolicy::Never);
    // On attach, the backend gets the cookie policy and then the cache settings. After that comes
    // the forwarded purge, then the change to Never.
    EXPECT_EQ(backend->calls,
              (std::vector<std::string>{"cookies 0", "cache 8388608 33554432 nsurlcache", "purge", "cookies 1"}));

    // After detaching, the purge is still counted, making three, but the log stays at four
    // entries.
    globals.setBackend(nullptr);
    globals.removeAllCachedResponses();
    EXPECT_EQ(backend->calls.size(), 4u);
    EXPECT_EQ(globals.cachePurgeCount(), 3u);
}
