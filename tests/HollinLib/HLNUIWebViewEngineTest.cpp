// The UIWebView engine on the headless web view, in its synchronous and asynchronous
// flavours: the "hlb" bridge road, the navigation policy, settings, page events, the
// user-agent lock, the error page and the start-page time-out.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HollinLib/HLNNotifications.h"
#include "HollinLib/HLNUIWebViewDelegate.h"
#include "HollinLib/HLNCommandQueue.h"
#include "HollinLib/HLNUIWebViewEngine/HLNUIWebViewEngine.h"
#include "HollinLib/HLNUIWebViewEngine/HLNUIWebViewNavigationDelegate.h"
#include "HollinLib/HLNUserAgentUtil.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/web/FakeWebView.h"
#include "tests/support/EchoPlugin.h"
#include "tests/support/FakeHost.h"
#include "tests/support/PlatformFixture.h"

using namespace hln::test;
using plat::FakeWebView;
using plat::NavigationPolicy;
using plat::NavigationType;

namespace {

// A plugin that answers the navigation hook from a fixed answer and records the URLs.
class NavigationHookPlugin : public HLNPlugin {
public:
    // The answer is fixed at construction and returned unchanged for every request. The policy
    // table shows that a hook answering std::nullopt ends the same way as having no hook at all.
    NavigationHookPlugin(std::string name, std::optional<bool> answer) : m_name(std::move(name)), m_answer(answer) {}
    std::string className() const override { return m_name; }
    std::optional<bool> shouldOverrideLoadWithRequest(const plat::UrlRequest& request, int type) override
    {
        asked.push_back(request.url().absoluteString() + " " + std::to_string(type));
        return m_answer;
    }
    // There is one entry per question, in order, so its size is how many times the engine
    // consulted this hook.
    std::vector<std::string> asked;

private:
    std::string m_name;
    std::optional<bool> m_answer;
};

// Parameterised on the view's evaluation mode, so every test runs once with synchronous and once
// with asynchronous script evaluation, named "Sync" and "Async" by the instantiation below.
class HLNUIWebViewEngineTest : public ::testing::TestWithParam<FakeWebView::EvaluationMode> {
protected:
    // The tests call SetUp() again inside their loops to get a fresh host, engine and view for
    // each row. The user-agent state is reset first, so each row starts without a held lock.
    void SetUp() override
    {
        HLNUserAgentUtil::resetForTesting();
        host = FakeHost::createWithEngine(HLNUIWebViewEngine::kClassName, [](HLNPluginFactoryRegistry& registry) {
            registry.registerEngineFactory(HLNUIWebViewEngine::kClassName, HLNUIWebViewEngine::initWithFrame);
        });
        // ASSERT_TRUE only leaves SetUp; gtest then skips the test body after the fatal failure.
        engine = std::dynamic_pointer_cast<HLNUIWebViewEngine>(host->webViewEngine());
        ASSERT_TRUE(engine);
        view = std::dynamic_pointer_cast<FakeWebView>(engine->webView());
        ASSERT_TRUE(view);
        view->setEvaluationMode(GetParam());
        // Every script the engine evaluates is answered by `page`. Its queued batches and received
        // callbacks therefore show exactly what the engine fetched and sent back.
        view->setScriptResponder([this](const std::string& script) { return plat::JavaScriptResult {page.evaluate(script), std::nullopt}; });
    }

    bool synchronous() const { return GetParam() == FakeWebView::EvaluationMode::Synchronous; }

    // The third field is the new-window flag; false here, so the navigation targets this view.
    // Returns the policy the engine decided.
    NavigationPolicy navigate(const std::string& url, NavigationType type = NavigationType::LinkClicked)
    {
        return view->simulateNavigation({url, type, false});
    }

    std::shared_ptr<EchoPlugin> echo() { return std::dynamic_pointer_cast<EchoPlugin>(host->getCommandInstance("Echo")); }

    // Hooks are asked in the order they are registered, which the PolicyRow answers rely on.
    std::shared_ptr<NavigationHookPlugin> addHook(const std::string& name, std::optional<bool> answer)
    {
        auto plugin = std::make_shared<NavigationHookPlugin>(name, answer);
        host->registerPluginWithClassName(plugin, name);
        return plugin;
    }

