/*
 * Tests how the plugin host turns service names into plugin instances and manages their lifetime,
 * using FakeHost. Service names match regardless of case and map to class names. Each class gets
 * one instance, created on first lookup and linked to the host, its command delegate and its
 * engine before its initialize hook runs. An unmapped service yields null quietly, while a mapped
 * but unknown class logs. A memory warning reaches every plugin and delays the purge while any
 * plugin reports a pending operation. Teardown clears the links and detaches the command queue.
 */
#include "HollinLib/HLNPluginHost.h"

#include <gtest/gtest.h>

#include "HollinLib/HLNNotifications.h"
#include "platform/ui/Notifications.h"
#include "platform/foundation/Log.h"
#include "tests/support/EchoPlugin.h"
#include "tests/support/FakeHost.h"

namespace {

using hln::test::EchoPlugin;
using hln::test::FakeHost;

// Null when the lookup fails or when the instance is not an EchoPlugin, since dynamic_pointer_cast
// yields null on a type mismatch.
std::shared_ptr<EchoPlugin> echoFor(FakeHost& host, std::string_view service)
{
    return std::dynamic_pointer_cast<EchoPlugin>(host.getCommandInstance(service));
}

TEST(HLNPluginHostTest, CreatesOneInstancePerClassLazily)
{
    auto host = FakeHost::create();
    // A second service name for the same class, which must resolve to the same instance as "Echo".
    host->mapService("Echo Again", "Echo");
    // FakeHost may already hold plugins, so the test counts only what this lookup adds.
    const auto before = host->pluginObjects().size();

    auto echo = echoFor(*host, "Echo");
    ASSERT_TRUE(echo);
    // Every spelling and the second service name return the first instance; the lookup does not
    // create another one.
    for (const char* name : { "echo", "ECHO", "eChO", "echo again" })
        EXPECT_EQ(host->getCommandInstance(name), echo) << name;
    // Five lookups, one initialization: the instance is built and initialized only the first time.
    EXPECT_EQ(echo->initializations, 1);
    EXPECT_TRUE(echo->linksSetAtInitialize);
    EXPECT_EQ(echo->viewController(), host);
    EXPECT_EQ(echo->commandDelegate(), host->commandDelegate());
    EXPECT_EQ(echo->webViewEngine(), host->webViewEngine());
    ASSERT_EQ(host->pluginObjects().size(), before + 1);
    // Entries are (class name, plugin) pairs, with the newest at the back.
    EXPECT_EQ(host->pluginObjects().back().first, "Echo");
}

TEST(HLNPluginHostTest, UnknownServicesAndClasses)
{
    auto host = FakeHost::create();
    host->mapService("Ghost", "HLNGhost");
    const auto before = host->pluginObjects().size();
    plat::LogCapture log;

    // A service with no mapping is simply absent: null, and nothing logged.
    EXPECT_EQ(host->getCommandInstance("Nobody"), nullptr);
    EXPECT_TRUE(log.lines().empty());

    EXPECT_EQ(host->getCommandInstance("GHOST"), nullptr);
    // The message gives both the mapped class and the service name exactly as the caller spelled
    // it.
    EXPECT_EQ(log.lines(), std::vector<std::string> { "HLNPlugin class HLNGhost (pluginName: GHOST) does not exist." });
    EXPECT_EQ(host->pluginObjects().size(), before);
}

TEST(HLNPluginHostTest, RegisterPluginWithPluginNameMapsTheService)
{
    auto host = FakeHost::create();
    auto plugin = std::make_shared<EchoPlugin>("Special");
    // Registers an already built plugin: the service name is stored lowercased and mapped to the
    // plugin's class name, "Special".
    host->registerPluginWithPluginName(plugin, "MySpecial");
    EXPECT_EQ(host->pluginsMap().at("myspecial"), "Special");
    EXPECT_EQ(host->getCommandInstance("MYSPECIAL"), plugin);
    // Registering initializes the plugin once; the lookup above returns it without creating
    // anything.
    EXPECT_EQ(plugin->initializations, 1);
    EXPECT_TRUE(plugin->linksSetAtInitialize);
}

TEST(HLNPluginHostTest, PendingOperationsDelayTheMemoryPurge)
{
    struct Case {
        int pending;
        bool delayed;
    };
    for (Case c : { Case { 0, false }, Case { 2, true } }) {
        SCOPED_TRACE(c.pending);
        auto host = FakeHost::create();
        host->factories().registerFactory("Echo2", [] { return std::make_shared<EchoPlugin>("Echo2"); });
        host->factories().registerFactory("Echo3", [] { return std::make_shared<EchoPlugin>("Echo3"); });
        host->mapService("Echo2", "Echo2");
        host->mapService("Echo3", "Echo3");
        std::vector<std::shared_ptr<EchoPlugin>> plugins { echoFor(*host, "Echo"), echoFor(*host, "Echo2"),
                                                           echoFor(*host, "Echo3") };
        // Marks plugins[1] and plugins[2] (Echo2, Echo3) in turn, never the first one; with
        // pending = 2 both are marked.
        for (int i = 0; i < c.pending; ++i)
            plugins[static_cast<std::size_t>(i) + 1]->setHasPendingOperation(true);

        plat::LogCapture log;
        // The checks follow at once, so the host and the plugins must handle the post before it
        // returns.
        plat::NotificationCenter::defaultCenter().post(plat::ApplicationDidReceiveMemoryWarningNotification);
        EXPECT_EQ(host->pluginsDelayMemoryPurge(), c.delayed);
        std::vector<std::string> expected;
        // One line per pending plugin, in plugin order: pending = 2 gives lines for Echo2, then
        // Echo3.
        for (int i = 0; i < c.pending; ++i)
            expected.push_back("Plugin 'Echo" + std::to_string(i + 2)
                               + "' has a pending operation, memory purge is delayed for didReceiveMemoryWarning.");
        EXPECT_EQ(log.lines(), expected);
        for (const auto& plugin : plugins)
            EXPECT_EQ(plugin->memoryWarnings, 1);  // every plugin hears the warning either way
    }
}

TEST(HLNPluginHostTest, TeardownEmptiesTheLinksAndSilencesDeadPlugins)
{
    auto host = FakeHost::create();
    // Held weakly so that the only owner left after the block is the host.
    std::weak_ptr<EchoPlugin> weakEcho = echoFor(*host, "Echo");
    {
        auto echo = weakEcho.lock();
        // Disposal clears each plugin's view controller and command delegate links but keeps its
        // engine link.
        host->disposeCommandQueueAndPlugins();
        EXPECT_EQ(echo->viewController(), nullptr);
        EXPECT_EQ(echo->commandDelegate(), nullptr);
        EXPECT_EQ(echo->webViewEngine(), host->webViewEngine());  // the engine link stays
    }
    // The queue forgot the host: later batches are dropped.
    plat::LogCapture log;
    // The batch is accepted but runs nothing: no callback reaches the page and nothing is logged.
    host->queue().enqueueCommandBatch(R"([["c1","Echo","echo",[1]]])");
    host->queue().executePending();
    EXPECT_TRUE(host->page().callbacks().empty());
    EXPECT_TRUE(log.lines().empty());

    std::weak_ptr<FakeHost> weakHost = host;
    // Dropping the last reference destroys the host, and with it the plugins it owns, as the
    // second expiry check shows.
    host.reset();
    EXPECT_TRUE(weakHost.expired());
    EXPECT_TRUE(weakEcho.expired());
    auto& center = plat::NotificationCenter::defaultCenter();
    // Posts every notification that plugins react to after they are gone; the test passes only if
    // none of them reaches a destroyed plugin.
    for (const char* name : { plat::ApplicationWillTerminateNotification, plat::ApplicationDidReceiveMemoryWarningNotification,
                              HLNPluginHandleOpenURLNotification,
                              HLNPluginHandleOpenURLWithAppSourceAndAnnotationNotification, HLNPluginResetNotification })
        center.post(name);
}

}  // namespace
