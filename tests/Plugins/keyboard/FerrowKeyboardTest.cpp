/*
 * Tests the keyboard plugin on a host fixture. It covers keyboard show and hide reaching the page
 * as a visibility flag and window events, the accessory-bar and scroll switches with the argument
 * values they accept, close and show, and, on a real engine, the scroll switch setting the web
 * view's scroll preference. The fixture class loads the plugin in SetUp and sends actions under
 * callback id Keyboard1 through call(). newPageCalls() drains the main queue and returns only the
 * page calls made since its last call, keeping its place in m_seen. Several tests end by checking
 * that the action sent no callback message.
 */
#include "Plugins/keyboard/FerrowKeyboard.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Plugins/wkwebview-engine/HLNWKWebViewEngine.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ScrollView.h"
#include "platform/web/FakeWebView.h"
#include "platform/web/WebView.h"
#include "tests/support/FakeHost.h"
#include "tests/support/HostViewControllerFixture.h"
#include "tests/support/PlatformFixture.h"

namespace {

using hln::test::HostViewControllerFixture;
using PageCall = hln::test::FakePage::PageCall;
using plat::Point;
using plat::Rect;

class FerrowKeyboardTest : public ::testing::Test {
protected:
    // The host with the plugin loaded at start.
    void SetUp() override
    {
        fixture.factories().registerClass<FerrowKeyboard>(FerrowKeyboard::kClassName);
        fixture.writeConfig(HostViewControllerFixture::feature("Keyboard", FerrowKeyboard::kClassName, true));
        fixture.start();
        plugin = fixture.plugin<FerrowKeyboard>("Keyboard");
        // A fatal assertion in SetUp makes gtest skip the test body, so no test runs with a null
        // plugin.
        ASSERT_TRUE(plugin);
    }

    // An empty argument array is how these tests send no argument at all.
    void call(const std::string& action, HLNValue arguments = HLNValue::array())
    {
        fixture.call("Keyboard", action, std::move(arguments), "Keyboard1");
    }

    // What the plugin's scripts did in the page since the last look; they did nothing else.
    std::vector<PageCall> newPageCalls()
    {
        // Work the plugin queued on the main queue runs first, so its page calls are in place
        // before they are read.
        plat::mainQueue().runUntilIdle();
        const auto& page = fixture.engine().page();
        // Any script outside the tracked page calls fails the test. The streamed text, which calls
        // front(), is only evaluated when the expectation fails, so front() is never called on an
        // empty list.
        EXPECT_TRUE(page.otherScripts().empty()) << page.otherScripts().front();
        const auto& all = page.pageCalls();
        // Only the calls from m_seen onward are returned, and then m_seen moves to the end. For
        // example, with 3 calls seen and 6 present, entries 3 to 5 come back and m_seen becomes 6;
        // a second look with no new activity returns an empty vector.
        std::vector<PageCall> fresh(all.begin() + static_cast<std::ptrdiff_t>(m_seen), all.end());
        m_seen = all.size();
        return fresh;
    }

    std::shared_ptr<plat::ScrollView> scrollView()
    {
        // The scroll view is taken to be the web view's first subview; the cast gives null if that
        // subview is not a ScrollView.
        return std::dynamic_pointer_cast<plat::ScrollView>(fixture.host().webView()->subviews().front());
    }

