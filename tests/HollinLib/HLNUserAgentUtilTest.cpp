/*
 * Tests HLNUserAgentUtil, which reads the engine's built-in user agent once, caches it in memory,
 * and stores it in the defaults file next to a version text. That text is built from the bundle
 * version, device model, platform version, WebKit version and locale. A later launch reads the
 * engine again only when this text differs, or when the locale changes. The same utility runs a
 * token lock: tokens are handed out 1, 2, 3 in request order, waiters are served first come first
 * served, and a wrong token raises a FatalError. Each test gets a fresh temporary defaults file, a
 * written Info.plist, a fake engine agent and fixed device values.
 */
#include "HollinLib/HLNUserAgentUtil.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/web/FakeDefaultUserAgent.h"
#include "tests/support/PlatformFixture.h"

namespace {

// This is what the fake engine reports, which lets the tests tell a cached agent from a newly read
// one.
constexpr const char* kBuiltIn = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 Built-in";

class HLNUserAgentUtilTest : public ::testing::Test {
protected:
    // The loops call this again, so each case gets a new temporary directory and fresh device
    // values.
    void SetUp() override
    {
        HLNUserAgentUtil::resetForTesting();
        m_engine = std::make_shared<plat::FakeDefaultUserAgent>(kBuiltIn);
        plat::DefaultUserAgent::setCurrent(m_engine);
        std::string dir = hln::test::makeTempDir();
        m_defaultsPath = dir + "/defaults.json";
        plat::UserDefaults::standard().setPath(m_defaultsPath);
        m_bundle = dir + "/App";
        setBundleVersion("1.0");
        plat::Device& device = plat::Device::current();
        // With these values the version text is "1.0 iPhone 12.0/WebKit-2.42.5 en_US".
        device.reset();
        device.setModel("iPhone");
        device.setPlatformVersion("12.0");
        device.setWebKitVersion("2.42.5");
        device.setLocaleIdentifier("en_US");
    }

    // Clearing the fake engine and the defaults path keeps later tests from seeing this test's
    // files.
    void TearDown() override
    {
        HLNUserAgentUtil::resetForTesting();
        plat::DefaultUserAgent::setCurrent(nullptr);
        plat::UserDefaults::standard().setPath(std::string());
    }

    // Writes a minimal Info.plist holding only CFBundleVersion and makes it the main bundle.
    // Calling it again simulates an app update.
    void setBundleVersion(const std::string& version)
    {
        std::filesystem::create_directories(m_bundle);
        std::ofstream(m_bundle + "/Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleVersion</key><string>"
            << version << "</string></dict></plist>\n";
        plat::Bundle::setMain(m_bundle);
    }

    // What a later launch finds on disk.
    plat::UserDefaults stored() const { return plat::UserDefaults(m_defaultsPath); }

    std::shared_ptr<plat::FakeDefaultUserAgent> m_engine;
    std::string m_defaultsPath;
    std::string m_bundle;
};

// The first read goes to the engine (readCount 1) and stores both the agent and its version text.
TEST_F(HLNUserAgentUtilTest, FirstLaunchProbesOnceAndStoresBothKeys)
{
    EXPECT_EQ(HLNUserAgentUtil::originalUserAgent(), kBuiltIn);
    m_engine->setBuiltInUserAgent("changed");
    EXPECT_EQ(HLNUserAgentUtil::originalUserAgent(), kBuiltIn);  // cached in memory
    EXPECT_EQ(m_engine->readCount(), 1u);

    plat::UserDefaults disk = stored();
    EXPECT_EQ(disk.string("Hollin-User-Agent"), kBuiltIn);
    // The parts are separated by spaces, with the platform version joined to "/WebKit-" and the
    // WebKit version.
    EXPECT_EQ(disk.string("Hollin-User-Agent-Version"), "1.0 iPhone 12.0/WebKit-2.42.5 en_US");
}

TEST_F(HLNUserAgentUtilTest, LaterLaunchProbesOnlyWhenTheVersionTextChanged)
{
    struct Case {
        const char* change;
        std::function<void()> apply;
        bool probes;
    };
    plat::Device& device = plat::Device::current();
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"bundle version", [this] { setBundleVersion("1.1"); }, true},
        {"model", [&] { device.setModel("iPad"); }, true},
        {"system", [&] { device.setPlatformVersion("13.0"); }, true},
        {"WebKit", [&] { device.setWebKitVersion("2.44.0"); }, true},
        {"locale", [&] { device.setLocaleIdentifier("de_DE"); }, true},
    };
    for (const auto& c : cases) {
        SetUp();
        // This stands in for the first launch, which stores kBuiltIn with the original version
        // text.
        HLNUserAgentUtil::originalUserAgent();
        // The next launch: a fresh process state, the same defaults file, a newer engine text.
        HLNUserAgentUtil::resetForTesting();
        plat::UserDefaults::standard().reload();
        m_engine->setBuiltInUserAgent("newer engine");
        c.apply();

        // If the version text is unchanged, the stored kBuiltIn comes back without asking the
        // engine. If any part differs, the engine is read again and the store is overwritten.
        EXPECT_EQ(HLNUserAgentUtil::originalUserAgent(), c.probes ? "newer engine" : kBuiltIn) << c.change;
        EXPECT_EQ(m_engine->readCount(), c.probes ? 2u : 1u) << c.change;
        EXPECT_EQ(stored().string("Hollin-User-Agent"), c.probes ? "newer engine" : kBuiltIn) << c.change;
    }
}

