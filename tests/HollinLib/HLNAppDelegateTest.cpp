/*
 * Tests HLNAppDelegate against a fake platform. Building a delegate sets the process-wide cookie
 * policy and URL cache, and launching installs a view controller as the root of a key window.
 * openURL broadcasts the URL on two notifications. The fixture points the main bundle at a
 * temporary folder holding www/index.html and a bare config.xml. It installs a fake default user
 * agent and registers a factory under "HLNUIWebViewEngine" that returns a FakeEngine, so a loaded
 * view ends up with an engine. TearDown clears the user-agent state so the next test does not see
 * a cached value.
 */
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HollinLib/HLNAppDelegate.h"
#include "HollinLib/HLNNotifications.h"
#include "HollinLib/HLNPluginFactoryRegistry.h"
#include "HollinLib/HLNUserAgentUtil.h"
#include "HollinLib/HLNViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/NetworkGlobals.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "platform/web/DefaultUserAgent.h"
#include "platform/web/FakeDefaultUserAgent.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/PlatformFixture.h"

namespace {

class HLNAppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake default user agent is set before any delegate or view controller exists, so
        // nothing built in a test can read the platform's real one.
        plat::DefaultUserAgent::setCurrent(std::make_shared<plat::FakeDefaultUserAgent>("Engine/1.0"));
        std::string bundle = hln::test::makeTempDir();
        // A start page and an empty widget config make the smallest bundle a launch can load.
        std::filesystem::create_directories(bundle + "/www");
        std::ofstream(bundle + "/www/index.html") << "<html></html>";
        std::ofstream(bundle + "/config.xml") << "<widget/>";
        // Each test gets its own temporary folder, so one test's bundle files never reach
        // another's.
        plat::Bundle::setMain(bundle);
        m_factories = std::make_shared<HLNPluginFactoryRegistry>();
        // The frame rectangle handed to the factory is ignored; every engine made is a new
        // FakeEngine.
        m_factories->registerEngineFactory("HLNUIWebViewEngine", [](const plat::Rect&) {
            return std::make_shared<hln::test::FakeEngine>();
        });
    }
    void TearDown() override
    {
        // Both resets are needed: the util's own cached state, and then the platform's current
        // default user agent.
        HLNUserAgentUtil::resetForTesting();
        plat::DefaultUserAgent::setCurrent(nullptr);
    }

    // One registry serves the delegate and any view controller a test builds itself, so both find
    // the same engine factory.
    std::shared_ptr<HLNPluginFactoryRegistry> m_factories;
};

TEST_F(HLNAppDelegateTest, MakingTheDelegateSetsTheCookiePolicyAndTheSharedUrlCache)
{
    // Only the constructor runs here: the cookie policy and cache settings below are already in
    // place before any launch.
    HLNAppDelegate delegate(m_factories);
    auto& network = plat::NetworkGlobals::shared();
    EXPECT_EQ(network.cookieAcceptPolicy(), plat::CookieAcceptPolicy::Always);
    // The cache settings are compared as one value, so any change to either capacity or to the
    // cache name fails here.
    EXPECT_EQ(network.urlCache(), (plat::UrlCacheSettings {8388608, 33554432, "nsurlcache"}));

    auto& application = *plat::Application::shared();
    delegate.applicationDidReceiveMemoryWarning(application);
    // One memory warning gives exactly one cache purge.
    EXPECT_EQ(network.cachePurgeCount(), 1u);
    // The delegate reports a fixed orientation mask, here 30 for a default window.
    EXPECT_EQ(delegate.supportedInterfaceOrientationsForWindow(application, plat::Window()), 30u);
}

TEST_F(HLNAppDelegateTest, LaunchMakesTheGivenHostOrAPlainOneTheRootOfAKeyWindow)
{
    auto& application = *plat::Application::shared();
    // With preset true the delegate must keep the controller it was given; with false it must make
    // its own during launch.
    for (bool preset : {true, false}) {
        HLNAppDelegate delegate(m_factories);
        std::shared_ptr<HLNViewController> given;
        if (preset) {
            given = HLNViewController::create(m_factories);
            delegate.setViewController(given);
        }
        // Launch options are null, and launch still returns true.
        EXPECT_TRUE(delegate.didFinishLaunchingWithOptions(application, nullptr));
        ASSERT_TRUE(delegate.window());
        EXPECT_TRUE(delegate.window()->isKeyWindow());
        ASSERT_TRUE(delegate.viewController());
        // The window's root is the same object the delegate reports, not a copy.
        EXPECT_EQ(delegate.window()->rootViewController(), delegate.viewController());
        if (preset) {
            EXPECT_EQ(delegate.viewController(), given);
        }
        // The view is loaded during launch: only then does the controller hold an engine made by
        // the fixture's factory.
        EXPECT_TRUE(delegate.viewController()->webViewEngine()) << "the view loaded and made its engine";
    }
}

TEST_F(HLNAppDelegateTest, OpenUrlPostsBothNotificationsWithOnlyThePresentKeys)
{
    HLNAppDelegate delegate(m_factories);
    auto& application = *plat::Application::shared();
    std::vector<std::string> urls;
    std::vector<plat::Value> infos;
    auto& center = plat::NotificationCenter::defaultCenter();
    // The observer reads the notification's object as a plat::Url; std::any_cast throws if the
    // object is of another type.
    auto t1 = center.addObserver(HLNPluginHandleOpenURLNotification, nullptr, [&](const plat::Notification& n) {
        urls.push_back(std::any_cast<plat::Url>(n.object).absoluteString());
    });
    // The second notification is checked through its userInfo dictionary only.
    auto t2 = center.addObserver(HLNPluginHandleOpenURLWithAppSourceAndAnnotationNotification, nullptr,
                                 [&](const plat::Notification& n) { infos.push_back(n.userInfo); });

    // Without a URL, openURL returns false and posts neither notification, even when a source
    // application is given.
    EXPECT_FALSE(delegate.openURL(application, std::nullopt, std::string("org.other"), nullptr));
    EXPECT_TRUE(urls.empty());
    EXPECT_TRUE(infos.empty());

    EXPECT_TRUE(delegate.openURL(application, plat::Url::parse("app://open?x=1"), std::nullopt, nullptr));
    // The annotation is passed as a plat::Value and reappears nested under "annotation" in
    // userInfo.
    EXPECT_TRUE(delegate.openURL(application, plat::Url::parse("app://two"), std::string("org.other"),
                                 plat::Value {{"k", 1}}));
    // Both calls reach the first observer, in call order.
    EXPECT_EQ(urls, (std::vector<std::string> {"app://open?x=1", "app://two"}));
    ASSERT_EQ(infos.size(), 2u);
    // userInfo always holds "url". "sourceApplication" and "annotation" appear only when passed,
    // so the first entry has one key and the second has three.
    EXPECT_EQ(infos[0], (plat::Value {{"url", "app://open?x=1"}}));
    EXPECT_EQ(infos[1], (plat::Value {{"url", "app://two"}, {"sourceApplication", "org.other"}, {"annotation", {{"k", 1}}}}));
}

}  // namespace
