#include "Plugins/statusbar/HLNStatusBar.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Device.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "tests/support/FakeHost.h"
#include "tests/support/HostViewControllerFixture.h"
#include "tests/support/PlatformFixture.h"

namespace {

using hln::test::HostViewControllerFixture;
using plat::Color;
using plat::Rect;

constexpr const char* kEvents = "StatusBar1";

class HLNStatusBarTest : public ::testing::Test {
protected:
    // The host with the plugin loaded at start, and the extra config.xml elements given.
    HLNStatusBar& start(const std::string& elements = "", const std::string& info = "")
    {
        fixture = std::make_unique<HostViewControllerFixture>();
        fixture->factories().registerClass<HLNStatusBar>(HLNStatusBar::kClassName);
        if (!info.empty())
            fixture->writeInfo(info);
        fixture->writeConfig(HostViewControllerFixture::feature("StatusBar", HLNStatusBar::kClassName, true) + elements);
        fixture->start();
        plugin = fixture->plugin<HLNStatusBar>("StatusBar");
        if (!plugin)
            throw std::runtime_error("no status bar plugin");
        return *plugin;
    }

    void call(const std::string& action, HLNValue arguments = HLNValue::array(),
              std::optional<std::string> callbackId = std::nullopt)
    {
        fixture->call("StatusBar", action, std::move(arguments), std::move(callbackId));
    }

    // Drops the host, then starts a fresh platform (a case of a table).
    void fresh()
    {
        plugin.reset();
        fixture.reset();
        hln::test::resetPlatform();
    }

    std::shared_ptr<plat::View> webView() { return fixture->host().webView(); }
    std::shared_ptr<plat::View> hostView() { return fixture->host().view(); }
    bool stripShown() { return plugin->statusBarBackgroundView()->superview() == hostView(); }

    // The tap catcher: the host view's scroll view at the back.
    std::shared_ptr<plat::ScrollView> catcher()
    {
        return std::dynamic_pointer_cast<plat::ScrollView>(hostView()->subviews().front());
    }