    std::shared_ptr<FakeHost> host;
    std::shared_ptr<HLNUIWebViewEngine> engine;
    std::shared_ptr<FakeWebView> view;
    FakePage page;
};

INSTANTIATE_TEST_SUITE_P(Flavours, HLNUIWebViewEngineTest,
                         ::testing::Values(FakeWebView::EvaluationMode::Synchronous, FakeWebView::EvaluationMode::Asynchronous),
                         [](const auto& info) {
                             return info.param == FakeWebView::EvaluationMode::Synchronous ? "Sync" : "Async";
                         });

// Two queued calls are fetched when the page navigates to "hlb". A synchronous view delivers both
// callbacks inside the policy decision; an asynchronous one only once the main queue runs.
TEST_P(HLNUIWebViewEngineTest, BridgeSchemeFetchesAndRunsTheQueuedCallsAndIsRefused)
{
    view->simulateLoadStarted("file:///app/www/index.html");  // the application's page (file origin)
    view->simulateLoadCommitted();
    page.queueBatch(R"([["Echo1","Echo","echo",["hi"]],["Echo2","Echo","echo",[42]]])");
    EXPECT_EQ(navigate("hlb://ready"), NavigationPolicy::Cancel);
    if (synchronous()) {
        ASSERT_EQ(page.callbacks().size(), 2u);  // within the decision
    } else {
        EXPECT_TRUE(page.callbacks().empty());   // never inside the decision
        plat::mainQueue().runUntilIdle();
        ASSERT_EQ(page.callbacks().size(), 2u);
    }
    EXPECT_EQ(page.callbacks()[0].callbackId, "Echo1");
    EXPECT_EQ(page.callbacks()[0].message, "hi");
    EXPECT_EQ(page.callbacks()[1].message, 42);
    // The bridge navigation never turns into a load, and the queued batch is fully consumed.
    EXPECT_TRUE(view->loads().empty());
    EXPECT_EQ(page.queuedBatches(), 0u);
}

// On a synchronous view the completion runs before evaluateJavaScript returns; on an asynchronous
// one only after the main queue drains.
TEST_P(HLNUIWebViewEngineTest, EvaluationCompletesWithTheResultAndNoError)
{
    view->setScriptResponder([](const std::string&) { return plat::JavaScriptResult {"done", std::nullopt}; });
    std::optional<HLNValue> result;
    // The error starts out non-empty, so the final check proves the completion wrote std::nullopt
    // into it.
    std::optional<std::string> error = "unset";
    engine->evaluateJavaScript("1+1", [&](const HLNValue& value, const std::optional<std::string>& e) {
        result = value;
        error = e;
    });
    EXPECT_EQ(result.has_value(), synchronous());
    plat::mainQueue().runUntilIdle();
    EXPECT_EQ(result, HLNValue("done"));
    EXPECT_EQ(error, std::nullopt);
}

// An answer holding queued calls means the page just sent its bridge frame to "hlb": on an
// asynchronous view later evaluations wait for that navigation's policy question (and
// go on a later pass, not within it), or for the grace period.
TEST_P(HLNUIWebViewEngineTest, AfterAnAnswerWithQueuedCallsEvaluationsWaitForTheSignal)
{
    std::vector<std::string> sent;
    view->setScriptResponder([&](const std::string& script) {
        sent.push_back(script);
        // The fetch script gets an empty answer, and every other script gets a "queued" marker.
        // Each evaluation therefore looks like one that sent a bridge frame.
        return plat::JavaScriptResult {script == HLNCommandQueue::kFetchScript ? "" : "[\"queued\"]", std::nullopt};
    });
    auto ignore = [](const HLNValue&, const std::optional<std::string>&) {};
    const std::vector<std::string> firstOnly {"first()"};
    const std::vector<std::string> both {"first()", "second()"};
    // Only the first two sends are compared, because the fetch script may follow them once the
    // wait ends.
    auto sentFirstTwo = [&] { return std::vector<std::string>(sent.begin(), sent.begin() + std::min<std::size_t>(2, sent.size())); };

    // Tries both ways a wait can end: an "hlb" navigation, or the grace period running out.
    for (bool signalComes : {true, false}) {
        SCOPED_TRACE(signalComes ? "signal" : "grace period");
        sent.clear();
        engine->evaluateJavaScript("first()", ignore);
        plat::mainQueue().runUntilIdle();
        engine->evaluateJavaScript("second()", ignore);
        plat::mainQueue().runUntilIdle();
        if (synchronous()) {
            EXPECT_EQ(sent, both);  // nothing to wait for
            // Returning here ends the whole test on a synchronous view, because there is no wait
            // to exercise.
            return;
        }
        EXPECT_EQ(sent, firstOnly);
        if (signalComes) {
            EXPECT_EQ(navigate("hlb://ready/1"), NavigationPolicy::Cancel);
            EXPECT_EQ(sent, firstOnly);  // not within the decision
            // A single pass is enough: the held "second()" goes out on the very next pass after
            // the decision.
            plat::mainQueue().runOnePass();
            EXPECT_EQ(sentFirstTwo(), both);  // then the fetch
        } else {
            // The grace period is 20 ms. At 19 ms "second()" is still held, and one more
            // millisecond releases it.
            plat::mainQueue().advance(std::chrono::milliseconds(19));
            EXPECT_EQ(sent, firstOnly);
            plat::mainQueue().advance(std::chrono::milliseconds(1));
            EXPECT_EQ(sentFirstTwo(), both);
        }
        // "second()" answered with queued calls as well: wait for the next signal.
        EXPECT_EQ(navigate("hlb://ready/2"), NavigationPolicy::Cancel);
        plat::mainQueue().runUntilIdle();
    }
}

// One navigation case. openURLPosted says whether HLNPluginHandleOpenURLNotification fires, and
// askedCounts gives, per hook, how often it was consulted.
struct PolicyRow {
    const char* url;
    std::vector<std::optional<bool>> hooks;  // one plugin per answer, asked in this order
    NavigationPolicy policy;
    bool openURLPosted;
    std::vector<std::size_t> askedCounts;
};

TEST_P(HLNUIWebViewEngineTest, NavigationPolicyTable)
{
    // Reading the rows: with no hook, a file page is allowed and an http page is cancelled and
    // posted for opening. A nullopt answer changes nothing. A first hook answering false stops the
    // search, so the second is never asked. A true answer allows the page while every later hook
    // is still asked once.
    const PolicyRow rows[] = {
        {"file:///app/www/page.html", {}, NavigationPolicy::Allow, false, {}},
        {"http://example.org/", {}, NavigationPolicy::Cancel, true, {}},
        {"http://example.org/", {std::nullopt}, NavigationPolicy::Cancel, true, {1}},
        {"http://example.org/", {true}, NavigationPolicy::Allow, false, {1}},
        {"file:///app/www/page.html", {false, true}, NavigationPolicy::Cancel, false, {1, 0}},
        {"http://example.org/", {true, std::nullopt, true}, NavigationPolicy::Allow, false, {1, 1, 1}},
        {"HLB://ready", {true}, NavigationPolicy::Allow, false, {1}},  // not the bridge scheme
    };
    // The index is shared across rows, so every hook class name in the table is distinct.
    int index = 0;
    for (const PolicyRow& row : rows) {
        SCOPED_TRACE(row.url);
        SetUp();
        std::vector<std::shared_ptr<NavigationHookPlugin>> hooks;
        for (const auto& answer : row.hooks)
            hooks.push_back(addHook("Hook" + std::to_string(index++), answer));
        std::vector<std::string> opened;
        auto token = plat::NotificationCenter::defaultCenter().addObserver(
            HLNPluginHandleOpenURLNotification, nullptr,
            [&](const plat::Notification& n) { opened.push_back(std::any_cast<plat::Url>(n.object).absoluteString()); });
        EXPECT_EQ(navigate(row.url), row.policy);
        EXPECT_EQ(opened.size(), row.openURLPosted ? 1u : 0u);
        for (std::size_t i = 0; i < hooks.size(); ++i)
            EXPECT_EQ(hooks[i]->asked.size(), row.askedCounts[i]) << "hook " << i;
        if (!hooks.empty() && !hooks[0]->asked.empty()) {
            // The hook gets the parsed absolute URL and the navigation type, expected as 0 for
            // LinkClicked.
            EXPECT_EQ(hooks[0]->asked[0], plat::Url::parse(row.url)->absoluteString() + " 0");  // type passed on
        }
        // Even after draining the queue, policy decisions alone deliver no callbacks to the page.
        plat::mainQueue().runUntilIdle();
        EXPECT_TRUE(page.callbacks().empty());
    }
}

TEST_P(HLNUIWebViewEngineTest, TheHostsFallbackTextAndBlankOrSrcdocFramesLoadWhateverThePluginsSay)
{
    // The first pass runs with no plugin; the second with a plugin that refuses everything.
    for (const std::optional<bool> answer : {std::optional<bool>(), std::optional<bool>(false)}) {
        SetUp();
        auto hook = answer ? addHook("Hook", answer) : nullptr;
        std::vector<std::string> opened;
        auto token = plat::NotificationCenter::defaultCenter().addObserver(
            HLNPluginHandleOpenURLNotification, nullptr,
            [&](const plat::Notification& n) { opened.push_back(std::any_cast<plat::Url>(n.object).absoluteString()); });
        // The title tells which URL the HTML was loaded under: "shown" only for about:blank.
        view->setPageResponder([](const std::string& url) -> std::optional<FakeWebView::PageResponse> {
            return FakeWebView::PageResponse {url == "about:blank" ? "shown" : "elsewhere", std::nullopt};
        });
        // A null base URL makes the fallback text load as about:blank. No plugin is asked and no
        // open-URL notification is posted.
        engine->loadHTMLString("<html><body>fallback</body></html>", nullptr);
        plat::mainQueue().runUntilIdle();
        EXPECT_EQ(view->title(), "shown");
        EXPECT_TRUE(opened.empty());
        EXPECT_TRUE(!hook || hook->asked.empty());
        // Blank and srcdoc frames take their origin from their parent: no allow-list is
        // asked; other about: URLs are.
        plat::LogCapture log;
        // Fragment and query suffixes still count as blank or srcdoc frames.
        for (const char* url : {"about:blank", "about:srcdoc", "about:blank#top", "about:srcdoc?x"})
            EXPECT_EQ(navigate(url), NavigationPolicy::Allow) << url;
        EXPECT_TRUE(opened.empty());
        EXPECT_TRUE(!hook || hook->asked.empty());
        EXPECT_TRUE(log.lines().empty());
        // "about:blankety" only shares a prefix, so it takes the normal road. It is asked once
        // when a hook exists, and posted for opening when no hook allows it.
        EXPECT_EQ(navigate("about:blankety"), NavigationPolicy::Cancel);
        EXPECT_EQ(opened.size(), answer ? 0u : 1u);
        // With no hook this line compares 1 with 1, so only the hooked pass really checks
        // anything.
        EXPECT_EQ(hook ? hook->asked.size() : 1u, 1u);
    }
}

// Both new-window requests are cancelled. After the queue drains, only the file page is loaded
// into this same view, and the http page is not.
TEST_P(HLNUIWebViewEngineTest, AllowedNewWindowNavigationLoadsInThisView)
{
    EXPECT_EQ(view->simulateNavigation({"file:///app/www/other.html", NavigationType::LinkClicked, true}),
              NavigationPolicy::Cancel);
    EXPECT_EQ(view->simulateNavigation({"http://example.org/", NavigationType::LinkClicked, true}), NavigationPolicy::Cancel);
    plat::mainQueue().runUntilIdle();
    ASSERT_EQ(view->loads().size(), 1u);
    EXPECT_EQ(view->loads()[0].url, "file:///app/www/other.html");
}

// Keys match regardless of case ("PaginationMode" and "paginationmode"). Values map as
// "TopToBottom" to 2 and "COLUMN" to 1, while an unrecognised value such as "sideways" gives 0.
// String booleans and "12.5" are parsed.
TEST_P(HLNUIWebViewEngineTest, SettingsTable)
{
    struct Row {
        HLNValue settings;
        long paginationMode;
        long breakingMode;
        plat::ScrollDecelerationRate rate;
        bool inlineMedia;
        bool requiresUserAction;
        double gap;
    };
    using Rate = plat::ScrollDecelerationRate;
    // Only "fast" yields Rate::Fast in these rows. An absent speed, and "Fast" in the third row,
    // both end as Normal, and the last row shows that an empty object restores every default.
    const Row rows[] = {
        {HLNValue::object(), 0, 0, Rate::Normal, false, true, 0},
        {{{"PaginationMode", "TopToBottom"}, {"paginationbreakingmode", "COLUMN"}, {"UIWebViewDecelerationSpeed", "fast"}},
         2, 1, Rate::Fast, false, true, 0},
        {{{"paginationmode", "sideways"}, {"UIWebViewDecelerationSpeed", "Fast"}, {"AllowInlineMediaPlayback", "true"},
          {"MediaPlaybackRequiresUserAction", "false"}, {"GapBetweenPages", "12.5"}},
         0, 0, Rate::Normal, true, false, 12.5},
        {HLNValue::object(), 0, 0, Rate::Normal, false, true, 0},  // a later call re-applies the defaults
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.settings.dump());
        // A rate left alone stays as it was: start each row from the platform's fast rate.
        auto preferences = view->preferences();
        // Every row starts from Fast, so a Normal result proves that updateSettings wrote the rate
        // itself.
        preferences.decelerationRate = Rate::Fast;
        view->setPreferences(preferences);
        engine->updateSettings(row.settings);
        const auto& applied = view->preferences();
        EXPECT_EQ(applied.paginationMode, row.paginationMode);
        EXPECT_EQ(applied.paginationBreakingMode, row.breakingMode);
        EXPECT_EQ(applied.decelerationRate, row.rate);
        EXPECT_EQ(applied.allowsInlineMediaPlayback, row.inlineMedia);
        EXPECT_EQ(applied.mediaPlaybackRequiresUserAction, row.requiresUserAction);
        EXPECT_DOUBLE_EQ(applied.gapBetweenPages, row.gap);
    }
    // "YES" for DisallowOverscroll turns bouncing off.
    engine->updateSettings({{"DisallowOverscroll", "YES"}});
    EXPECT_FALSE(view->preferences().bounces);
}

