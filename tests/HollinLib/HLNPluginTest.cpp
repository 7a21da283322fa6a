/*
 * Tests the HLNPlugin base class and its factory registry. Plugins get their notification hooks in
 * creation order, and a reset reaches only the plugin whose engine's web view was reset. Resources
 * are read only from the plugin's own ".bundle" folder in the main bundle. The action table
 * exposes only listed actions. Engine and plugin factories return null for unknown or unsuitable
 * classes. Weak calls and observers stop when the plugin dies. Preferences, the host view and
 * presentation all come from the host view controller, with empty fallbacks when there is none.
 */
#include "HollinLib/HLNPlugin.h"

#include <gtest/gtest.h>

#include "HollinLib/HLNNotifications.h"
#include "platform/ui/Notifications.h"
#include "HollinLib/HLNPluginFactoryRegistry.h"
#include "tests/support/EchoPlugin.h"
#include "HollinLib/HLNViewController.h"
#include "HollinLib/HollinPreferences.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "tests/support/FakeHost.h"
#include "tests/support/HostViewControllerFixture.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestImages.h"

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
    // The open-URL notification carries the URL string as its payload; the variant with source and
    // annotation carries a dictionary instead.
    center.post(HLNPluginHandleOpenURLNotification, nullptr, std::string("app://x"));
    center.post(HLNPluginHandleOpenURLWithAppSourceAndAnnotationNotification, nullptr, {},
                HLNValue { { "url", "app://x" } });
    // Each of the four posts reached the hook once.
    EXPECT_EQ(echo->terminations, 1);
    EXPECT_EQ(echo->memoryWarnings, 1);
    EXPECT_EQ(echo->openURLs, 1);
    EXPECT_EQ(echo->openURLsWithSource, 1);

    // Reset reaches only the plugin of the engine whose web view was reset.
    auto otherView = std::make_shared<plat::View>();
    center.post(HLNPluginResetNotification, otherView.get());
    // A reset from a view that belongs to no engine, and one with no sender at all, must both
    // leave the plugin untouched.
    center.post(HLNPluginResetNotification, nullptr);
    EXPECT_EQ(echo->resets, 0);
    center.post(HLNPluginResetNotification, host->engine().engineWebView().get());
    EXPECT_EQ(echo->resets, 1);
}

TEST(HLNPluginTest, ResourcesComeFromThePluginsOwnBundleFolder)
{
    const std::string app = hln::test::makeTempDir();
    // Width differs between the 1x and 2x pictures, so the width the test reads back shows which
    // file the screen scale selected.
    hln::test::writeFile(app + "/Echo.bundle/mic.png", hln::test::makePng(4, 3));
    hln::test::writeFile(app + "/Echo.bundle/mic@2x.png", hln::test::makePng(8, 6));
    hln::test::writeFile(app + "/Echo.bundle/parts/dot.png", hln::test::makePng(2, 2));
    // Exists with a picture's name but is not a PNG, so loading it must fail.
    hln::test::writeFile(app + "/Echo.bundle/broken.png", "no picture");
    // Lies outside the bundle folder and can only be reached by a path that escapes it.
    hln::test::writeFile(app + "/outside.png", hln::test::makePng(5, 5));
    // Plain.bundle is a file, so the Plain plugin has no resource folder at all.
    hln::test::writeFile(app + "/Plain.bundle", "a file, not a folder");
    plat::Bundle::setMain(app);
    struct Case {
        const char* plugin;
        const char* name;  // a picture's name and a text's key
        double scale;
        std::uint32_t pixels;  // the picture's width; 0: none
        // Expected localized text: the key itself when the plugin has a bundle folder, nullopt
        // when it has none.
        std::optional<std::string> text;
    };
    // Examples: "mic" at scale 2 gives the 8-pixel 2x file; "parts/dot" has no 2x file, so scale 2
    // still gives 2 pixels; "../outside", "parts/../../outside" and "/etc/hosts" point outside the
    // folder and give no picture.
    const Case cases[] = {
        {"Echo", "mic", 1, 4, "mic"},
        {"Echo", "mic", 2, 8, "mic"},
        {"Echo", "parts/dot", 2, 2, "parts/dot"},
        {"Echo", "missing", 1, 0, "missing"},
        {"Echo", "broken", 1, 0, "broken"},
        {"Echo", "../outside", 1, 0, "../outside"},
        {"Echo", "parts/../../outside", 1, 0, "parts/../../outside"},
        {"Echo", "/etc/hosts", 1, 0, "/etc/hosts"},
        {"Echo", "", 1, 0, ""},
        {"Other", "mic", 1, 0, std::nullopt},
        {"Plain", "mic", 1, 0, std::nullopt},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(std::string(item.plugin) + " " + item.name + " @" + std::to_string(item.scale));
        // Set before every lookup because the screen's scale is shared and picks between the 1x
        // and 2x files.
        plat::Screen::main()->setScale(item.scale);
        // The plugin's class name selects the folder "<name>.bundle".
        auto plugin = std::make_shared<EchoPlugin>(item.plugin);
        const auto image = plugin->pluginImageResource(item.name);
        EXPECT_EQ(image ? image->pixelWidth() : 0u, item.pixels);
        EXPECT_EQ(plugin->pluginLocalizedString(item.name), item.text);
    }
}

