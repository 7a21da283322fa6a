// Ads on the real WebKitGTK and GTK: what a creative may reach of the application, and
// the full-screen ad screen in a real window as a person closes it.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/ads/AdCreativeView.h"
#include "platform/ads/ScriptedAdLoader.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/gtk/ViewRenderer.h"
#include "platform/screens/AdInterstitial.h"
#include "platform/screens/AdRewardedVideo.h"
#include "platform/screens/AdScreen.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewFactory.h"
#include "tests/e2e/DialogWidgets.h"
#include "tests/e2e/WebKitTest.h"
#include "tests/support/GLibTestLoop.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/RecordingWebViewDelegate.h"

namespace {

using namespace std::chrono_literals;

// An empty subclass of WebKitTest, so these tests get its setup and teardown under a suite name of
// their own.
class AdsE2ETest : public hln::test::WebKitTest {};

TEST_F(AdsE2ETest, TheCreativeReachesNeitherTheHostsSessionNorTheBridgeNorTheDesktop)
{
    // The same origin serves the creative and, further down, the host page, so cookie isolation is
    // checked between two views that share scheme, host and port.
    const std::string origin = "http://127.0.0.1:9/";
    plat::Ad ad;
    ad.id = "e2e";
    ad.html = "<html><body><script>document.cookie = 'adcookie=1';</script><p id=c>creative</p></body></html>";
    ad.baseUrl = origin;
    std::vector<std::string> clicks;
    // Every URL the creative reports as a click lands here; the test later expects none, since no
    // navigation it starts by script may count as a click.
    auto creative = plat::AdCreativeView::create(ad, [&](const std::string& url) { clicks.push_back(url); });
    // Everything below runs script in the creative, so it must have loaded first; a condition that
    // never comes true makes runUntil return false and stops the test here.
    ASSERT_TRUE(hln::test::runUntil([&] { return creative->hasLoaded(); }));

    // One script checks two things: the cookie the creative's own script set, and whether the
    // WebKit message-handler bridge is visible. The `&&` yields undefined when window.webkit is
    // absent, and typeof then gives "undefined", as it does when messageHandlers is missing.
    auto inCreative = evaluate(*creative->webView(), "String(document.cookie) + '|' + typeof (window.webkit && window.webkit.messageHandlers)");
    ASSERT_TRUE(inCreative && !inCreative->error);
    // "adcookie=1|undefined" means the creative kept its cookie in its own session and sees no
    // bridge.
    EXPECT_EQ(inCreative->value, "adcookie=1|undefined");

    // A view of the host's session on the same origin does not see the creative's cookie.
    auto delegate = std::make_shared<hln::test::RecordingWebViewDelegate>();
    plat::WebViewConfiguration hostConfiguration;
    // The host view serves the app schemes, as the app's own pages do, so it stands for the host's
    // session.
    hostConfiguration.servesAppSchemes = true;
    auto host = plat::WebViewFactory::shared()->createWebView(hostConfiguration);
    host->setNavigationDelegate(delegate);
    host->loadHTMLString("<html><body>host</body></html>", origin);
    // The recording delegate appends navigation events; a last event of "finish" means the host
    // document has loaded before its cookie is read.
    ASSERT_TRUE(hln::test::runUntil([&] { return !delegate->events.empty() && delegate->events.back() == "finish"; }));
    auto inHost = evaluate(*host, "String(document.cookie)");
    ASSERT_TRUE(inHost && !inHost->error);
    // The host may hold cookies of its own, so only the absence of "adcookie" is checked, not an
    // empty string.
    EXPECT_EQ(inHost->value.get<std::string>().find("adcookie"), std::string::npos);

    // A navigation the creative starts by script, and app-scheme and file loads, go nowhere.
    plat::LogCapture log;
    // Three targets: an outside https site, the app's hlnfile scheme and a local file; the results
    // are ignored because only the refusal and its effects are checked.
    evaluate(*creative->webView(), "location.href = 'https://advertiser.invalid/auto'; 1");
    evaluate(*creative->webView(), "location.href = 'hlnfile://localhost/persistent/x'; 1");
    evaluate(*creative->webView(), "location.href = 'file:///etc/hostname'; 1");
    // Waits up to five seconds for a refusal to be logged; the checks after it show that no click
    // was reported, the application opened no URL, and the page stayed.
    EXPECT_TRUE(hln::test::runUntil([&] { return log.contains("a navigation in the creative was refused"); }, 5s));
    EXPECT_TRUE(clicks.empty());
    EXPECT_TRUE(plat::Application::shared()->openedURLs().empty());
    auto still = evaluate(*creative->webView(), "document.getElementById('c').textContent");
    ASSERT_TRUE(still && !still->error);
    // The creative's paragraph still reads "creative", so none of the three navigations replaced
    // its document.
    EXPECT_EQ(still->value, "creative");
}

// The web content processes this test process has started (WebKit's sandbox may put one
// between them): descendants named "WebKitWebProcess", cut to 15 characters by the kernel.
int webContentProcesses()
{
    // Parent pid to its child pids, filled from every process in /proc so the tree under this
    // process can be walked afterwards.
    std::map<int, std::vector<int>> children;
    // The command name of each pid, as its stat file gives it between parentheses.
    std::map<int, std::string> names;
    std::error_code error;
    // The error_code overload keeps an unreadable /proc from throwing; the loop then sees no
    // entries and the function returns zero.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        // Only all-digit names are processes; entries such as "self" are skipped.
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream file(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The name lies between the first '(' and the last ')'; rfind is used because the name
        // itself may contain ')'.
        const auto open = stat.find('('), close = stat.rfind(')');
        // A process that exits before its stat is read leaves an empty string, which has no
        // parentheses and is skipped here.
        if (open == std::string::npos || close == std::string::npos)
            continue;
        // After the name come ") ", the one-letter state and the parent pid; close + 2 skips the
        // ") ". Example: "1234 (WebKitWebProces) S 1200 ..." reads state "S" and parent 1200.
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        children[parent].push_back(std::stoi(pid));
        names[std::stoi(pid)] = stat.substr(open + 1, close - open - 1);
    }
    int count = 0;
    // A depth-first walk from this test process, so only processes it started, directly or through
    // an intermediate, are counted, not those of other programs.
    std::vector<int> queue {getpid()};
    while (!queue.empty()) {
        const int pid = queue.back();
        queue.pop_back();
        for (int child : children[pid]) {
            // The prefix test at position 0 matches the name the kernel cut to 15 characters; the
            // bool adds 1 or 0.
            count += names[child].rfind("WebKitWebProc", 0) == 0;
            queue.push_back(child);
        }
    }
    return count;
}

// Every creative gets the fixed id "e2e", so those built here differ only in markup and origin.
plat::Ad creativeAd(const std::string& html, const std::string& origin)
{
    plat::Ad ad;
    ad.id = "e2e";
    ad.html = html;
    ad.baseUrl = origin;
    return ad;
}

TEST_F(AdsE2ETest, TheCreativesShareOneProcessApartFromTheAppsPageAndReachNoOtherCreative)
{
    auto delegate = std::make_shared<hln::test::RecordingWebViewDelegate>();
    plat::WebViewConfiguration hostConfiguration;
    hostConfiguration.servesAppSchemes = true;
    auto host = plat::WebViewFactory::shared()->createWebView(hostConfiguration);
    host->setNavigationDelegate(delegate);
    host->loadHTMLString("<html><body>host</body></html>", "http://127.0.0.1:9/");
    ASSERT_TRUE(hln::test::runUntil([&] { return !delegate->events.empty() && delegate->events.back() == "finish"; }));
    // Counted once the host page has loaded, so the baseline includes the app page's process;
    // every creative must add to this number.
    const int appProcesses = webContentProcesses();
    ASSERT_GE(appProcesses, 1);

    // A creative of another site first, then the ad server's: two of one origin (the
    // closest two can be) and one of another port. One process per site.
    const std::string first = "<html><head><title>first</title></head><body><script>"
                              "window.name = 'first'; var secret = 'kept';"
                              "document.cookie = 'seen=1'; localStorage.setItem('seen', '1');</script></body></html>";
    auto elsewhere = plat::AdCreativeView::create(creativeAd("<p>elsewhere</p>", "http://localhost:9/"), {});
    ASSERT_TRUE(hln::test::runUntil([&] { return elsewhere->hasLoaded(); }));
    EXPECT_EQ(webContentProcesses(), appProcesses + 1) << "not the app page's process";
    std::vector<std::shared_ptr<plat::AdCreativeView>> creatives;
    // This creative's script names its window "first", keeps a global, and stores a cookie and a
    // local-storage entry, all for the checks below.
    creatives.push_back(plat::AdCreativeView::create(creativeAd(first, "http://127.0.0.1:9/"), {}));
    creatives.push_back(plat::AdCreativeView::create(creativeAd("<p>second</p>", "http://127.0.0.1:9/"), {}));
    // The same host on another port is another origin but the same site, so all three ad-server
    // creatives are expected in one process.
    creatives.push_back(plat::AdCreativeView::create(creativeAd("<p>third</p>", "http://127.0.0.1:10/"), {}));
    ASSERT_TRUE(hln::test::runUntil([&] {
        return std::all_of(creatives.begin(), creatives.end(), [](const auto& creative) { return creative->hasLoaded(); });
    }));
    // Three more creatives add one process: the baseline, plus the "elsewhere" process, plus one
    // shared by the three.
    EXPECT_EQ(webContentProcesses(), appProcesses + 2) << "one process for the ad server's creatives";

    // The second creative finds no window of the first by its name (the first finds
    // itself), and the app's page nothing of either.
    const std::string byName = "(() => { try { const w = window.open('', 'first'); return w ? String(w.secret) : 'none'; }"
                               " catch (e) { return 'refused'; } })()";
    // In the first creative the name "first" is its own window's, so window.open returns itself
    // and the global reads "kept".
    auto itself = evaluate(*creatives[0]->webView(), byName);
    ASSERT_TRUE(itself && !itself->error);
    EXPECT_EQ(itself->value, "kept");
    // For the second creative window.open must return nothing, giving "none"; a reachable first
    // window would give "kept", a thrown error "refused".
    auto reach = evaluate(*creatives[1]->webView(), byName);
    ASSERT_TRUE(reach && !reach->error);
    EXPECT_EQ(reach->value, "none");
    auto inHost = evaluate(*host, "String(document.cookie) + '|' + String(localStorage.getItem('seen'))");
    ASSERT_TRUE(inHost && !inHost->error);
    EXPECT_EQ(inHost->value, "|null");
    // The first creative's title and URL are unchanged, so the lookup by its name loaded nothing
    // over it.
    auto firstStill = evaluate(*creatives[0]->webView(), "document.title + '|' + location.href");
    ASSERT_TRUE(firstStill && !firstStill->error);
    EXPECT_EQ(firstStill->value, "first|http://127.0.0.1:9/");
}

// What a full-screen ad tells its delegate, in order; the reward carries the countdown
// the screen's label showed (as GTK draws it) when it came.
class ScreenDelegate final : public plat::AdInterstitialDelegate, public plat::AdRewardedVideoDelegate {
public:
    // Every callback of both delegate interfaces appends here, so a test compares the whole order
    // at once; both "did receive ad" entries read the same.
    std::vector<std::string> events;
    // Set by a test once the countdown label's widget exists; until then a reward records "showing
    // nothing".
    std::function<std::string()> countdownShown;

