#include "HollinLib/HLNPlugin.h"

#include <gtest/gtest.h>

#include "HollinLib/HLNNotifications.h"
#include "platform/ui/Notifications.h"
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

    center.post(plat::ApplicationWillTerminateNotification);
    center.post(plat::ApplicationDidReceiveMemoryWarningNotification);
    center.post(HLNPluginHandleOpenURLNotification, nullptr, std::string("app://x"));
    center.post(HLNPluginHandleOpenURLWithAppSourceAndAnnotationNotification, nullptr, {},
                HLNValue { { "url", "app://x" } });
    EXPECT_EQ(echo->terminations, 1);
    EXPECT_EQ(echo->memoryWarnings, 1);
    EXPECT_EQ(echo->openURLs, 1);
    EXPECT_EQ(echo->openURLsWithSource, 1);

    // Reset reaches only the plugin of the engine whose web view was reset.
    auto otherView = std::make_shared<plat::View>();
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
    plat::NotificationCenter::defaultCenter().post(plat::ApplicationWillTerminateNotification);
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

TEST(HLNPluginTest, EnginesAreCreatedWithAFrameAndWithoutSubscriptions)
{
    HLNPluginFactoryRegistry registry;
    plat::Rect seenFrame;
    registry.registerEngineFactory("FakeEngine", [&seenFrame](const plat::Rect& frame) {
        seenFrame = frame;
        return std::make_shared<FakeEngine>();
    });
    registry.registerEngineFactory("Unavailable", [](const plat::Rect&) { return nullptr; });
    registry.registerEngineFactory("NotAnEngine", [](const plat::Rect&) { return std::make_shared<EchoPlugin>(); });

    const auto observers = plat::NotificationCenter::defaultCenter().observerCount();
    auto engine = registry.createEngine("FakeEngine", plat::Rect(0, 0, 320, 480));
    ASSERT_TRUE(std::dynamic_pointer_cast<FakeEngine>(engine));
    EXPECT_EQ(seenFrame, plat::Rect(0, 0, 320, 480));
    EXPECT_EQ(plat::NotificationCenter::defaultCenter().observerCount(), observers);
    EXPECT_TRUE(registry.hasEngineClass("FakeEngine"));
    for (const char* name : { "Unavailable", "NotAnEngine", "Missing" })
        EXPECT_EQ(registry.createEngine(name, plat::Rect()), nullptr) << name;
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