    HostViewControllerFixture fixture;
    std::shared_ptr<FerrowKeyboard> plugin;
    // Starts at 0, so the first look returns every page call made since start.
    std::size_t m_seen = 0;
};

TEST_F(FerrowKeyboardTest, KeyboardShowAndHideReachThePageAsWindowEventsWithTheHeightInTheHostView)
{
    struct Case {
        const char* name;
        Rect endFrame;  // window coordinates
        double height;
    };
    const Case cases[] = {
        {"a phone keyboard", Rect(0, 628, 390, 216), 216},
        {"a fraction", Rect(0, 627.5, 390, 216.5), 216.5},
        {"the desktop's (focus of an editable element)", plat::Keyboard::desktopFrame(), 0},
    };
    // The host view stands 20 points down in the window: the frame is converted.
    fixture.host().view()->setFrame(Rect(0, 20, 390, 824));
    // Each case shows and then hides, so every show starts from a hidden keyboard and every hide
    // has a shown keyboard to hide.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With the host view at y 20 and height 824, its bottom is at 844. The first frame runs
        // from 628 to 844, so it covers 216 points of the host view; the second gives 216.5. The
        // desktop frame is expected to give 0.
        plat::Keyboard::shared()->simulateShow(c.endFrame);
        const HLNValue height = {{"keyboardHeight", c.height}};
        // A show gives three page calls in this order: the visibility flag set to true, then the
        // keyboardshow and showkeyboard window events, both carrying the same height object.
        EXPECT_EQ(newPageCalls(), (std::vector<PageCall>{{"hollin.plugins.Keyboard.isVisible", {true}, true},
                                                         {"hollin.fireWindowEvent", {"native.keyboardshow", height}},
                                                         {"hollin.fireWindowEvent", {"native.showkeyboard", height}}}));
        plat::Keyboard::shared()->simulateHide();
        // A hide sets the flag to false and fires the two hide events without any height argument.
        EXPECT_EQ(newPageCalls(), (std::vector<PageCall>{{"hollin.plugins.Keyboard.isVisible", {false}, true},
                                                         {"hollin.fireWindowEvent", {"native.keyboardhide"}},
                                                         {"hollin.fireWindowEvent", {"native.hidekeyboard"}}}));
    }
    // A hidden keyboard hides no more.
    plat::Keyboard::shared()->simulateHide();
    // A second hide with no show in between reaches the page with nothing.
    EXPECT_TRUE(newPageCalls().empty());
}

TEST_F(FerrowKeyboardTest, TheAccessoryBarIsHiddenFromStartAndFollowsTheSwitch)
{
    // The bar starts hidden, and the web view's class-wide flag already matches the plugin.
    EXPECT_TRUE(plugin->hideKeyboardAccessoryBar());
    EXPECT_TRUE(plat::WebView::inputAccessoryViewHidden());
    struct Step {
        HLNValue arguments;
        bool hidden;
    };
    // Each expectation depends on the step before it. The empty and null steps follow a false
    // value and leave false. The string YES and the number 2 read as hidden; 0 and the string
    // false read as shown.
    const Step steps[] = {
        {HLNValue::array({false}), false},
        {HLNValue::array({false}), false},  // the same value again
        {HLNValue::array(), false},          // nothing: no change
        {HLNValue::array({nullptr}), false},
        {HLNValue::array({"YES"}), true},
        {HLNValue::array({0}), false},
        {HLNValue::array({2}), true},
        {HLNValue::array({"false"}), false},
        {HLNValue::array({true}), true},
    };
    for (const auto& s : steps) {
        call("hideKeyboardAccessoryBar", s.arguments);
        // Both the plugin's getter and the web view flag are checked after every call; dump()
        // names the failing step.
        EXPECT_EQ(plugin->hideKeyboardAccessoryBar(), s.hidden) << s.arguments.dump();
        EXPECT_EQ(plat::WebView::inputAccessoryViewHidden(), s.hidden) << s.arguments.dump();
    }
    EXPECT_TRUE(fixture.messagesFor("Keyboard1").empty());
}