TEST(HLNPluginTest, PluginsHearNotificationsInCreationOrder)
{
    auto host = FakeHost::create();
    std::vector<std::string> order;
    // Records its class name whenever the terminate hook runs.
    struct Recorder : EchoPlugin {
        Recorder(std::string name, std::vector<std::string>& order)
            : EchoPlugin(std::move(name))
            , order(order)
        {
        }
        void onAppTerminate() override { order.push_back(className()); }
        std::vector<std::string>& order;
    };
    // Created in an order that is not alphabetical, so creation order can be told apart from
    // sorted order.
    for (std::string name : { "B", "A", "C" }) {
        // The factory captures the name by value and the order vector by reference, so every
        // recorder appends to the test's vector.
        host->factories().registerFactory(name, [name, &order] { return std::make_shared<Recorder>(name, order); });
        host->mapService(name, name);
        // Called only to create the instance; the result is not needed.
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
    // Lookup matches exact, listed names only: a trailing colon, a different case, the base
    // class's own methods and the empty name all fail.
    for (const char* name : { "echo:", "Echo", "dispose", "pluginInitialize", "setHasPendingOperation", "onReset", "" })
        EXPECT_EQ(echo.actionNamed(name), nullptr) << name;
}

TEST(HLNPluginTest, EnginesAreCreatedWithAFrameAndWithoutSubscriptions)
{
    HLNPluginFactoryRegistry registry;
    plat::Rect seenFrame;
    // The factory records the frame it is given, so the test can check that createEngine passes it
    // on unchanged.
    registry.registerEngineFactory("FakeEngine", [&seenFrame](const plat::Rect& frame) {
        seenFrame = frame;
        return std::make_shared<FakeEngine>();
    });
    registry.registerEngineFactory("Unavailable", [](const plat::Rect&) { return nullptr; });
    // Returns an object that is not an engine, which createEngine must turn into null.
    registry.registerEngineFactory("NotAnEngine", [](const plat::Rect&) { return std::make_shared<EchoPlugin>(); });

    // Counted before and after creation: building an engine must add no observer.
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
    // The engine given to create becomes the plugin's web view engine.
    auto plugin = registry.create("Echo", engine);
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->webViewEngine(), engine);
    EXPECT_TRUE(registry.hasClass("Echo"));
    // Registry class names are case-sensitive, unlike the host's service names.
    EXPECT_FALSE(registry.hasClass("echo"));
    EXPECT_EQ(registry.create("echo", engine), nullptr);
    EXPECT_EQ(registry.create("HLNFile", engine), nullptr);
}

