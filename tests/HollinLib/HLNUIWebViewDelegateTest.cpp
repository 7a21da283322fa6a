// The load tracker against a scripted stream of per-frame events, as the older web view
// reports them: each row is a script of events with the calls the inner delegate gets
// (and the tracker state it sees at that moment), the final state and count, and the
// log lines.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HollinLib/HLNUIWebViewDelegate.h"
#include "platform/foundation/Log.h"
#include "platform/net/UrlLoadingSchemes.h"

namespace {

using Strings = std::vector<std::string>;

// An inner delegate that records each call together with the tracker's state at that moment, and
// refuses any URL containing "deny".
class RecordingInner : public HLNUIWebViewDelegateProtocol {
public:
    std::vector<std::string>& events;
    // Set by play after construction; seen() dereferences it, so it must be set before any event
    // arrives.
    const HLNUIWebViewDelegate* tracker = nullptr;
    explicit RecordingInner(std::vector<std::string>& sink) : events(sink) {}

    std::optional<bool> webViewShouldStartLoadWithRequest(const HLNUIWebViewRequestRef& request, plat::NavigationType) override
    {
        events.push_back("should " + request->url);
        return request->url.find("deny") == std::string::npos;
    }
    void webViewDidStartLoad() override { events.push_back("start" + seen()); }
    void webViewDidFinishLoad() override { events.push_back("finish" + seen()); }
    void webViewDidFailLoadWithError(const plat::WebError& error) override
    {
        events.push_back("fail " + error.domain + " " + std::to_string(error.code) + seen());
    }

private:
    // Appends the state as its integer value, e.g. "start@2".
    std::string seen() const { return "@" + std::to_string(static_cast<long>(tracker->state())); }
};

// The older web view: its current request (by identity) and its location.
struct ScriptedWebView {
    HLNUIWebViewRequestRef request;
    std::string location;
};

// One scripted scenario with every result it must produce.
struct Row {
    const char* name;
    Strings script;  // "nav URL", "sub URL", "reload", "start", "finish", "fail", "cancel"
    Strings events;  // the tracker's answers ("allow"/"refuse") and the inner delegate's calls
    HLNLoadTrackerState state;
    // Expected final count; the rows expect -1 after a refused navigation or a failed page.
    long loadCount;
    Strings logs;
    // When true, the inner is the bare protocol type with its default methods, so the events hold
    // only the tracker's own answers.
    bool innerImplementsNothing = false;
};

// gtest uses this overload to print a failing row by its name instead of its bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// Builds a tracker around one of the two inner delegates, then runs the row's steps against it.
// The out-parameters keep the tracker, the inner delegate and the view alive after play returns,
// so the test can still check them.
Strings play(const Row& row, HLNUIWebViewDelegate*& trackerOut, std::unique_ptr<HLNUIWebViewDelegate>& holder,
             std::shared_ptr<HLNUIWebViewDelegateProtocol>& innerHolder, ScriptedWebView& view)
{
    Strings events;
    if (row.innerImplementsNothing)
        innerHolder = std::make_shared<HLNUIWebViewDelegateProtocol>();
    else
        innerHolder = std::make_shared<RecordingInner>(events);
    holder = std::make_unique<HLNUIWebViewDelegate>(
        innerHolder, HLNUIWebViewDelegate::WebViewReader {[&view] { return view.request; }, [&view] { return view.location; }});
    trackerOut = holder.get();
    // Only the recording inner needs the tracker pointer; the bare protocol type records nothing.
    if (auto inner = std::dynamic_pointer_cast<RecordingInner>(innerHolder))
        inner->tracker = holder.get();

    for (const std::string& step : row.script) {
        std::istringstream words(step);
        std::string verb, url;
        words >> verb >> url;
        auto ask = [&](const HLNUIWebViewRequestRef& request) {
            // A tracker that gives no answer counts as allowing the load.
            bool allowed = holder->webViewShouldStartLoadWithRequest(request, plat::NavigationType::Other).value_or(true);
            events.push_back(std::string(allowed ? "allow " : "refuse ") + request->url);
            return allowed;
        };
        if (verb == "nav") {
            // For a main-frame request both fields hold the URL itself.
            auto request = std::make_shared<HLNUIWebViewRequest>(HLNUIWebViewRequest {url, url});
            if (ask(request)) {
                // A fragment move changes the location only; a new document becomes current.
                if (view.request && view.request->url.substr(0, view.request->url.find('#')) == url.substr(0, url.find('#')))
                    view.location = url;
                else
                    view.request = request, view.location = url;
            }
        } else if (verb == "sub") {
            // For a sub-frame request, the second field holds the current document's URL, or is
            // empty when there is none.
            ask(std::make_shared<HLNUIWebViewRequest>(HLNUIWebViewRequest {url, view.request ? view.request->url : ""}));
        } else if (verb == "reload") {
            // Re-asks with the very same request object; the reload row expects this to count as a
            // new load.
            ask(view.request);
        } else if (verb == "start") {
            holder->webViewDidStartLoad();
        } else if (verb == "finish") {
            holder->webViewDidFinishLoad();
        } else if (verb == "fail") {
            // A generic network failure with domain "net" and code -1100, which shows in the
            // events as "fail net -1100".
            holder->webViewDidFailLoadWithError({"net", -1100, "not found", url, plat::WebErrorKind::Other});
        } else if (verb == "cancel") {
            // A cancellation error, which the events show with domain "plat.web.WebView" and code
            // -999.
            holder->webViewDidFailLoadWithError(plat::WebError::cancelled(url));
        } else {
            ADD_FAILURE() << "bad step " << step;
        }
    }
    return events;
}

// Worked examples: in PageWithOneFrame the inner sees one start and one finish although two frames
// each start and finish. In RedirectWithTwoLoadsIsLogged a navigation arrives while two loads are
// open and logs "loadCount=2". In FinishWhileWaitingForStart the finish is logged and the state
// does not change.
const Row kRows[] = {
    {"PageWithoutFrames", {"nav http://a/", "start", "finish"},
     {"should http://a/", "allow http://a/", "start@2", "finish@0"}, HLNLoadTrackerState::Idle, 0, {}},
    {"PageWithOneFrame", {"nav http://a/", "start", "sub http://f/", "start", "finish", "finish"},
     {"should http://a/", "allow http://a/", "start@2", "should http://f/", "allow http://f/", "finish@0"},
     HLNLoadTrackerState::Idle, 0, {}},
    {"FragmentMoveChangesNothing", {"nav http://a/#x", "start", "finish", "nav http://a/#y"},
     {"should http://a/#x", "allow http://a/#x", "start@2", "finish@0", "should http://a/#y", "allow http://a/#y"},
     HLNLoadTrackerState::Idle, 0, {}},
    {"ReloadOfTheSameUrlIsANewLoad", {"nav http://a/", "start", "finish", "reload", "start", "finish"},
     {"should http://a/", "allow http://a/", "start@2", "finish@0", "should http://a/", "allow http://a/", "start@2",
      "finish@0"},
     HLNLoadTrackerState::Idle, 0, {}},
    {"RedirectWithOneLoadIsSilent", {"nav http://a/", "start", "nav http://b/"},
     {"should http://a/", "allow http://a/", "start@2", "should http://b/", "allow http://b/"},
     HLNLoadTrackerState::WaitingForLoadFinish, 1, {}},
    {"RedirectWithTwoLoadsIsLogged", {"nav http://a/", "start", "sub http://f/", "start", "nav http://b/"},
     {"should http://a/", "allow http://a/", "start@2", "should http://f/", "allow http://f/", "should http://b/",
      "allow http://b/"},
     HLNLoadTrackerState::WaitingForLoadFinish, 2, {"HLNWebViewDelegate: Detected redirect when loadCount=2"}},
    {"CancelledByTheNextNavigation", {"nav http://a/", "start", "nav http://b/", "cancel", "start", "finish"},
     {"should http://a/", "allow http://a/", "start@2", "should http://b/", "allow http://b/",
      "fail plat.web.WebView -999@5", "start@2", "finish@0"},
     HLNLoadTrackerState::Idle, 0, {}},
    {"InnerAnswersNo", {"nav http://deny/"}, {"should http://deny/", "refuse http://deny/"}, HLNLoadTrackerState::Idle, -1, {}},
    {"InnerImplementsNothing", {"nav http://a/", "start", "sub http://f/", "start"}, {"allow http://a/", "allow http://f/"},
     HLNLoadTrackerState::WaitingForLoadFinish, 2, {}, true},
    {"SubFrameSchemes", {"nav http://a/", "start", "sub mailto:x@y", "sub data:text/plain,x", "sub hlnfile://x/", "sub foo:bar"},
     {"should http://a/", "allow http://a/", "start@2", "should mailto:x@y", "allow mailto:x@y", "should data:text/plain,x",
      "allow data:text/plain,x", "should hlnfile://x/", "allow hlnfile://x/", "should foo:bar", "refuse foo:bar"},
     HLNLoadTrackerState::WaitingForLoadFinish, 1, {}},
    {"DoubleNavigationBeforeStartKeepsTheNewPage", {"nav http://a/", "nav http://b/", "start", "finish"},
     {"should http://a/", "allow http://a/", "should http://b/", "fail HLNUIWebViewDelegate 1@1", "allow http://b/",
      "start@2", "finish@0"},
     HLNLoadTrackerState::Idle, 0, {"HLNWebViewDelegate: Navigation started when state=1"}},
    {"FailedFrameThenMainFinish", {"nav http://a/", "start", "sub http://f/", "start", "fail", "finish"},
     {"should http://a/", "allow http://a/", "start@2", "should http://f/", "allow http://f/", "finish@0"},
     HLNLoadTrackerState::Idle, 0, {}},
    {"FailedPage", {"nav http://a/", "start", "fail", "finish"},
     {"should http://a/", "allow http://a/", "start@2", "fail net -1100@0"}, HLNLoadTrackerState::Idle, -1, {}},
    {"FailureBeforeStart", {"nav http://a/", "fail", "start", "finish"},
     {"should http://a/", "allow http://a/", "fail net -1100@0"}, HLNLoadTrackerState::Idle, 0, {}},
    {"FinishWhileWaitingForStart", {"nav http://a/", "finish"}, {"should http://a/", "allow http://a/"},
     HLNLoadTrackerState::WaitingForLoadStart, 0, {"HLNWebViewDelegate: Unexpected didFinish while waiting for load start."}},
};

class HLNUIWebViewDelegateTest : public ::testing::TestWithParam<Row> {};

TEST_P(HLNUIWebViewDelegateTest, CondensesTheStream)
{
    const Row& row = GetParam();
    plat::UrlLoadingSchemes::registerScheme("hlnfile");
    // Created before the tracker, so every line the tracker logs is captured.
    plat::LogCapture logs;
    HLNUIWebViewDelegate* tracker = nullptr;
    std::unique_ptr<HLNUIWebViewDelegate> holder;
    std::shared_ptr<HLNUIWebViewDelegateProtocol> inner;
    ScriptedWebView view;
    // The holders outlive play, so the tracker can still be queried below.
    Strings events = play(row, tracker, holder, inner, view);
    EXPECT_EQ(events, row.events);
    EXPECT_EQ(tracker->state(), row.state);
    // The count left when the script ends, which differs from zero when loads are still open or
    // after a refusal or failure.
    EXPECT_EQ(tracker->loadCount(), row.loadCount);
    EXPECT_EQ(logs.lines(), row.logs);
}

// Each test is named after its row, so row names must stay unique and made only of letters, digits
// or underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Streams, HLNUIWebViewDelegateTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