    std::unique_ptr<HostViewControllerFixture> fixture;
    std::shared_ptr<HLNStatusBar> plugin;
};

TEST_F(HLNStatusBarTest, WebViewFrameFollowsOverlayStatusBarHeightSystemAndSafeArea)
{
    struct Case {
        const char* name;
        bool overlay;
        double height;  // 0: hidden
        const char* system;
        double inset;
        double top;  // the web view's y; its height is 844 less this
    };
    const Case cases[] = {
        {"overlay, 20 high, before 11", true, 20, "10.3", 0, 0},
        {"overlay, a call in progress (40), before 11", true, 40, "10.3", 0, 20},
        {"overlay, hidden, before 11", true, 0, "10.3", 0, 0},
        {"overlay, 11, inset 44, bar 44", true, 44, "12.0", 44, 0},
        {"overlay, 11, inset 40, bar 40", true, 40, "12.0", 40, 20},
        {"overlay, 11, inset 20, bar 40", true, 40, "12.0", 20, 20},
        {"overlay, 11, inset 44, bar 20", true, 20, "12.0", 44, 0},
        {"overlay, 11, no inset, hidden", true, 0, "12.0", 0, 0},
        {"overlay, 11, the desktop (no inset, 20 high)", true, 20, "12.0", 0, 0},
        {"below, 20 high, before 11", false, 20, "10.3", 0, 20},
        {"below, 40 high, 11 with inset 44", false, 40, "12.0", 44, 40},
        {"below, hidden", false, 0, "12.0", 0, 0},
    };
    for (const auto& c : cases) {
        fresh();
        plat::Device::current().setPlatformVersion(c.system);
        start();
        auto application = plat::Application::shared();
        application->setViewControllerBasedStatusBarAppearance(false);
        if (c.height == 0)
            application->setStatusBarHidden(true);
        else
            application->setStatusBarHeight(c.height);
        fixture->window().setSafeAreaInsets({c.inset, 0, 0, 0});
        plugin->setStatusBarOverlaysWebView(c.overlay);
        plugin->resizeWebView();

        EXPECT_EQ(webView()->frame(), Rect(0, c.top, 390, 844 - c.top)) << c.name;
        EXPECT_EQ(hostView()->frame(), Rect(0, 0, 390, 844)) << c.name;
        EXPECT_EQ(stripShown(), !c.overlay) << c.name;
        if (!c.overlay) {
            EXPECT_EQ(plugin->statusBarBackgroundView()->frame(), Rect(0, 0, c.height == 0 ? 0 : 390, c.height))
                << c.name;
        }
    }
}

TEST_F(HLNStatusBarTest, WithoutWindowBoundsTheScreenBoundsCountAndTheFrameFollowsAStatusBarChangeLater)
{
    start();
    plat::Screen::main()->setBounds(Rect(0, 0, 320, 480));
    hostView()->removeFromSuperview();  // no window: the screen's bounds
    plugin->setStatusBarOverlaysWebView(false);
    EXPECT_EQ(webView()->frame(), Rect(0, 20, 320, 460));

    // A new status-bar height reaches the strip and the web view 0.1 s later.
    fresh();
    start();
    plugin->setStatusBarOverlaysWebView(false);
    plat::Application::shared()->setStatusBarHeight(40);
    plat::mainQueue().advance(plat::Duration(0.05));
    EXPECT_EQ(webView()->frame(), Rect(0, 20, 390, 824));
    plat::mainQueue().advance(plat::Duration(0.05));
    EXPECT_EQ(webView()->frame(), Rect(0, 40, 390, 804));
    EXPECT_EQ(plugin->statusBarBackgroundView()->frame(), Rect(0, 0, 390, 40));
}

TEST_F(HLNStatusBarTest, HexAndNamedColours)
{
    struct Scan {
        const char* text;
        std::uint32_t value;
    };
    const Scan scans[] = {
        {"FF0000", 0xFF0000}, {"  ff", 0xFF}, {"0x1F", 0x1F}, {"0X1f", 0x1F}, {"0xZ", 0}, {"12g4", 0x12},
        {"", 0}, {"zz", 0}, {"FFFFFFFFF", 0xFFFFFFFF}, {"123456789ABCDEF", 0xFFFFFFFF},
    };
    for (const auto& scan : scans)
        EXPECT_EQ(Color::scanHexInt(scan.text), scan.value) << scan.text;

    struct Action {
        HLNValue argument;
        std::optional<Color> color;  // none: ignored (the previous colour stays)
    };
    const Color previous = Color::fromBytes(1, 2, 3);
    const Action actions[] = {
        {"#FF0000", Color::fromBytes(255, 0, 0)},
        {"#F00", std::nullopt},
        {"FF00000", std::nullopt},
        {"#AA112233", Color::fromBytes(0x11, 0x22, 0x33)},
        {"#0xFF0000", Color::fromBytes(255, 0, 0)},
        {42, Color::fromBytes(0, 0, 0)},
        {"#GGGGGG", Color::fromBytes(0, 0, 0)},
    };
    start(HostViewControllerFixture::preference("StatusBarOverlaysWebView", "false"));
    call("_ready", HLNValue::array(), kEvents);
    ASSERT_TRUE(stripShown());
    for (const auto& action : actions) {
        plugin->_backgroundColorByHexString("#010203");
        call("backgroundColorByHexString", HLNValue::array({action.argument}));
        EXPECT_EQ(plugin->statusBarBackgroundView()->backgroundColor(), action.color.value_or(previous))
            << action.argument.dump();
    }

    // A named colour goes to the strip only: a strip made anew takes the last hex colour.
    plugin->_backgroundColorByHexString("#00FF00");
    call("backgroundColorByName", HLNValue::array({"red"}));
    EXPECT_EQ(plugin->statusBarBackgroundView()->backgroundColor(), Color::fromBytes(255, 0, 0));
    call("backgroundColorByName", HLNValue::array({"Red"}));  // names are exact
    call("backgroundColorByName", HLNValue::array({"noSuch"}));
    EXPECT_EQ(plugin->statusBarBackgroundView()->backgroundColor(), Color::fromBytes(255, 0, 0));
    call("overlaysWebView", HLNValue::array({true}));
    call("overlaysWebView", HLNValue::array({false}));
    EXPECT_EQ(plugin->statusBarBackgroundView()->backgroundColor(), Color::fromBytes(0, 255, 0));
    call("backgroundColorByName", HLNValue::array({7}));  // not a name: black
    EXPECT_EQ(plugin->statusBarBackgroundView()->backgroundColor(), Color::fromBytes(0, 0, 0));
}

TEST_F(HLNStatusBarTest, ThePreferenceColourSkipsTheActionsTestsAndShortValuesGiveBlack)
{
    struct Case {
        const char* value;
        Color color;
    };
    const Case cases[] = {
        {"#F00", Color::fromBytes(0, 0x0F, 0)},
        {"", Color::fromBytes(0, 0, 0)},
        {"#", Color::fromBytes(0, 0, 0)},
        {"x", Color::fromBytes(0, 0, 0)},
        {"#0xFF0000", Color::fromBytes(255, 0, 0)},
        {"#C0FFEE", Color::fromBytes(0xC0, 0xFF, 0xEE)},
    };
    for (const auto& c : cases) {
        fresh();
        start(HostViewControllerFixture::preference("StatusBarBackgroundColor", c.value));
        EXPECT_EQ(plugin->statusBarBackgroundColor(), c.color) << '"' << c.value << '"';
        EXPECT_EQ(plugin->statusBarBackgroundView()->backgroundColor(), c.color) << '"' << c.value << '"';
    }
}

TEST_F(HLNStatusBarTest, EventsFlowFromReadyUntilAReset)
{
    start();
    auto application = plat::Application::shared();
    application->setViewControllerBasedStatusBarAppearance(false);
    application->setStatusBarHidden(true);
    application->setStatusBarHidden(false);
    EXPECT_TRUE(fixture->engine().page().callbacks().empty());  // nothing before _ready

    call("_ready", HLNValue::array(), kEvents);
    ASSERT_EQ(fixture->messagesFor(kEvents), std::vector<HLNValue>({true}));
    const auto& first = fixture->engine().page().callbacks().front();
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.keepCallback, 1);