    void interstitialDidReceiveAd(plat::AdInterstitial&) override { events.push_back("did receive ad"); }
    void interstitialWillPresentScreen(plat::AdInterstitial&) override { events.push_back("will present screen"); }
    void interstitialDidDismissScreen(plat::AdInterstitial&) override { events.push_back("did dismiss screen"); }
    void rewardedVideoDidReceiveAd(plat::AdRewardedVideo&) override { events.push_back("did receive ad"); }
    void rewardedVideoDidOpen(plat::AdRewardedVideo&) override { events.push_back("did open"); }
    void rewardedVideoDidStartPlaying(plat::AdRewardedVideo&) override { events.push_back("did start playing"); }
    void rewardedVideoDidRewardUser(plat::AdRewardedVideo&, const plat::AdReward& reward) override
    {
        // "%f" prints six decimals, so an amount of 5 reads "5.000000", as the rewarded test
        // expects.
        events.push_back("did reward user " + reward.type + " " + plat::formatC("%f", reward.amount) + " showing "
                         + (countdownShown ? countdownShown() : std::string("nothing")));
    }
    void rewardedVideoDidClose(plat::AdRewardedVideo&) override { events.push_back("did close"); }
};

// A host view controller in a real GTK window (the model window drawn by the renderer, as
// the desktop shows the host) with the scripted ad loader installed.
class AdScreenE2ETest : public hln::test::WebKitTest {
protected:
    void SetUp() override
    {
        WebKitTest::SetUp();
        // Stops when the base fixture skipped or failed, so no window is built on a failed setup.
        if (IsSkipped() || HasFatalFailure())
            return;
        loader = std::make_shared<plat::ScriptedAdLoader>();
        // Installed as the shared loader before any ad is requested, so the tests' loads stay
        // pending in it until fill() answers them.
        plat::AdLoader::setShared(loader);
        // 320 by 480, the same size as the GTK window below, so the rendered model fills the real
        // window.
        window = std::make_shared<plat::Window>(plat::Rect(0, 0, 320, 480));
        host = std::make_shared<plat::ViewController>();
        window->setRootViewController(host);
        window->makeKeyAndVisible();
        renderer = std::make_unique<plat::gtk::ViewRenderer>(window);
        gtkWindow = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(gtkWindow, 320, 480);
        gtk_window_set_child(gtkWindow, renderer->rootWidget());
        gtk_window_present(gtkWindow);
        // Waits until the window is mapped, so later widget lookups and activations act on a shown
        // window.
        ASSERT_TRUE(hln::test::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(gtkWindow)); }));
    }

    void TearDown() override
    {
        // gtkWindow stays null when SetUp stopped early, and nothing is destroyed then.
        if (gtkWindow) {
            // The root widget is detached first, so destroying the window does not tear down the
            // widget the renderer still holds; the renderer is released only after that.
            gtk_window_set_child(gtkWindow, nullptr);
            gtk_window_destroy(gtkWindow);
        }
        renderer.reset();
        WebKitTest::TearDown();
    }

    // The GTK widget of the screen's view `view` that is of `type` (the button, the label).
    GtkWidget* widgetOf(const plat::View& view, GType type) const
    {
        // The widget for a model view may be a container, so the search looks within it for one of
        // the given type; a view with no widget yet gives null.
        GtkWidget* widget = renderer->widgetFor(view);
        return widget ? hln::test::findWidget(widget, [type](GtkWidget* w) { return G_TYPE_CHECK_INSTANCE_TYPE(w, type); })
                      : nullptr;
    }

    // Answers the newest load of `kind` with a one-colour creative.
    void fill(plat::AdKind kind, double seconds = 0)
    {
        // The sample creative of that kind, with only its duration set, in seconds, 0 by default.
        plat::Ad ad = plat::ScriptedAdLoader::sampleAd(kind);
        ad.duration = plat::Duration(seconds);
        // Answers the newest pending load of that kind; fill returning false, as with nothing
        // pending, fails here.
        ASSERT_TRUE(loader->fill(loader->lastPending(kind), ad));
    }

    // Clicks the shown screen's Close button as GTK does for a person (its activation),
    // once the button is on the screen.
    void clickClose(plat::AdScreen& screen)
    {
        GtkWidget* close = nullptr;
        // Polls because the screen's widgets appear on later main-loop turns, and an unmapped
        // button is not yet on screen.
        ASSERT_TRUE(hln::test::runUntil([&] {
            close = widgetOf(*screen.closeButton(), GTK_TYPE_BUTTON);
            return close && gtk_widget_get_mapped(close);
        }));
        // The title is read from the GtkLabel inside the button, as GTK draws it.
        GtkWidget* title = hln::test::findWidget(close, [](GtkWidget* w) { return GTK_IS_LABEL(w); });
        ASSERT_NE(title, nullptr);
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(title)), "Close");
        // Activating a GtkButton emits its clicked signal, the same path a person's click or key
        // press takes.
        gtk_widget_activate(close);
    }

    std::shared_ptr<plat::ScriptedAdLoader> loader;
    std::shared_ptr<plat::Window> window;
    std::shared_ptr<plat::ViewController> host;
    std::unique_ptr<plat::gtk::ViewRenderer> renderer;
    GtkWindow* gtkWindow = nullptr;
    // Created with the fixture, so each test starts with an empty event list.
    std::shared_ptr<ScreenDelegate> delegate = std::make_shared<ScreenDelegate>();
};