// A locale change makes the utility read the engine again (readCount 2). It stores the engine's
// own text, not the composed agent registered under the lock.
TEST_F(HLNUserAgentUtilTest, LocaleChangeEmptiesTheCacheAndNeverStoresOurOwnAgent)
{
    std::int64_t token = 0;
    HLNUserAgentUtil::acquireLock([&](std::int64_t granted) { token = granted; });
    std::string composed = HLNUserAgentUtil::originalUserAgent() + " MyApp/1.0";
    HLNUserAgentUtil::setUserAgent(composed, token);

    plat::Device::current().simulateLocaleChange("de_DE");

    EXPECT_EQ(HLNUserAgentUtil::originalUserAgent(), kBuiltIn);
    EXPECT_EQ(m_engine->readCount(), 2u);
    plat::UserDefaults disk = stored();
    EXPECT_EQ(disk.string("Hollin-User-Agent"), kBuiltIn);
    EXPECT_EQ(disk.string("Hollin-User-Agent-Version"), "1.0 iPhone 12.0/WebKit-2.42.5 de_DE");
    // The registration is visible to lookups but never stored.
    EXPECT_EQ(plat::UserDefaults::standard().string("UserAgent"), composed);
    EXPECT_EQ(disk.string("UserAgent"), std::nullopt);
    HLNUserAgentUtil::releaseLock(&token);
}

// Releasing with a zero token or a null pointer changes nothing and logs nothing. Only a real
// hand-over logs "Gave lock N".
TEST_F(HLNUserAgentUtilTest, LockSequence)
{
    plat::LogCapture log;
    std::vector<std::string> calls;
    std::int64_t first = 0;
    std::int64_t second = 0;
    HLNUserAgentUtil::acquireLock([&](std::int64_t t) { first = t; });
    EXPECT_EQ(first, 1);  // granted before acquireLock returned
    HLNUserAgentUtil::acquireLock([&](std::int64_t t) { second = t; });
    EXPECT_EQ(second, 0);  // waits

    std::int64_t none = 0;
    HLNUserAgentUtil::releaseLock(&none);
    HLNUserAgentUtil::releaseLock(nullptr);
    EXPECT_EQ(second, 0);  // the holder's lock stays in place
    EXPECT_TRUE(log.lines().empty());

    // Releasing clears the holder's variable and grants the waiter token 2 at once.
    HLNUserAgentUtil::releaseLock(&first);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Gave lock 2"});
    HLNUserAgentUtil::releaseLock(&first);  // releasing twice is harmless

    HLNUserAgentUtil::releaseLock(&second);
    EXPECT_EQ(second, 0);
    std::int64_t third = 0;
    HLNUserAgentUtil::acquireLock([&](std::int64_t t) { third = t; });
    EXPECT_EQ(third, 3);  // tokens are never reused
    EXPECT_EQ(log.lines().size(), 1u);
}

// A holder may ask again while holding. Its second request waits in line behind none, and the
// third requester waits behind it.
TEST_F(HLNUserAgentUtilTest, WaitersAreServedInOrderAndMayKeepTheirTokenInTheReleasedVariable)
{
    std::int64_t token = 0;
    std::vector<std::int64_t> order;
    auto holder = [&](std::int64_t t) {
        token = t;
        order.push_back(t);
    };
    HLNUserAgentUtil::acquireLock(holder);
    HLNUserAgentUtil::acquireLock(holder);  // the same holder asks again while holding
    std::int64_t other = 0;
    HLNUserAgentUtil::acquireLock([&](std::int64_t t) { other = t; });

    // Releasing token 1 grants token 2 to the same holder, which writes it into `token`. The
    // release must not then reset that variable to 0.
    HLNUserAgentUtil::releaseLock(&token);
    EXPECT_EQ(token, 2);  // the new grant is not wiped by the release that made it
    HLNUserAgentUtil::releaseLock(&token);
    EXPECT_EQ(other, 3);
    EXPECT_EQ(order, (std::vector<std::int64_t>{1, 2}));
}

// Both a stale release and setUserAgent with a wrong token throw FatalError with "Got token X,
// expected Y". Neither changes the registered agent, and the current token still works afterwards.
TEST_F(HLNUserAgentUtilTest, TokenMisuseIsFatal)
{
    std::int64_t held = 0;
    HLNUserAgentUtil::acquireLock([&](std::int64_t t) { held = t; });
    HLNUserAgentUtil::releaseLock(&held);
    HLNUserAgentUtil::acquireLock([&](std::int64_t t) { held = t; });  // token 2

    struct Case {
        const char* what;
        std::function<void()> action;
        const char* text;
    };
    // 1 is the token released above, while the current holder has 2.
    std::int64_t stale = 1;
    const Case cases[] = {
        {"stale release", [&] { HLNUserAgentUtil::releaseLock(&stale); }, "Got token 1, expected 2"},
        {"wrong agent token", [&] { HLNUserAgentUtil::setUserAgent("x", 7); }, "Got token 7, expected 2"},
    };
    for (const auto& c : cases) {
        try {
            c.action();
            ADD_FAILURE() << c.what << ": no fatal";
        } catch (const plat::FatalError& error) {
            EXPECT_STREQ(error.what(), c.text) << c.what;
        }
    }
    EXPECT_NE(plat::UserDefaults::standard().string("UserAgent"), "x");
    HLNUserAgentUtil::setUserAgent("Agent/2", held);
    EXPECT_EQ(plat::UserDefaults::standard().string("UserAgent"), "Agent/2");
}

}  // namespace