// Loading a page first posts the plugin reset, then the page-did-load notification, each with the
// engine's web view as object. Finishing the load also hides the network indicator.
TEST_P(HLNUIWebViewEngineTest, PageStartResetsPluginsAndFinishReleasesTheLockAndPostsPageDidLoad)
{
    auto plugin = echo();
    HLNUserAgentUtil::acquireLock([this](std::int64_t token) { host->lockToken = token; });
    // The lock is free at this point, so the token is granted before acquireLock returns.
    ASSERT_NE(host->lockToken, 0);
    plat::Application::shared()->setNetworkActivityIndicatorVisible(true);
    std::vector<std::string> posted;
    auto& center = plat::NotificationCenter::defaultCenter();
    auto resetToken = center.addObserver(HLNPluginResetNotification, engine->engineWebView().get(),
                                         [&](const plat::Notification&) { posted.push_back("reset"); });
    auto loadToken = center.addObserver(HLNPageDidLoadNotification, engine->engineWebView().get(),
                                        [&](const plat::Notification&) { posted.push_back("didLoad"); });
    // Every URL gets an empty page, so the load runs all the way to its finish.
    view->setPageResponder([](const std::string&) { return FakeWebView::PageResponse {}; });
    plat::LogCapture logs;

    engine->loadRequest(plat::UrlRequest(*plat::Url::parse("file:///app/www/index.html")));
    plat::mainQueue().runUntilIdle();

    EXPECT_EQ(posted, (std::vector<std::string> {"reset", "didLoad"}));
    EXPECT_EQ(plugin->resets, 1);
    EXPECT_TRUE(logs.contains("Resetting plugins due to page load."));
    EXPECT_TRUE(logs.contains("Finished load of: file:///app/www/index.html"));
    EXPECT_EQ(host->lockToken, 0);  // released: the next request gets the lock at once
    std::int64_t next = 0;
    HLNUserAgentUtil::acquireLock([&](std::int64_t token) { next = token; });
    EXPECT_NE(next, 0);
    EXPECT_FALSE(plat::Application::shared()->isNetworkActivityIndicatorVisible());
}