TEST_F(AdScreenE2ETest, AnInterstitialCoversTheHostUntilItsCloseButtonIsClicked)
{
    auto interstitial = std::make_shared<plat::AdInterstitial>("test-interstitial");
    interstitial->setDelegate(delegate);
    interstitial->loadRequest(plat::AdRequest::defaultRequest());
    // The pending load is answered with an interstitial of zero duration.
    fill(plat::AdKind::Interstitial);
    ASSERT_TRUE(hln::test::runUntil([&] { return interstitial->isReady(); }));

    interstitial->presentFrom(*host);
    auto screen = interstitial->screen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(host->presentedViewController(), screen);
    EXPECT_NE(renderer->widgetFor(*screen->view()), nullptr);
    // An interstitial shows no countdown; only the rewarded screen has one.
    EXPECT_EQ(screen->countdownLabel(), nullptr);
    clickClose(*screen);

    // Waits on the count because the dismissal comes on a later loop turn than the click.
    ASSERT_TRUE(hln::test::runUntil([&] { return delegate->events.size() == 3; }));
    EXPECT_EQ(delegate->events, (std::vector<std::string> {"did receive ad", "will present screen", "did dismiss screen"}));
    EXPECT_EQ(host->presentedViewController(), nullptr);
    // After dismissal the screen's view has no widget, so it left the real window, and the spent
    // ad leaves the interstitial not ready.
    EXPECT_EQ(renderer->widgetFor(*screen->view()), nullptr);
    EXPECT_FALSE(interstitial->isReady());
}