    application->setStatusBarHidden(true);
    application->setStatusBarHidden(true);  // no change, no event
    application->setStatusBarHidden(false);
    EXPECT_EQ(fixture->messagesFor(kEvents), std::vector<HLNValue>({true, false, true}));

    // A tap on the status bar: the catcher's delegate sends the event, and it never scrolls.
    const plat::Point offset = catcher()->contentOffset();
    EXPECT_EQ(offset, plat::Point(0, 844));
    EXPECT_EQ(catcher()->contentSize(), plat::Size(390, 1688));
    EXPECT_FALSE(application->simulateStatusBarTap());
    EXPECT_EQ(catcher()->contentOffset(), offset);
    EXPECT_EQ(fixture->messagesFor(kEvents).back(), HLNValue({{"type", "tap"}}));

    // A reset closes the stream; the next _ready opens it again.
    plugin->onReset();
    application->setStatusBarHidden(true);
    application->simulateStatusBarTap();
    EXPECT_EQ(fixture->messagesFor(kEvents).size(), 4u);
    call("_ready", HLNValue::array(), "StatusBar2");
    EXPECT_EQ(fixture->messagesFor("StatusBar2"), std::vector<HLNValue>({false}));
}

TEST_F(HLNStatusBarTest, AClickOnTheStripIsATapAndTheWebViewsOwnScrollViewDecides)
{
    struct Case {
        const char* scrollToTop;  // null: absent
        bool webViewScrollsToTop;
        bool tapEvent;
    };
    const Case cases[] = {
        {nullptr, false, true},
        {"false", false, true},
        {"true", true, false},  // two scroll views want the tap: none gets it
    };
    for (const auto& c : cases) {
        fresh();
        start(HostViewControllerFixture::preference("StatusBarOverlaysWebView", "false")
              + (c.scrollToTop ? HostViewControllerFixture::preference("StatusBarDefaultScrollToTop", c.scrollToTop)
                               : ""));
        auto webScrollView = std::dynamic_pointer_cast<plat::ScrollView>(webView()->subviews().front());
        ASSERT_TRUE(webScrollView);
        EXPECT_EQ(webScrollView->scrollsToTop(), c.webViewScrollsToTop);
        call("_ready", HLNValue::array(), kEvents);
        ASSERT_TRUE(stripShown());
        auto tap = std::dynamic_pointer_cast<plat::TapGestureRecognizer>(
            plugin->statusBarBackgroundView()->gestureRecognizers().at(0));
        ASSERT_TRUE(tap);
        tap->simulateTap();
        const auto messages = fixture->messagesFor(kEvents);
        EXPECT_EQ(messages.back() == HLNValue({{"type", "tap"}}), c.tapEvent) << (c.scrollToTop ? c.scrollToTop : "-");
    }
}

