/*
 * Checks the gesture-handler plugin through a fake host. Each test sets preferences on the host,
 * builds views under the engine's web view, asks the host for the plugin by service name, and then
 * inspects the long-press recognizer the plugin exposes through lpgr(). The views are built before
 * the plugin is created, because the expectations require the recognizer to sit on a view that
 * already existed at creation. The cases cover three things: which preference values create a
 * recognizer and with what press duration, what happens when no content view can be found, and
 * which recognizer states produce a log line.
 */
#include "HollinLib/Plugins/HLNGestureHandler/HLNGestureHandler.h"

#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/ui/ScrollView.h"
#include "tests/support/FakeHost.h"

namespace {

using hln::test::FakeHost;

// Holds the web view, the view the recognizer is expected to land on, and every view of the tree,
// so recognizerCount can sum over all of them.
struct WebViewTree {
    std::shared_ptr<plat::View> webView;
    std::shared_ptr<plat::View> contentView;
    std::vector<std::shared_ptr<plat::View>> all;
};

// The shape the engines report: web view -> [a plain view, scroll view -> [content, other]].
WebViewTree buildTree(const std::shared_ptr<plat::View>& webView)
{
    // contentView is created up front so the scroll view can take it as its first subview; `all`
    // is filled only once the whole tree exists.
    WebViewTree tree { webView, std::make_shared<plat::View>(), {} };
    auto plain = std::make_shared<plat::View>();
    auto plainChild = std::make_shared<plat::View>();
    plain->addSubview(plainChild);
    auto scroll = std::make_shared<plat::ScrollView>();
    auto other = std::make_shared<plat::View>();
    // The content view goes in before `other`, so it is the scroll view's first subview. The plain
    // view, which has a child of its own, comes ahead of the scroll view under the web view.
    scroll->addSubview(tree.contentView);
    scroll->addSubview(other);
    webView->addSubview(plain);
    webView->addSubview(scroll);
    tree.all = { webView, plain, plainChild, scroll, tree.contentView, other };
    return tree;
}

// Registers the class under its own name, maps the service name to it, and fetches the instance.
// The dynamic cast yields null if the host hands back anything else, and callers assert against
// that.
std::shared_ptr<HLNGestureHandler> createPlugin(FakeHost& host)
{
    host.factories().registerClass<HLNGestureHandler>("HLNGestureHandler");
    host.mapService("GestureHandler", "HLNGestureHandler");
    return std::dynamic_pointer_cast<HLNGestureHandler>(host.getCommandInstance("GestureHandler"));
}

// Sums recognizers over every view, so a test can tell that exactly one was attached anywhere in
// the tree, not merely that the expected view holds one.
std::size_t recognizerCount(const std::vector<std::shared_ptr<plat::View>>& views)
{
    std::size_t count = 0;
    for (const auto& view : views)
        count += view->gestureRecognizers().size();
    return count;
}

TEST(HLNGestureHandlerTest, PreferencesChooseTheRecognizer)
{
    // nullopt in either preference leaves that key unset in the settings; duration is the expected
    // minimum press duration.
    struct Case {
        std::optional<std::string> suppress;
        std::optional<std::string> suppress3D;
        std::optional<double> duration;  // none: no recogniser
    };
    // Per this table, only a long-press value of "true" or "YES" creates a recognizer. The
    // 3D-touch value then picks 0.05 seconds when it is "true" or "1", and 0.45 when it is "false"
    // or missing. A 3D-touch value on its own creates nothing.
    const Case cases[] = {
        { std::nullopt, std::nullopt, std::nullopt },
        { std::nullopt, "true", std::nullopt },
        { "false", std::nullopt, std::nullopt },
        { "false", "true", std::nullopt },
        { "true", std::nullopt, 0.45 },
        { "true", "false", 0.45 },
        { "true", "true", 0.05 },
        { "YES", "1", 0.05 },
    };
    for (const auto& c : cases) {
        const std::string label = c.suppress.value_or("(missing)") + " / " + c.suppress3D.value_or("(missing)");
        // A fresh host per case keeps settings and views from one case out of the next.
        auto host = FakeHost::create();
        if (c.suppress)
            host->settingsValue["suppresseslongpressgesture"] = *c.suppress;
        if (c.suppress3D)
            host->settingsValue["suppresses3dtouchgesture"] = *c.suppress3D;
        auto tree = buildTree(host->engine().engineWebView());
        auto plugin = createPlugin(*host);
        ASSERT_TRUE(plugin) << label;
        if (!c.duration) {
            EXPECT_FALSE(plugin->lpgr()) << label;
            EXPECT_EQ(recognizerCount(tree.all), 0u) << label;
            continue;
        }
        ASSERT_TRUE(plugin->lpgr()) << label;
        // EXPECT_FLOAT_EQ tolerates rounding in the stored duration. The allowable movement of 100
        // is expected in every case that has a recognizer.
        EXPECT_FLOAT_EQ(plugin->lpgr()->minimumPressDuration(), *c.duration) << label;
        EXPECT_EQ(plugin->lpgr()->allowableMovement(), 100.0) << label;
        EXPECT_EQ(plugin->lpgr()->view(), tree.contentView) << label;
        EXPECT_EQ(recognizerCount(tree.all), 1u) << label;
    }
}

TEST(HLNGestureHandlerTest, AttachesNothingWithoutAContentView)
{
    // build shapes the web view's subviews; logged says whether the missing-subviews message is
    // expected.
    struct Case {
        const char* name;
        std::function<void(plat::View&)> build;
        bool logged;
    };
    // The message is expected only when the web view has no subviews at all. The third case
    // expects no attachment, even though a later scroll view does hold a child.
    const Case cases[] = {
        { "no subviews", [](plat::View&) {}, true },
        { "no scroll view", [](plat::View& web) { web.addSubview(std::make_shared<plat::View>()); }, false },
        { "an empty scroll view",
          [](plat::View& web) {
              web.addSubview(std::make_shared<plat::ScrollView>());
              auto second = std::make_shared<plat::ScrollView>();
              second->addSubview(std::make_shared<plat::View>());
              web.addSubview(second);
          },
          false },
    };
    for (const auto& c : cases) {
        auto host = FakeHost::create();
        // Suppression is on, so a recognizer always exists and only the view it sits on is in
        // question.
        host->settingsValue["suppresseslongpressgesture"] = "true";
        auto webView = host->engine().engineWebView();
        c.build(*webView);
        // Capture starts after the tree is built, so only messages from creating the plugin are
        // counted.
        plat::LogCapture capture;
        auto plugin = createPlugin(*host);
        ASSERT_TRUE(plugin && plugin->lpgr()) << c.name;
        EXPECT_FALSE(plugin->lpgr()->view()) << c.name;
        EXPECT_EQ(capture.count("No webview subviews found, not applying the longpress fix."), c.logged ? 1u : 0u)
            << c.name;
    }
}

TEST(HLNGestureHandlerTest, OnlyTheBeganStateIsLogged)
{
    auto host = FakeHost::create();
    host->settingsValue["suppresseslongpressgesture"] = "true";
    buildTree(host->engine().engineWebView());
    auto plugin = createPlugin(*host);
    ASSERT_TRUE(plugin && plugin->lpgr());

    // Capture starts after creation, so only messages caused by the simulated states are seen.
    plat::LogCapture capture;
    using State = plat::GestureRecognizer::State;
    // Two Began states among five give exactly two lines; Changed, Ended and Cancelled are
    // expected to log nothing.
    for (State state : { State::Began, State::Changed, State::Ended, State::Began, State::Cancelled })
        plugin->lpgr()->simulate(state);
    EXPECT_EQ(capture.lines(), std::vector<std::string>(2, "Ignoring a longpress in order to suppress the magnifying glass."));

    // A recogniser the plugin did not make is not its own.
    plat::LongPressGestureRecognizer stranger;
    capture.clear();
    // Called directly with a recognizer other than lpgr(), the handler is expected to stay silent.
    plugin->handleLongPressGestures(stranger);
    EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