TEST_F(AdScreenE2ETest, ARewardedScreenCountsDownToZeroBeforeTheRewardAndClosesOnItsButton)
{
    auto video = plat::AdRewardedVideo::shared();
    video->setDelegate(delegate);
    video->loadRequest(plat::AdRequest::defaultRequest(), "test-rewarded");
    // A two-second ad, so the label should go 2, 1, 0 before the reward.
    fill(plat::AdKind::Rewarded, 2);
    ASSERT_TRUE(hln::test::runUntil([&] { return video->isReady(); }));

    video->presentFrom(*host);
    auto screen = video->screen();
    ASSERT_TRUE(screen && screen->countdownLabel());
    GtkWidget* label = nullptr;
    // Waits for the label's GTK widget, which may appear after presentation; the assignment in the
    // condition keeps it for the delegate.
    ASSERT_TRUE(hln::test::runUntil([&] { return (label = widgetOf(*screen->countdownLabel(), GTK_TYPE_LABEL)); }));
    // From here a reward records what the label shows at the moment it arrives.
    delegate->countdownShown = [label] { return std::string(gtk_label_get_text(GTK_LABEL(label))); };
    // What the label shows, each change once, until the reward.
    std::vector<std::string> shown;
    // Samples the label each loop turn and records a value only when it changes, until four events
    // have come: receive, open, start playing, reward. Example: samples "2", "2", "1", "0" give
    // shown {"2", "1", "0"}.
    ASSERT_TRUE(hln::test::runUntil([&] {
        const std::string now = delegate->countdownShown();
        if (shown.empty() || shown.back() != now)
            shown.push_back(now);
        return delegate->events.size() == 4;
    }));
    // The count starts at the ad's duration; "1" must appear on the way, and the reward entry
    // below confirms "0".
    EXPECT_EQ(shown.front(), "2");
    EXPECT_TRUE(std::find(shown.begin(), shown.end(), "1") != shown.end()) << ::testing::PrintToString(shown);
    clickClose(*screen);

    // The fifth event, "did close", comes only after the click.
    ASSERT_TRUE(hln::test::runUntil([&] { return delegate->events.size() == 5; }));
    // The reward entry reads "showing 0", so the reward came only once the label had counted down
    // to zero.
    EXPECT_EQ(delegate->events, (std::vector<std::string> {"did receive ad", "did open", "did start playing",
                                                           "did reward user coins 5.000000 showing 0", "did close"}));
    EXPECT_EQ(host->presentedViewController(), nullptr);
    EXPECT_EQ(renderer->widgetFor(*screen->view()), nullptr);
}

}  // namespace