// loadRequest applies the registered agent at once, without running the queue. The next top-level
// navigation reads the defaults again, so the change to "Hollin/2 (second)" shows up there.
TEST_P(HLNUIWebViewEngineTest, RegisteredUserAgentAppliesToEveryTopLevelLoad)
{
    plat::UserDefaults::standard().registerDefaults({{"UserAgent", "Hollin/1 (first)"}});
    engine->loadRequest(plat::UrlRequest(*plat::Url::parse("file:///app/www/index.html")));
    EXPECT_EQ(view->customUserAgent(), "Hollin/1 (first)");
    plat::UserDefaults::standard().registerDefaults({{"UserAgent", "Hollin/2 (second)"}});
    EXPECT_EQ(navigate("file:///app/www/next.html"), NavigationPolicy::Allow);
    EXPECT_EQ(view->customUserAgent(), "Hollin/2 (second)");
}

// loadsErrorPage says whether the failure should load the host's error URL.
struct FailureRow {
    const char* name;
    plat::WebError error;
    bool loadsErrorPage;
};

TEST_P(HLNUIWebViewEngineTest, FailureReleasesTheLockAndShowsTheErrorPageExceptForCancellationsAndItself)
{
    // A plain failure loads the error page. A cancellation, an error from the delegate's own
    // domain, and a failure whose URL is the error page itself do not.
    const FailureRow rows[] = {
        {"other", {"net", -1100, "Not found", "file:///app/www/index.html", plat::WebErrorKind::Other}, true},
        {"cancelled", plat::WebError::cancelled("file:///app/www/index.html"), false},
        {"replaced", {HLNUIWebViewDelegate::kErrorDomain, 1, "replaced", "http://a/", plat::WebErrorKind::Other}, false},
        {"error page itself", {"net", -1100, "Not found", "file:///app/www/error.html?error=x", plat::WebErrorKind::Other}, false},
    };
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        host->errorURLValue = plat::Url::parse("file:///app/www/error.html");
        HLNUserAgentUtil::acquireLock([this](std::int64_t token) { host->lockToken = token; });
        plat::LogCapture logs;
        // The delegate is called directly, with no load in flight.
        engine->navWebViewDelegate()->webViewDidFailLoadWithError(row.error);
        // Every row releases the lock and logs the failure's description.
        EXPECT_EQ(host->lockToken, 0);
        EXPECT_TRUE(logs.contains("Failed to load webpage with error: " + row.error.description));
        // The error page is logged without its query, as every logged URL.
        EXPECT_TRUE(logs.contains("file:///app/www/error.html"));
        // This covers the last row too, whose own "?error=x" must be stripped from the log.
        EXPECT_FALSE(logs.contains("?error="));
        ASSERT_EQ(view->loads().size(), row.loadsErrorPage ? 1u : 0u);
        if (row.loadsErrorPage) {
            // The message is percent-encoded into the query, so it starts as "Failed%20to%20load".
            EXPECT_EQ(view->loads()[0].url.rfind("file:///app/www/error.html?error=Failed%20to%20load", 0), 0u);
        }
    }
}

