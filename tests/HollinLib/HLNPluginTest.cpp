#include "HollinLib/HLNPlugin.h"

#include <gtest/gtest.h>

#include "HollinLib/HLNNotifications.h"
#include "HollinLib/HLNPluginFactoryRegistry.h"
#include "tests/support/EchoPlugin.h"
#include "tests/support/FakeHost.h"

namespace {

using hln::test::EchoPlugin;
using hln::test::FakeEngine;
using hln::test::FakeHost;

std::shared_ptr<EchoPlugin> createEcho(FakeHost& host)
{
    return std::dynamic_pointer_cast<EchoPlugin>(host.getCommandInstance("Echo"));
}

TEST(HLNPluginTest, HooksFollowTheHostNotifications)
{
    auto host = FakeHost::create();
    auto echo = createEcho(*host);
    auto& center = plat::NotificationCenter::defaultCenter();

    center.post(UIApplicationWillTerminateNotification);
    center.post(UIApplicationDidReceiveMemoryWarningNotification);
    center.post(HLNPluginHandleOpenURLNotification, nullptr, std::string("app://x"));
    center.post(HLNPluginHandleOpenURLWithAppSourceAndAnnotationNotification, nullptr, {},
                HLNValue { { "url", "app://x" } });
    EXPECT_EQ(echo->terminations, 1);
    EXPECT_EQ(echo->memoryWarnings, 1);
    EXPECT_EQ(echo->openURLs, 1);
    EXPECT_EQ(echo->openURLsWithSource, 1);

    // Reset reaches only the plugin of the engine whose web view was reset.
    auto otherView = FakeEngine::makeOpaqueView();
    center.post(HLNPluginResetNotification, otherView.get());
    center.post(HLNPluginResetNotification, nullptr);
    EXPECT_EQ(echo->resets, 0);
    center.post(HLNPluginResetNotification, host->engine().engineWebView().get());
    EXPECT_EQ(echo->resets, 1);
}

TEST(HLNPluginTest, PluginsHearNotificationsInCreationOrder)
{
    auto host = FakeHost::create();
    std::vector<std::string> order;
    struct Recorder : EchoPlugin {
        Recorder(std::string name, std::vector<std::string>& order)
            : EchoPlugin(std::move(name))
            , order(order)
        {
        }
        void onAppTerminate() override { order.push_back(className()); }
        std::vector<std::string>& order;
    };
    for (std::string name : { "B", "A", "C" }) {
        host->factories().registerFactory(name, [name, &order] { return std::make_shared<Recorder>(name, order); });
        host->mapService(name, name);
        host->getCommandInstance(name);
    }
    plat::NotificationCenter::defaultCenter().post(UIApplicationWillTerminateNotification);
    EXPECT_EQ(order, (std::vector<std::string> { "B", "A", "C" }));
}

TEST(HLNPluginTest, OnlyListedActionsCanBeFound)
{
    EchoPlugin echo;
    EXPECT_NE(echo.actionNamed("echo"), nullptr);
    EXPECT_NE(echo.actionNamed("work"), nullptr);
    for (const char* name : { "echo:", "Echo", "dispose", "pluginInitialize", "setHasPendingOperation", "onReset", "" })
        EXPECT_EQ(echo.actionNamed(name), nullptr) << name;
}

TEST(HLNPluginTest, FactoryRegistryCreatesListedClassesOnly)
{
    HLNPluginFactoryRegistry registry;
    registry.registerClass<EchoPlugin>("Echo");
    auto engine = std::make_shared<FakeEngine>();
    auto plugin = registry.create("Echo", engine);
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->webViewEngine(), engine);
    EXPECT_TRUE(registry.hasClass("Echo"));
    EXPECT_FALSE(registry.hasClass("echo"));
    EXPECT_EQ(registry.create("echo", engine), nullptr);
    EXPECT_EQ(registry.create("HLNFile", engine), nullptr);
}

}  // namespace