// A plugin that uses the base's idioms for its callbacks.
class IdiomsPlugin : public HLNPlugin {
public:
    std::string className() const override { return "IdiomsPlugin"; }
    // Subscribes in pluginInitialize, which the host runs after creating the plugin.
    void pluginInitialize() override { observe<&IdiomsPlugin::heard>("IdiomsPing"); }
    // weakCall returns a callable that holds the plugin weakly, so it does not keep the plugin
    // alive.
    auto laterCount() { return weakCall<&IdiomsPlugin::count>(); }
    auto laterAdd() { return weakCall<&IdiomsPlugin::add>(); }
    // The notification's object must hold an int; any_cast throws for any other type.
    void heard(const plat::Notification& notification) { pings.push_back(std::any_cast<int>(notification.object)); }
    void count() { ++counted; }
    void add(int amount) { counted += amount; }

    std::vector<int> pings;
    int counted = 0;
};

TEST(HLNPluginTest, WeakCallsAndObserversEndWithThePlugin)
{
    auto host = FakeHost::create();
    host->factories().registerClass<IdiomsPlugin>("IdiomsPlugin");
    host->mapService("Idioms", "IdiomsPlugin");
    auto plugin = std::dynamic_pointer_cast<IdiomsPlugin>(host->getCommandInstance("Idioms"));
    ASSERT_TRUE(plugin);
    auto count = plugin->laterCount();
    auto add = plugin->laterAdd();
    count();
    count(42);  // arguments the method does not take are dropped
    add(5);
    // count twice and add(5): 1 + 1 + 5 = 7.
    EXPECT_EQ(plugin->counted, 7);
    plat::NotificationCenter::defaultCenter().post("IdiomsPing", nullptr, 1);
    EXPECT_EQ(plugin->pings, std::vector<int>{1});

    std::weak_ptr<IdiomsPlugin> weakPlugin = plugin;
    // Both the host's reference and the test's own must go before the plugin is destroyed.
    host.reset();
    plugin.reset();
    ASSERT_TRUE(weakPlugin.expired());
    // The plugin is gone, so the calls find no target and do nothing.
    count();
    add(1);  // nothing to call: no crash, nothing done
    // The observer ended with the plugin, so this post reaches no one.
    plat::NotificationCenter::defaultCenter().post("IdiomsPing", nullptr, 2);
}

TEST(HLNPluginTest, PreferencesHostViewAndPresentationComeFromTheHost)
{
    hln::test::HostViewControllerFixture fixture;
    // The config sets the preference "StatusBarStyle" to "lightcontent".
    fixture.writeConfig(hln::test::HostViewControllerFixture::preference("StatusBarStyle", "lightcontent"));
    HLNViewController& host = fixture.start();
    // Registration appends to pluginObjects, so the new plugin is at the back.
    host.registerPluginWithClassName(std::make_shared<IdiomsPlugin>(), "IdiomsPlugin");
    auto plugin = host.pluginObjects().back().second;
    ASSERT_EQ(plugin->className(), "IdiomsPlugin");

    // The host's own dictionary, shared: no copy per call.
    EXPECT_EQ(plugin->preferences(), plugin->preferences());
    // The lowercase key finds the value written as "StatusBarStyle", so the lookup ignores case.
    EXPECT_EQ(plugin->preferences()->hollinSettingForKey("statusbarstyle"), "lightcontent");
    EXPECT_EQ(plugin->hostView(), host.view());
    EXPECT_EQ(plugin->hostViewController().get(), &host);

    auto screen = std::make_shared<plat::ViewController>();
    bool presented = false;
    // present returns true at once, but the completion runs from the main queue, which is drained
    // before the checks.
    EXPECT_TRUE(plugin->present(screen, [&] { presented = true; }));
    plat::mainQueue().runUntilIdle();
    EXPECT_EQ(host.presentedViewController(), screen);
    EXPECT_TRUE(presented);

    // Without a host view controller there is nothing to present from, and no preferences.
    auto lone = std::make_shared<IdiomsPlugin>();
    EXPECT_FALSE(lone->present(std::make_shared<plat::ViewController>()));
    // Still a usable, empty dictionary rather than null, so callers can read it without checking
    // first.
    EXPECT_TRUE(lone->preferences()->empty());
    EXPECT_EQ(lone->hostView(), nullptr);
}

}  // namespace
