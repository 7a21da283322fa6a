/*
 * Tests Application through its simulate calls and setters: life-cycle order and states, memory
 * warnings, launch interceptors, URL hand-off and checks, the status bar, quitting and window
 * snapshots. The Fixture takes the shared Application, installs a RecordingDelegate and registers
 * an observer with an empty name and the app as object, and the tests show it recording the names
 * of all the notifications the app posts. The delegate and the observer append to one shared
 * Trace, so each expected Trace fixes the order of delegate calls, notifications and view
 * controller calls. Tests that use Application::shared() act on the same object, so a test that
 * installs a handler removes it before it ends.
 */
#include <any>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/TracingViewController.h"

using hln::test::Trace;
using plat::Application;
using plat::ApplicationState;

namespace {

// Appends one line per callback to the shared Trace, and life-cycle lines also record the app's
// state at that moment, so a test can see whether the state had already changed when the delegate
// ran.
class RecordingDelegate : public plat::ApplicationDelegate {
public:
    explicit RecordingDelegate(std::shared_ptr<Trace> trace) : m_trace(std::move(trace)) {}

    bool didFinishLaunchingWithOptions(Application&, const plat::Value& options) override
    {
        m_trace->push_back("delegate.launch " + options.dump());
        return launchAnswer;
    }
    bool openURL(Application&, const std::optional<plat::Url>& url, const std::optional<std::string>& source,
                 const plat::Value& annotation) override
    {
        // A missing source prints as "-", and an empty Value prints as "null", as the expected
        // traces show.
        m_trace->push_back("delegate.openURL " + (url ? url->absoluteString() : "none") + " " + source.value_or("-")
                           + " " + annotation.dump());
        // Accepts exactly the calls that carry a URL, so a call without one answers false.
        return url.has_value();
    }
    void applicationDidReceiveMemoryWarning(Application&) override { m_trace->push_back("delegate.memoryWarning"); }
    void applicationWillResignActive(Application& app) override { record("willResignActive", app); }
    void applicationDidEnterBackground(Application& app) override { record("didEnterBackground", app); }
    void applicationWillEnterForeground(Application& app) override { record("willEnterForeground", app); }
    void applicationDidBecomeActive(Application& app) override { record("didBecomeActive", app); }
    void applicationWillTerminate(Application& app) override { record("willTerminate", app); }

    // Returned from didFinishLaunchingWithOptions so a test can check whether an interceptor's
    // answer overrides the delegate's.
    bool launchAnswer = true;

private:
    void record(const std::string& what, Application& app)
    {
        // The state is printed as its integer value, and the rows below show 0 for Active, 1 for
        // Inactive and 2 for Background.
        m_trace->push_back("delegate." + what + " state=" + std::to_string(int(app.state())));
    }
    std::shared_ptr<Trace> m_trace;
};

struct Fixture {
    std::shared_ptr<Trace> trace = std::make_shared<Trace>();
    std::shared_ptr<Application> app = Application::shared();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>(trace);
    // The lambda copies the shared_ptr, so the Trace stays alive while the observer can still be
    // called.
    plat::ObserverToken token = plat::NotificationCenter::defaultCenter().addObserver(
        "", app.get(), [trace = trace](const plat::Notification& n) { trace->push_back(n.name); });

    // Runs after every member is initialized, so the delegate already holds the trace when the app
    // takes it.
    Fixture() { app->setDelegate(delegate); }
};

}  // namespace

TEST(Application, LifeCycleCallsTheDelegateThenPostsTheNotification)
{
    struct Row {
        void (Application::*simulate)();
        const char* delegateLine;
        const char* notification;
        ApplicationState stateAfter;
    };
    // Rows run in order on one app, so each starts from the state the row before it left:
    // resigning goes from Active to Inactive, and terminating from Inactive leaves it Inactive.
    const Row rows[] = {
        {&Application::simulateBecomeActive, "delegate.didBecomeActive state=0", "ApplicationDidBecomeActiveNotification",
         ApplicationState::Active},
        {&Application::simulateResignActive, "delegate.willResignActive state=1",
         "ApplicationWillResignActiveNotification", ApplicationState::Inactive},
        {&Application::simulateEnterBackground, "delegate.didEnterBackground state=2",
         "ApplicationDidEnterBackgroundNotification", ApplicationState::Background},
        {&Application::simulateEnterForeground, "delegate.willEnterForeground state=1",
         "ApplicationWillEnterForegroundNotification", ApplicationState::Inactive},
        {&Application::simulateWillTerminate, "delegate.willTerminate state=1", "ApplicationWillTerminateNotification",
         ApplicationState::Inactive},
    };
    Fixture f;
    EXPECT_EQ(f.app->state(), ApplicationState::Inactive);
    for (const auto& row : rows) {
        f.trace->clear();
        ((*f.app).*row.simulate)();
        // The delegate line must come before the notification, and nothing else may be recorded.
        EXPECT_EQ(*f.trace, (Trace{row.delegateLine, row.notification}));
        EXPECT_EQ(f.app->state(), row.stateAfter);
    }
    // The exported constant's value is the notification's own name, which is what the trace
    // records.
    EXPECT_STREQ(plat::ApplicationWillResignActiveNotification, "ApplicationWillResignActiveNotification");
}

