/*
 * Tests FakeWebView through a RecordingWebViewDelegate that logs each callback as a string in
 * events. Loads from loadRequest, loadHTMLString or reload play out on plat::mainQueue() as a
 * policy question, then a start, then a finish or failure, with a page responder choosing the
 * outcome per URL. The tests pin down ordering: a replaced load is cancelled before the next is
 * asked about, and a timed-out load is stopped and reported once as TimedOut, with nothing of it
 * reaching the delegate afterwards. Further tests cover JavaScript evaluation in both modes,
 * JavaScript panels and their completions, weak delegates and the shared factory.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/web/FakeDefaultUserAgent.h"
#include "platform/web/FakeWebView.h"
#include "platform/web/FakeWebViewFactory.h"
#include "platform/web/WebViewFactory.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/RecordingWebViewDelegate.h"

using namespace std::chrono_literals;
using plat::FakeWebView;
using plat::mainQueue;
using plat::NavigationPolicy;
using plat::WebError;
using plat::WebErrorKind;
using Events = std::vector<std::string>;

namespace {

// The recorder serves as both navigation and UI delegate; table-driven tests rerun SetUp per row,
// replacing view and recorder, so no events or loads carry over.
class FakeWebViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = FakeWebView::create({});
        delegate = std::make_shared<hln::test::RecordingWebViewDelegate>();
        view->setNavigationDelegate(delegate);
        view->setUIDelegate(delegate);
    }

    // Pages at "http://ok/" finish with the title "OK", "http://bad/" fails with a
    // network error, anything else never answers after its start.
    void serveTestPages()
    {
        view->setPageResponder([](const std::string& url) -> std::optional<FakeWebView::PageResponse> {
            if (url == "http://ok/")
                return FakeWebView::PageResponse{"OK", std::nullopt};
            if (url == "http://bad/")
                return FakeWebView::PageResponse{std::nullopt, WebError{"net", 7, "no route", {}, WebErrorKind::Other}};
            return std::nullopt;
        });
    }

    std::shared_ptr<FakeWebView> view;
    std::shared_ptr<hln::test::RecordingWebViewDelegate> delegate;
};

TEST_F(FakeWebViewTest, LoadsPlayOutLikeWebKitAndAFailureIsNeverFollowedByAFinish)
{
    struct Case {
        const char* url;
        NavigationPolicy policy;
        Events events;
        std::string urlAfter;
        std::optional<std::string> title;
    };
    const Case cases[] = {
        {"http://ok/", NavigationPolicy::Allow, {"policy 5 http://ok/", "start", "finish"}, "http://ok/", "OK"},
        {"http://bad/", NavigationPolicy::Allow, {"policy 5 http://bad/", "start", "fail Other"}, "", std::nullopt},
        {"http://ok/", NavigationPolicy::Cancel, {"policy 5 http://ok/"}, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Because SetUp replaces the view per row, loads() after the loop holds only the last
        // row's request.
        SetUp();
        serveTestPages();
        delegate->policy = [&](const plat::NavigationAction&) { return c.policy; };
        view->loadRequest(c.url);
        EXPECT_TRUE(delegate->events.empty()) << "nothing happens inside the call";
        mainQueue().runUntilIdle();
        EXPECT_EQ(delegate->events, c.events);
        // A failed or refused load never commits, so url() stays empty and title() has no value.
        EXPECT_EQ(view->url(), c.urlAfter);
        EXPECT_EQ(view->title(), c.title);
    }
    EXPECT_EQ(view->loads().size(), 1u);
    EXPECT_EQ(view->loads()[0].kind, FakeWebView::LoadKind::Request);
}

TEST_F(FakeWebViewTest, ManualEventsFollowTheSameRules)
{
    view->simulateLoadStarted("http://a/");
    view->simulateLoadFailed(WebError::cancelled("http://a/"));
    view->simulateLoadStarted("http://b/");
    view->simulateLoadCommitted();
    view->simulateLoadFinished();
    view->simulateWebProcessTerminated();
    EXPECT_EQ(delegate->events, (Events{"start", "fail Cancelled", "start", "finish", "terminated"}));
    // failures keeps each reported WebError; the cancelled one carries the URL passed to
    // WebError::cancelled.
    EXPECT_EQ(delegate->failures.at(0).failingUrl, "http://a/");
    EXPECT_EQ(view->url(), "http://b/");
}

TEST_F(FakeWebViewTest, ANewLoadCancelsTheStartedOneFirstAndOnlyTheNewOneFinishes)
{
    serveTestPages();
    view->loadRequest("http://hang/");
    mainQueue().runUntilIdle();
    view->loadHTMLString("<p>hi</p>", "http://ok/");
    mainQueue().runUntilIdle();
    EXPECT_EQ(delegate->events,
              (Events{"policy 5 http://hang/", "start", "fail Cancelled", "policy 5 http://ok/", "start", "finish"}));
    // loads() records requests in order: index 0 is the hanging request, index 1 this HTML load.
    EXPECT_EQ(view->loads().at(1).html, "<p>hi</p>");

    delegate->events.clear();
    view->reload();
    mainQueue().runUntilIdle();
    // The reload repeats the last URL, with 3 rather than 5 in its policy entry.
    EXPECT_EQ(delegate->events, (Events{"policy 3 http://ok/", "start", "finish"}));
}

TEST_F(FakeWebViewTest, PageNavigationsAskThePolicyOnceAndNewWindowsNeverLoad)
{
    serveTestPages();
    delegate->policy = [](const plat::NavigationAction& action) {
        return action.url == "http://no/" ? NavigationPolicy::Cancel : NavigationPolicy::Allow;
    };
    // simulateNavigation returns the delegate's answer inside the call; the second one, with its
    // third field set, is allowed yet starts no load, as the events after the run show.
    EXPECT_EQ(view->simulateNavigation({"http://no/", plat::NavigationType::LinkClicked}), NavigationPolicy::Cancel);
    EXPECT_EQ(view->simulateNavigation({"http://ok/", plat::NavigationType::LinkClicked, true}), NavigationPolicy::Allow);
    mainQueue().runUntilIdle();
    EXPECT_EQ(delegate->events, (Events{"policy 0 http://no/", "policy 0 http://ok/"}));

    delegate->events.clear();
    view->simulateNavigation({"http://ok/", plat::NavigationType::FormSubmitted});
    mainQueue().runUntilIdle();
    // An allowed form submission does load, answered by the responder like a direct request.
    EXPECT_EQ(delegate->events, (Events{"policy 1 http://ok/", "start", "finish"}));
}

TEST_F(FakeWebViewTest, ATimedOutLoadIsStoppedAndReportedOnceAsATimeOut)
{
    serveTestPages();
    plat::LogCapture log;
    view->loadRequest("http://hang/", 20s);
    // At 19 of the 20 seconds the load is only started; the next 2 seconds cross the limit and
    // fire the time-out.
    mainQueue().advance(19s);
    EXPECT_EQ(delegate->events, (Events{"policy 5 http://hang/", "start"}));

    mainQueue().advance(2s);
    EXPECT_EQ(view->stopCount(), 1u);
    EXPECT_EQ(delegate->events, (Events{"policy 5 http://hang/", "start", "fail TimedOut"}));
    EXPECT_EQ(delegate->failures.at(0).failingUrl, "http://hang/");
    // The time-out also writes a log line naming the hung URL, which LogCapture picks up.
    EXPECT_TRUE(log.contains("http://hang/ timed out"));

    // The view works on normally afterwards.
    delegate->events.clear();
    view->loadRequest("http://ok/");
    mainQueue().runUntilIdle();
    EXPECT_EQ(delegate->events, (Events{"policy 5 http://ok/", "start", "finish"}));
}

TEST_F(FakeWebViewTest, ALoadBegunRightAfterAStopPlaysOut)
{
    serveTestPages();
    // Both rows must end with the new load's full policy, start and finish, whether it was begun
    // after an explicit stop or from inside the time-out's failure callback.
    for (bool fromTheTimeOut : {false, true}) {
        SCOPED_TRACE(fromTheTimeOut ? "within the time-out report" : "after a stop");
        delegate->events.clear();
        if (fromTheTimeOut) {
            // An engine shows another page from inside the time-out report.
            delegate->onFailure = [this](const WebError&) { view->loadRequest("http://ok/"); };
            view->loadRequest("http://hang/", 5s);
            mainQueue().advance(6s);
        } else {
            view->loadRequest("http://hang/");
            mainQueue().runUntilIdle();
            view->stopLoading();
            view->loadRequest("http://ok/");
        }
        mainQueue().runUntilIdle();
        // Cleared so the callback doesn't start yet another load in the next row.
        delegate->onFailure = nullptr;
        // Only the last three events are compared, since what precedes the new load differs
        // between the two rows.
        ASSERT_GE(delegate->events.size(), 3u);
        EXPECT_EQ((Events {delegate->events.end() - 3, delegate->events.end()}),
                  (Events {"policy 5 http://ok/", "start", "finish"}));
        EXPECT_EQ(view->title(), "OK");
    }
}

TEST_F(FakeWebViewTest, TheTimeOutEndsWithItsOwnLoadOnly)
{
    serveTestPages();
    struct Case {
        const char* name;
        std::function<void()> act;
        Events events;
    };
    // After 60 seconds no row may leave a timer: a finished, refused, replaced or stopped load
    // takes its time-out with it, and in the replaced row only the second, timed request reports
    // TimedOut.
    const Case cases[] = {
        {"committed page", [&] { view->loadRequest("http://ok/", 5s); }, {"policy 5 http://ok/", "start", "finish"}},
        {"refused by the policy",
         [&] {
             delegate->policy = [](const plat::NavigationAction&) { return NavigationPolicy::Cancel; };
             view->loadRequest("http://hang/", 5s);
         },
         {"policy 5 http://hang/"}},
        {"the replaced load's cancellation comes first",
         [&] {
             view->loadRequest("http://hang/");
             mainQueue().runUntilIdle();
             view->loadRequest("http://hang/", 5s);
         },
         {"policy 5 http://hang/", "start", "fail Cancelled", "policy 5 http://hang/", "start", "fail TimedOut"}},
        {"stopped by the engine", [&] { view->loadRequest("http://hang/", 5s); mainQueue().runUntilIdle(); view->stopLoading(); },
         {"policy 5 http://hang/", "start", "fail Cancelled"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        serveTestPages();
        c.act();
        mainQueue().advance(60s);
        EXPECT_EQ(delegate->events, c.events);
        // timerCount() of zero shows the time-out timer went away with its load instead of staying
        // queued.
        EXPECT_EQ(mainQueue().timerCount(), 0u);
    }
}

TEST_F(FakeWebViewTest, NothingOfATimedOutLoadReachesTheDelegateWhateverStageItWasIn)
{
    // Manual events: WebKit's stop does not end a request still waiting for its policy
    // question, and a load may start or commit just after its time-out. The request
    // is "http://slow"; WebKit reports it as "http://slow/".
    struct Case {
        const char* stage;
        std::function<void()> before;
        std::function<void()> after;
        Events events;
    };
    // A late policy answer for the timed-out request is Cancel and isn't recorded, a late start or
    // commit of it is dropped, and a fresh loadRequest for the same address is asked about in
    // full.
    const Case cases[] = {
        {"policy still to come", [] {},
         [&] { EXPECT_EQ(view->simulateNavigation({"http://slow/"}), NavigationPolicy::Cancel); },
         {"fail TimedOut"}},
        {"allowed, not started", [&] { view->simulateNavigation({"http://slow/"}); },
         [&] { view->simulateLoadStarted("http://slow/"); }, {"policy 5 http://slow/", "fail TimedOut"}},
        {"started", [&] { view->simulateLoadStarted("http://slow/"); }, [] {}, {"start", "fail TimedOut"}},
        {"committed just after the time-out, before the stop took effect",
         [&] {
             view->simulateLoadStarted("http://slow/");
             mainQueue().postAfter(5s, [&] { view->simulateLoadCommitted(); });  // runs after the time-out
         },
         [] {}, {"start", "fail TimedOut"}},
        {"asked for again",
         [] {},
         [&] {
             view->loadRequest("http://slow");
             view->simulateNavigation({"http://slow/"});
         },
         {"fail TimedOut", "policy 5 http://slow/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        SetUp();
        view->loadRequest("http://slow", 5s);
        c.before();
        mainQueue().advance(6s);
        c.after();
        mainQueue().runUntilIdle();
        EXPECT_EQ(delegate->events, c.events);
        EXPECT_GE(view->stopCount(), 1u);

        // The next load is told in full.
        delegate->events.clear();
        view->simulateLoadStarted("http://next/");
        view->simulateLoadFinished();
        EXPECT_EQ(delegate->events, (Events{"start", "finish"}));
    }
}

TEST_F(FakeWebViewTest, AsynchronousEvaluationCompletesOnALaterPass)
{
    view->setScriptResponder([](const std::string& script) {
        if (script == "boom()")
            return plat::JavaScriptResult{nullptr, WebError{"js", 1, "ReferenceError", {}, WebErrorKind::Other}};
        // Every other script answers with a string built from its text and no error.
        return plat::JavaScriptResult{"answer to " + script, std::nullopt};
    });
    std::vector<plat::JavaScriptResult> results;
    view->evaluateJavaScript("a()", [&](const plat::JavaScriptResult& r) { results.push_back(r); });
    view->evaluateJavaScript("boom()", [&](const plat::JavaScriptResult& r) { results.push_back(r); });
    // A null completion is allowed: the script is still evaluated and listed in evaluatedScripts,
    // with nothing to call back.
    view->evaluateJavaScript("no completion", nullptr);
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(view->supportsSynchronousEvaluation());
    // In the default asynchronous mode, synchronous evaluation is unsupported and gives no value.
    EXPECT_EQ(view->evaluateJavaScriptSynchronously("a()"), std::nullopt);

    // One pass runs every pending completion, in the order the scripts were sent.
    mainQueue().runOnePass();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].value, "answer to a()");
    EXPECT_FALSE(results[0].error);
    EXPECT_EQ(results[1].error->description, "ReferenceError");
    EXPECT_EQ(view->evaluatedScripts(), (std::vector<std::string>{"a()", "boom()", "no completion"}));
}

TEST_F(FakeWebViewTest, SynchronousEvaluationAnswersInsideTheCall)
{
    view->setEvaluationMode(FakeWebView::EvaluationMode::Synchronous);
    view->setScriptResponder([](const std::string& script) {
        return plat::JavaScriptResult{script == "n" ? plat::Value(3) : plat::Value("s"), std::nullopt};
    });
    std::optional<plat::Value> result;
    view->evaluateJavaScript("x", [&](const plat::JavaScriptResult& r) { result = r.value; });
    // In synchronous mode the completion has already run when evaluateJavaScript returns.
    EXPECT_EQ(result, plat::Value("s"));
    EXPECT_TRUE(view->supportsSynchronousEvaluation());
    EXPECT_EQ(view->evaluateJavaScriptSynchronously("x"), "s");
    EXPECT_EQ(view->evaluateJavaScriptSynchronously("n"), "") << "non-string results read as empty";
}

TEST_F(FakeWebViewTest, ACompletionOutlivingItsViewGetsAViewClosedError)
{
    std::optional<plat::JavaScriptResult> result;
    view->evaluateJavaScript("x", [&](const plat::JavaScriptResult& r) { result = r; });
    // The completion is still queued when the view is dropped; it then runs with a ViewClosed
    // error instead of a result.
    view.reset();
    mainQueue().runUntilIdle();
    ASSERT_TRUE(result && result->error);
    EXPECT_EQ(result->error->kind, WebErrorKind::ViewClosed);
}

TEST_F(FakeWebViewTest, PanelsAreAnsweredOnceWhenTheDelegateAnswersEvenMuchLater)
{
    auto alert = view->simulateAlert("Hi");
    auto confirm = view->simulateConfirm("Sure?");
    auto prompt = view->simulatePrompt("Name?", "Ann");
    // The delegate sees each panel at once, but none is answered until its stored completion is
    // called.
    EXPECT_EQ(delegate->events, (Events{"alert Hi", "confirm Sure?", "prompt Name? [Ann]"}));
    EXPECT_FALSE(alert->answered || confirm->answered || prompt->answered);

    // Answering from a later queued task shows a completion kept past the simulate call still
    // reaches its panel.
    mainQueue().post([&] {
        delegate->alertCompletion();
        delegate->confirmCompletion(true);
        delegate->confirmCompletion(false);  // ignored
        delegate->promptCompletion(std::string());
    });
    mainQueue().runUntilIdle();
    EXPECT_TRUE(alert->answered);
    EXPECT_TRUE(confirm->answered && confirm->confirmed);
    EXPECT_EQ(prompt->text, "") << "an emptied field is an empty answer, not none";
    // A prompt answered with any text, empty included, counts as confirmed.
    EXPECT_TRUE(prompt->confirmed);
}

TEST_F(FakeWebViewTest, APanelNobodyAnswersIsCancelledWhenItsCompletionIsDropped)
{
    auto confirm = view->simulateConfirm("Sure?");
    auto prompt = view->simulatePrompt("Name?", "Ann");
    // Calling the prompt completion with std::nullopt answers it as cancelled: answered, with no
    // text.
    delegate->promptCompletion(std::nullopt);
    EXPECT_TRUE(prompt->answered);
    EXPECT_EQ(prompt->text, std::nullopt);

    EXPECT_FALSE(confirm->answered);
    // Destroying the stored confirm completion without calling it is enough to answer the panel,
    // as not confirmed.
    delegate->confirmCompletion = nullptr;
    EXPECT_TRUE(confirm->answered);
    EXPECT_FALSE(confirm->confirmed);

    // With no UI delegate the alert is still made but marked as not shown by one.
    view->setUIDelegate({});
    auto unhandled = view->simulateAlert("Hi");
    EXPECT_FALSE(unhandled->shownByDelegate);
}

TEST_F(FakeWebViewTest, DelegatesAreWeakAndTheUserAgentFallsBackToTheEngines)
{
    // Without a custom user agent the view reports FakeDefaultUserAgent's text.
    EXPECT_EQ(view->userAgent(), plat::FakeDefaultUserAgent::kDefaultText);
    view->setCustomUserAgent("Custom/1");
    EXPECT_EQ(view->userAgent(), "Custom/1");

    // The view holds its delegates weakly, so once the fixture's pointer is reset
    // navigationDelegate() returns null.
    delegate.reset();
    EXPECT_EQ(view->navigationDelegate(), nullptr);
    view->simulateLoadStarted("http://a/");  // no delegate: nothing to tell, nothing breaks
    // With no delegate to ask, a navigation is allowed.
    EXPECT_EQ(view->simulateNavigation({"http://a/"}), NavigationPolicy::Allow);
}

TEST(WebViewFactory, TheSharedFactoryIsAFreshFakeThatKnowsItsViews)
{
    // dynamic_pointer_cast gives null unless the shared factory is a FakeWebViewFactory, and
    // ASSERT_TRUE stops the test there.
    auto factory = std::dynamic_pointer_cast<plat::FakeWebViewFactory>(plat::WebViewFactory::shared());
    ASSERT_TRUE(factory);
    factory->setEvaluationMode(FakeWebView::EvaluationMode::Synchronous);
    // Views made by the factory take its evaluation mode, and lastCreated() reports the newest.
    auto view = factory->createWebView({});
    EXPECT_EQ(factory->lastCreated(), view);
    EXPECT_TRUE(view->supportsSynchronousEvaluation());
    EXPECT_TRUE(view->userContentController()) << "a view without one gets its own controller";

    // Clearing the shared factory makes the next shared() call produce a new FakeWebViewFactory
    // that has created nothing yet.
    plat::WebViewFactory::setShared(nullptr);
    auto fresh = std::dynamic_pointer_cast<plat::FakeWebViewFactory>(plat::WebViewFactory::shared());
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, factory);
    EXPECT_EQ(fresh->createdCount(), 0u);
}

}  // namespace