TEST_F(HLNStatusBarTest, StyleHideAndShowGoToTheHostOrTheApplication)
{
    for (const bool viewControllerBased : {true, false}) {
        fresh();
        start("", viewControllerBased ? "" : "<key>UIViewControllerBasedStatusBarAppearance</key><false/>");
        auto application = plat::Application::shared();
        application->setViewControllerBasedStatusBarAppearance(viewControllerBased);
        auto& host = fixture->host();
        const std::string label = viewControllerBased ? "view-controller based" : "application";
        EXPECT_EQ(plugin->uiviewControllerBasedStatusBarAppearance(), viewControllerBased) << label;

        struct Style {
            const char* action;
            plat::StatusBarStyle style;
        };
        const Style styles[] = {
            {"styleLightContent", plat::StatusBarStyle::LightContent},
            {"styleDefault", plat::StatusBarStyle::Default},
            {"styleBlackTranslucent", plat::StatusBarStyle::LightContent},
            {"styleDefault", plat::StatusBarStyle::Default},
            {"styleBlackOpaque", plat::StatusBarStyle::LightContent},
        };
        for (const auto& style : styles) {
            call(style.action);
            EXPECT_EQ(application->statusBarStyle(), style.style) << label << " " << style.action;
            if (viewControllerBased) {
                EXPECT_EQ(host.sb_statusBarStyle(), style.style) << label << " " << style.action;
            }
        }
        plugin->setStatusBarStyle("DEFAULT");
        EXPECT_EQ(application->statusBarStyle(), plat::StatusBarStyle::Default) << label;
        plugin->setStatusBarStyle("blackopaque");
        plugin->setStatusBarStyle("purple");  // unknown: unchanged
        EXPECT_EQ(application->statusBarStyle(), plat::StatusBarStyle::LightContent) << label;
        if (!viewControllerBased) {
            EXPECT_FALSE(host.sb_statusBarStyle()) << label;
        }

        call("overlaysWebView", HLNValue::array({"no"}));  // not a number: overlay on
        EXPECT_TRUE(plugin->statusBarOverlaysWebView()) << label;
        call("overlaysWebView", HLNValue::array({0}));
        EXPECT_TRUE(stripShown()) << label;
        EXPECT_EQ(webView()->frame(), Rect(0, 20, 390, 824)) << label;

        call("hide");
        EXPECT_TRUE(application->isStatusBarHidden()) << label;
        EXPECT_EQ(host.sb_hideStatusBar(), viewControllerBased ? std::optional<bool>(true) : std::nullopt) << label;
        EXPECT_FALSE(stripShown()) << label;
        EXPECT_TRUE(plugin->statusBarBackgroundView()->isHidden()) << label;
        EXPECT_EQ(webView()->frame(), Rect(0, 0, 390, 844)) << label;

        // Hidden already: only the plugin's record changes.
        plugin->setStatusBarVisible(true);
        call("hide");
        EXPECT_FALSE(plugin->statusBarVisible()) << label;
        EXPECT_TRUE(application->isStatusBarHidden()) << label;

        call("show");
        EXPECT_TRUE(plugin->statusBarVisible()) << label;
        EXPECT_FALSE(application->isStatusBarHidden()) << label;
        EXPECT_TRUE(stripShown()) << label;
        EXPECT_FALSE(plugin->statusBarBackgroundView()->isHidden()) << label;
        EXPECT_EQ(webView()->frame(), Rect(0, 20, 390, 824)) << label;

        call("overlaysWebView", HLNValue::array({true}));
        EXPECT_FALSE(stripShown()) << label;
        EXPECT_EQ(webView()->frame(), Rect(0, 0, 390, 844)) << label;
    }
}

TEST_F(HLNStatusBarTest, TheLaunchReadsTheAppearanceKeyAndAHostAppearanceLeavesTheFlagAloneWhenItIsNo)
{
    for (const bool declared : {true, false}) {
        fresh();
        start("", declared ? "" : "<key>UIViewControllerBasedStatusBarAppearance</key><false/>");
        auto application = plat::Application::shared();
        EXPECT_TRUE(application->viewControllerBasedStatusBarAppearance());  // not launched yet
        application->setDelegate(std::make_shared<plat::ApplicationDelegate>());
        application->finishLaunching();
        EXPECT_EQ(application->viewControllerBasedStatusBarAppearance(), declared);

        application->setStatusBarHidden(true);
        application->updateStatusBarAppearance();  // the host prefers it shown
        EXPECT_EQ(application->isStatusBarHidden(), !declared) << declared;
    }
}

TEST(HLNStatusBarOnAnotherHostTest, WithoutAHostViewControllerTheActionsChangeNoViewsAndEventsStillFlow)
{
    auto host = hln::test::FakeHost::create();
    host->factories().registerClass<HLNStatusBar>(HLNStatusBar::kClassName);
    host->mapService("StatusBar", HLNStatusBar::kClassName);
    auto plugin = std::dynamic_pointer_cast<HLNStatusBar>(host->getCommandInstance("StatusBar"));
    ASSERT_TRUE(plugin);
    EXPECT_FALSE(plugin->hostViewController());
    for (const char* action : {"overlaysWebView", "styleLightContent", "backgroundColorByName", "hide", "show"})
        host->queue().execute(HLNInvokedUrlCommand(HLNValue::array({false}), std::nullopt, "StatusBar", action));
    host->queue().execute(HLNInvokedUrlCommand(HLNValue::array(), "StatusBar9", "StatusBar", "_ready"));
    plat::mainQueue().runUntilIdle();
    ASSERT_EQ(host->page().callbacks().size(), 1u);
    EXPECT_EQ(host->page().callbacks().front().message, HLNValue(true));
}

}  // namespace