TEST(Application, MemoryWarningReachesDelegateNotificationThenRootViewController)
{
    Fixture f;
    auto window = std::make_shared<plat::Window>();
    auto root = std::make_shared<hln::test::TracingViewController>("root", f.trace);
    window->setRootViewController(root);
    // The window is made key and visible so that its root view controller is reached by the
    // warning, and the trace is cleared afterwards so setup entries don't count.
    window->makeKeyAndVisible();
    f.trace->clear();

    f.app->simulateMemoryWarning();
    // The delegate is called first, then the notification is posted, then the root view controller
    // is told.
    EXPECT_EQ(*f.trace, (Trace{"delegate.memoryWarning", "ApplicationDidReceiveMemoryWarningNotification",
                               "root.memoryWarning"}));
    EXPECT_EQ(root->memoryWarningCount(), 1u);
}

TEST(Application, LaunchRunsInterceptorsOutermostFirstThenBecomesActive)
{
    Fixture f;
    f.delegate->launchAnswer = false;
    // Interceptors nest, and the one added last runs outermost: the delegate answers NO, this
    // inner one replaces that with true, and the outer one passes the true on, so simulateLaunch
    // returns true.
    f.delegate->addLaunchInterceptor([&](Application&, const plat::Value&, const auto& next) {
        f.trace->push_back("inner.before");
        const bool original = next();
        f.trace->push_back(std::string("inner.after ") + (original ? "YES" : "NO"));
        return true;  // its own answer wins
    });
    f.delegate->addLaunchInterceptor([&](Application&, const plat::Value& options, const auto& next) {
        f.trace->push_back("outer.before " + options.dump());
        const bool result = next();
        f.trace->push_back(std::string("outer.after ") + (result ? "YES" : "NO"));
        return result;
    });

    EXPECT_TRUE(f.app->simulateLaunch(plat::Value{{"k", 1}}));
    // Becoming active comes only after the whole interceptor chain has returned.
    EXPECT_EQ(*f.trace, (Trace{"outer.before {\"k\":1}", "inner.before", "delegate.launch {\"k\":1}",
                               "inner.after NO", "outer.after YES", "delegate.didBecomeActive state=0",
                               "ApplicationDidBecomeActiveNotification"}));
    EXPECT_TRUE(f.app->isLaunched());

    f.trace->clear();
    plat::LogCapture log;
    // A second launch answers false, calls nothing and writes one log line.
    EXPECT_FALSE(f.app->simulateLaunch());  // launches once
    EXPECT_TRUE(f.trace->empty());
    EXPECT_EQ(log.lines().size(), 1u);

    // Built directly rather than taken from shared(), so it has no delegate, and launching it is
    // fatal.
    auto bare = std::make_shared<Application>();
    EXPECT_THROW(bare->simulateLaunch(), plat::FatalError);
}

TEST(Application, HandedOverURLsGoToTheDelegate)
{
    Fixture f;
    EXPECT_TRUE(f.app->simulateOpenURL(plat::Url::parse("myapp://a?b=1")));
    // This call passes a source application and an annotation, while the first one uses the
    // defaults.
    EXPECT_TRUE(f.app->simulateOpenURL(plat::Url::parse("myapp://c"), std::string("org.example.other"),
                                       plat::Value{{"x", 2}}));
    EXPECT_FALSE(f.app->simulateOpenURL(std::nullopt));  // the delegate decides what no URL means
    EXPECT_EQ(*f.trace, (Trace{"delegate.openURL myapp://a?b=1 - null",
                               "delegate.openURL myapp://c org.example.other {\"x\":2}",
                               "delegate.openURL none - null"}));
    // With no delegate an app declines every URL.
    EXPECT_FALSE(std::make_shared<Application>()->simulateOpenURL(plat::Url::parse("myapp://a")));
}

TEST(Application, OpenURLRecordsWhatIsHandedToTheDesktop)
{
    auto app = Application::shared();
    const auto first = plat::Url::parse("https://example.org/a?b=c");
    const auto second = plat::Url::parse("mailto:someone@example.org");
    ASSERT_TRUE(first && second);
    // With no opener installed, each URL is accepted and appended to openedURLs.
    EXPECT_TRUE(app->openURL(*first));
    EXPECT_TRUE(app->openURL(*second));
    EXPECT_EQ(app->openedURLs(), (std::vector<plat::Url>{*first, *second}));

    // An installed opener gets each URL and gives the answer.
    std::vector<std::string> handed;
    app->setURLOpener([&](const plat::Url& url) {
        handed.push_back(url.absoluteString());
        return url.scheme() == "mailto";
    });
    // Once an opener is installed its answer is returned, but the URLs are still recorded, so
    // after two more calls openedURLs holds 4.
    EXPECT_FALSE(app->openURL(*first));
    EXPECT_TRUE(app->openURL(*second));
    EXPECT_EQ(handed, (std::vector<std::string>{first->absoluteString(), second->absoluteString()}));
    EXPECT_EQ(app->openedURLs().size(), 4u);
}