TEST_F(FerrowKeyboardTest, DisableScrollFreezesTheWebViewAtTheTopLeftUntilSwitchedBack)
{
    auto scroll = scrollView();
    // The offset is moved off the origin first, so that the freeze's reset to 0,0 can be seen.
    scroll->setContentOffset(Point{0, 120});
    // Disabling turns scrolling off and makes the plugin the scroll view's delegate. From then on
    // any new offset is reset to 0,0, as the two offset checks show.
    call("disableScroll", HLNValue::array({true}));
    EXPECT_TRUE(plugin->disableScroll());
    EXPECT_FALSE(scroll->isScrollEnabled());
    EXPECT_EQ(scroll->delegate(), plugin);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
    scroll->setContentOffset(Point{10, 300});  // a scroll while frozen snaps back
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));

    // Neither an empty argument list nor a null argument turns the freeze off.
    for (const HLNValue& nothing : {HLNValue::array(), HLNValue::array({nullptr})}) {
        call("disableScroll", nothing);
        EXPECT_FALSE(scroll->isScrollEnabled()) << nothing.dump();
    }

    // The string no ends the freeze: scrolling comes back, the delegate is cleared and offsets
    // hold again.
    call("disableScroll", HLNValue::array({"no"}));
    EXPECT_FALSE(plugin->disableScroll());
    EXPECT_TRUE(scroll->isScrollEnabled());
    EXPECT_EQ(scroll->delegate(), nullptr);
    scroll->setContentOffset(Point{0, 50});
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 50}));
    EXPECT_TRUE(fixture.messagesFor("Keyboard1").empty());
}

TEST_F(FerrowKeyboardTest, CloseBlursTheFocusedElementAndShowOnlyLogs)
{
    plat::LogCapture log;
    // close runs a script through the engine. The && makes it do nothing when no element has
    // focus.
    call("close");
    const auto& scripts = fixture.engine().scripts();
    ASSERT_FALSE(scripts.empty());
    EXPECT_EQ(scripts.back(), "document.activeElement && document.activeElement.blur()");
    // show adds no script: the count stays where close left it, and only a log line is written.
    const std::size_t before = scripts.size();
    call("show");
    EXPECT_TRUE(log.contains("Showing keyboard not supported in iOS due to platform limitations."));
    EXPECT_EQ(fixture.engine().scripts().size(), before);
    EXPECT_TRUE(fixture.messagesFor("Keyboard1").empty());
}

TEST(FerrowKeyboardOnTheEngineTest, DisableScrollIsTheEnginesScrollSwitch)
{
    // The loopback engine's own web view, scrolling on by its "ScrollEnabled" preference.
    const std::string bundle = hln::test::makeTempDir();
    std::filesystem::create_directories(bundle + "/www");
    auto host = hln::test::FakeHost::create();
    host->bundleValue = std::make_shared<plat::Bundle>(bundle);
    // The setting key is lower case; with true, the engine's web view starts with scrolling on,
    // which the assertion below checks.
    host->settingsValue = {{"scrollenabled", "true"}};
    auto engine = HLNWKWebViewEngine::initWithFrame({{0, 0}, {320, 480}}, 0);
    ASSERT_TRUE(engine);
    // The engine is both the host's engine and a plugin registered under its own class name.
    host->engineOverride = engine;
    host->registerPluginWithClassName(engine, HLNWKWebViewEngine::kClassName);
    // The cast to the fake web view gives access to its preferences and the scripts it evaluated.
    auto view = std::dynamic_pointer_cast<plat::FakeWebView>(engine->wkWebView());
    ASSERT_TRUE(view && view->preferences().scrollEnabled);
    host->factories().registerClass<FerrowKeyboard>(FerrowKeyboard::kClassName);
    host->mapService("Keyboard", FerrowKeyboard::kClassName);
    // Each switch goes through the host's command queue as an invoked command with no callback id.
    // The main queue is then drained so the effects are in place before the checks.
    auto disableScroll = [&](bool disable) {
        host->queue().execute(HLNInvokedUrlCommand(HLNValue::array({disable}), std::nullopt, "Keyboard", "disableScroll"));
        plat::mainQueue().runUntilIdle();
    };

    // Disabling turns the web view's scrollEnabled preference off and scrolls the page to the top
    // by script; enabling turns the preference back on.
    disableScroll(true);
    EXPECT_FALSE(view->preferences().scrollEnabled);
    ASSERT_FALSE(view->evaluatedScripts().empty());
    EXPECT_EQ(view->evaluatedScripts().back(), "window.scrollTo(0,0)");  // the page goes to the top
    disableScroll(false);
    EXPECT_TRUE(view->preferences().scrollEnabled);
}

}  // namespace