// The start page never answers. Once its 20-second time-out passes, the lock is released and the
// error page is loaded exactly once.
TEST_P(HLNUIWebViewEngineTest, StartPageTimeOutShowsTheErrorPageOnce)
{
    host->errorURLValue = plat::Url::parse("file:///app/www/error.html");
    HLNUserAgentUtil::acquireLock([this](std::int64_t token) { host->lockToken = token; });
    // The start page never answers; the error page loads.
    view->setPageResponder([](const std::string& url) -> std::optional<FakeWebView::PageResponse> {
        if (url.find("error.html") != std::string::npos)
            return FakeWebView::PageResponse {};
        return std::nullopt;
    });
    std::vector<std::string> events;
    auto token = plat::NotificationCenter::defaultCenter().addObserver(
        HLNPageDidLoadNotification, nullptr, [&](const plat::Notification&) { events.push_back("didLoad"); });
    engine->loadRequest(plat::UrlRequest(*plat::Url::parse("file:///app/www/index.html"),
                                         plat::UrlRequest::CachePolicy::UseProtocolCachePolicy, 20));
    plat::mainQueue().runUntilIdle();
    EXPECT_NE(host->lockToken, 0);  // still waiting
    plat::mainQueue().advance(std::chrono::seconds(20));
    plat::mainQueue().runUntilIdle();
    EXPECT_EQ(host->lockToken, 0);
    // loads()[0] is the start page and loads()[1] the error page.
    ASSERT_EQ(view->loads().size(), 2u);
    EXPECT_NE(view->loads()[1].url.find("error.html?error="), std::string::npos);
    EXPECT_EQ(events, (std::vector<std::string> {"didLoad"}));  // the error page, once
}

}  // namespace