TEST(Application, CanOpenURLAnswersFromTheSchemeTableOrTheInstalledChecker)
{
    auto app = Application::shared();
    const auto registered = plat::Url::parse("Hollin-Test://item/1");
    const auto other = plat::Url::parse("hollin-other:item");
    ASSERT_TRUE(registered && other);
    EXPECT_FALSE(app->canOpenURL(*registered));
    app->addOpenableScheme("HOLLIN-TEST");
    EXPECT_TRUE(app->canOpenURL(*registered));
    EXPECT_FALSE(app->canOpenURL(*other));
    EXPECT_TRUE(app->openedURLs().empty());  // asking opens nothing

    // An installed checker decides instead of the table.
    std::vector<std::string> asked;
    app->setCanOpenURLChecker([&](const plat::Url& url) {
        asked.push_back(url.scheme());
        return url.scheme() == "hollin-other";
    });
    // The installed checker replaces the scheme table, so the registered scheme now answers false.
    EXPECT_FALSE(app->canOpenURL(*registered));
    EXPECT_TRUE(app->canOpenURL(*other));
    EXPECT_EQ(asked, (std::vector<std::string>{"hollin-test", "hollin-other"}));
}

TEST(Application, StatusBarFrameAndChangeNotifications)
{
    Fixture f;
    plat::Screen::main()->setBounds(plat::Rect(0, 0, 414, 896));
    bool lastHidden = false;
    auto hiddenToken = plat::NotificationCenter::defaultCenter().addObserver(
        plat::ApplicationDidChangeStatusBarHiddenNotification, nullptr,
        [&](const plat::Notification& n) { lastHidden = std::any_cast<bool>(n.object); });

    // The frame spans the main screen's 414-point width, with a height of 20 before any change.
    EXPECT_EQ(f.app->statusBarFrame(), plat::Rect(0, 0, 414, 20));
    f.app->setStatusBarHeight(40);
    f.app->setStatusBarHeight(-1);  // ignored
    EXPECT_EQ(f.app->statusBarFrame(), plat::Rect(0, 0, 414, 40));
    // Hiding posts the hidden notification and then a frame notification, and hiding a hidden bar
    // again posts nothing.
    f.app->setStatusBarHidden(true);
    f.app->setStatusBarHidden(true);  // unchanged
    EXPECT_TRUE(lastHidden);
    EXPECT_EQ(f.app->statusBarFrame(), plat::Rect{});
    // The height change while hidden posts nothing, and showing the bar posts hidden and then
    // frame, which gives the five names expected below.
    f.app->setStatusBarHeight(20);  // while hidden the frame does not change
    f.app->setStatusBarHidden(false);
    EXPECT_FALSE(lastHidden);
    EXPECT_EQ(*f.trace, (Trace{"ApplicationDidChangeStatusBarFrameNotification",
                               "ApplicationDidChangeStatusBarHiddenNotification",
                               "ApplicationDidChangeStatusBarFrameNotification",
                               "ApplicationDidChangeStatusBarHiddenNotification",
                               "ApplicationDidChangeStatusBarFrameNotification"}));
}

TEST(Application, AQuitRequestReachesTheBackendAndTheModelWindowHasNoPicture)
{
    auto app = Application::shared();
    EXPECT_EQ(app->exitStatus(), 0);
    // With no quit handler installed the request only sets the flag.
    app->requestQuit("before any backend");
    EXPECT_TRUE(app->isQuitRequested());

    std::vector<std::string> reasons;
    app->setQuitHandler([&](const std::string& reason) { reasons.push_back(reason); });
    app->setExitStatus(4);
    app->requestQuit("the page settled");
    EXPECT_EQ(reasons, std::vector<std::string>{"the page settled"});
    EXPECT_EQ(app->exitStatus(), 4);
    // Cleared because the handler captures a local vector and the shared app outlives this test.
    app->setQuitHandler(nullptr);

    plat::Window window(plat::Rect(0, 0, 10, 10));
    std::optional<plat::Bytes> png;
    std::string error;
    auto keep = [&](std::optional<plat::Bytes> picture, const std::string& reason) {
        png = std::move(picture);
        error = reason;
    };
    // The window was never shown and has no provider, so the callback gets no bytes and a reason.
    window.pngSnapshot(plat::Duration(1), keep);
    EXPECT_FALSE(png);
    EXPECT_EQ(error, "the window is not shown");
    // An installed provider answers instead, here with two bytes and an empty reason.
    window.setSnapshotProvider([](plat::Duration, plat::Window::SnapshotDone done) { done(plat::Bytes{1, 2}, {}); });
    window.pngSnapshot(plat::Duration(1), keep);
    EXPECT_EQ(png, (plat::Bytes{1, 2}));
}
