/*
 * Drives the ads plugin HLNAds through a host view controller fixture and a scripted ad loader.
 * Each test starts the host with the plugin configured and sends page actions through call(). It
 * answers the loader's pending requests with fill() or fail(), then reads what the page got back
 * as callback answers and document events. The tests cover option parsing, each action's answer in
 * each state, the banner, interstitial and rewarded flows, event data for the page, banner layout
 * against the web view, and cancelling every load once the plugin is disposed. A fake clock drives
 * the rewarded countdown, and fake web views stand in for the creatives.
 */
#include "Plugins/ads/HLNAds.h"

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ads/AdCreativeView.h"
#include "platform/ads/ScriptedAdLoader.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/screens/AdScreen.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/web/FakeWebView.h"
#include "platform/web/FakeWebViewFactory.h"
#include "platform/web/WebViewFactory.h"
#include "tests/support/HostViewControllerFixture.h"
#include "tests/support/PlatformFixture.h"

namespace {

using hln::test::HostViewControllerFixture;
using plat::AdKind;
using plat::Rect;

// One callback answer; status 0 with a default message means no callback with that id arrived.
struct Answer {
    int status = 0;
    HLNValue message;
};

struct Event {
    std::string name;
    HLNValue data;  // null when the event has none
    bool operator==(const Event&) const = default;
};

// Lets gtest print an Event as its name followed by its data as JSON.
std::ostream& operator<<(std::ostream& out, const Event& event) { return out << event.name << " " << event.data.dump(); }

class HLNAdsTest : public ::testing::Test {
protected:
    // Only the screen size and a fresh scripted loader; the host is built by start(), so each test
    // chooses its own configuration.
    void SetUp() override
    {
        plat::Screen::main()->setBounds(Rect(0, 0, 320, 568));
        loader = std::make_shared<plat::ScriptedAdLoader>();
        plat::AdLoader::setShared(loader);
    }

    // Builds and starts a host with the ads feature plus any extra config text, then looks up the
    // plugin. It throws when the plugin is missing. The returned reference stays valid while the
    // plugin member holds it, so tests that reset that member call start() again.
    HLNAds& start(const std::string& elements = "")
    {
        fixture = std::make_unique<HostViewControllerFixture>();
        fixture->factories().registerClass<HLNAds>(HLNAds::kClassName);
        fixture->writeConfig(HostViewControllerFixture::feature("Ads", HLNAds::kClassName, true) + elements);
        fixture->start();
        plugin = fixture->plugin<HLNAds>("Ads");
        if (!plugin)
            throw std::runtime_error("no ads plugin");
        return *plugin;
    }

    // Each call gets a fresh id (Ads1, Ads2, ...) and keeps the last callback under it. There is
    // no pump, so only answers given before the call returns are seen.
    Answer call(const std::string& action, HLNValue arguments = HLNValue::array())
    {
        const std::string id = "Ads" + std::to_string(++calls);
        fixture->call("Ads", action, std::move(arguments), id);
        Answer answer;
        for (const auto& callback : fixture->engine().page().callbacks()) {
            if (callback.callbackId == id)
                answer = {callback.status, callback.message};
        }
        return answer;
    }

    // The document events the page received since the last look, with their data parsed.
    std::vector<Event> events()
    {
        plat::mainQueue().runUntilIdle();
        const auto& all = fixture->engine().page().documentEvents();
        std::vector<Event> result;
        for (; seenEvents < all.size(); ++seenEvents) {
            const auto& event = all[seenEvents];
            Event parsed {event.name, nullptr};
            const std::string prefix = "'" + event.name + "'";
            if (event.arguments.size() > prefix.size() + 1)
                parsed.data = HLNValue::parse(event.arguments.substr(prefix.size() + 1));
            result.push_back(std::move(parsed));
        }
        return result;
    }

    void pump() { plat::mainQueue().runUntilIdle(); }
    // The ASSERT needs a pending request of that kind; the pump lets the plugin's completion reach
    // the page.
    void fill(AdKind kind, plat::Ad ad)
    {
        ASSERT_TRUE(loader->fill(loader->lastPending(kind), std::move(ad)));
        pump();
    }
    void fill(AdKind kind) { fill(kind, plat::ScriptedAdLoader::sampleAd(kind)); }
    // Fails the latest pending request of that kind with the given reason text, then pumps.
    void fail(AdKind kind, const std::string& reason)
    {
        ASSERT_TRUE(loader->fail(loader->lastPending(kind), reason));
        pump();
    }
    // Counts every load started for a kind, cancelled or not, from the loader's records.
    std::size_t loads(AdKind kind) const
    {
        std::size_t count = 0;
        for (const auto& record : loader->records())
            count += record.query.kind == kind;
        return count;
    }

    std::shared_ptr<plat::View> webView() { return fixture->host().webView(); }
    std::shared_ptr<plat::View> hostView() { return fixture->host().view(); }
    // The ad screen presented by the host, or null when nothing is presented or the presented
    // controller is another kind.
    std::shared_ptr<plat::AdScreen> presented()
    {
        return std::dynamic_pointer_cast<plat::AdScreen>(fixture->host().presentedViewController());
    }
    // The creative shown on the ad screen finishes its first load.
    void finishCreativeLoad(const std::shared_ptr<plat::AdCreativeView>& creative)
    {
        // The creative must show a FakeWebView; the ASSERT stops here otherwise.
        auto web = std::dynamic_pointer_cast<plat::FakeWebView>(creative->webView());
        ASSERT_TRUE(web);
        pump();
        // Simulates the finish only if the creative has not reported a load yet, so the finish
        // happens at most once.
        if (!creative->hasLoaded())
            web->simulateLoadFinished();
        pump();
    }

    std::shared_ptr<plat::ScriptedAdLoader> loader;
    std::unique_ptr<HostViewControllerFixture> fixture;
    std::shared_ptr<HLNAds> plugin;
    // Index of the first page event that events() has not returned yet; a new fixture needs it
    // back at 0.
    std::size_t seenEvents = 0;
    int calls = 0;
};

// Wraps one options value as the single-element argument array the actions take.
HLNValue args(HLNValue options) { return HLNValue::array({std::move(options)}); }

Event ev(std::string name, HLNValue data = nullptr) { return {std::move(name), std::move(data)}; }

// --- options ---

TEST_F(HLNAdsTest, StartValuesAndOptions)
{
    // Defaults come from the fixture's configuration: the three test unit ids and the portrait
    // smart banner. Banner auto-show and showing are on and every other flag is off.
    auto& ads = start();
    EXPECT_EQ(ads.publisherId(), "test-banner");
    EXPECT_EQ(ads.interstitialAdId(), "test-interstitial");
    EXPECT_EQ(ads.rewardVideoId(), "test-rewarded");
    EXPECT_EQ(ads.adSize().flags, plat::kAdSizeFlagsSmartBannerPortrait);
    EXPECT_TRUE(ads.autoShow() && ads.autoShowBanner() && ads.bannerShow());
    EXPECT_FALSE(ads.autoShowInterstitial() || ads.autoShowRewardVideo() || ads.bannerAtTop() || ads.bannerOverlap()
                 || ads.offsetTopBar() || ads.isTesting() || ads.bannerIsInitialized() || ads.bannerIsVisible()
                 || ads.isRewardedVideoLoading());

    // setOptions answers 1 even when fields are ignored. The second call's empty publisherId
    // leaves "p1" and its numeric interstitialAdId leaves the default. Its empty forChild clears
    // the earlier "yes", while its empty gender leaves "f".
    EXPECT_EQ(call("setOptions", args({{"publisherId", "p1"}, {"forChild", "yes"}, {"gender", "f"}})).status, 1);
    EXPECT_EQ(call("setOptions", args({{"publisherId", ""}, {"interstitialAdId", 7}, {"forChild", ""}, {"gender", ""}}))
                  .status,
              1);
    EXPECT_EQ(ads.publisherId(), "p1");                      // an empty id is kept
    EXPECT_EQ(ads.interstitialAdId(), "test-interstitial");  // a non-string id counts as absent
    EXPECT_EQ(ads.forChild(), std::nullopt);                 // an empty forChild clears
    EXPECT_EQ(ads.gender(), "f");

    // Booleans, numbers by their boolean reading; a non-dictionary argument changes nothing.
    call("setOptions", args({{"bannerAtTop", 2}, {"overlap", true}, {"offsetTopBar", 0}, {"isTesting", 0.5},
                             {"autoShow", false}, {"adExtras", {{"k", "v"}}}}));
    EXPECT_TRUE(ads.bannerAtTop());
    EXPECT_TRUE(ads.bannerOverlap());
    EXPECT_FALSE(ads.offsetTopBar());
    EXPECT_TRUE(ads.isTesting());
    EXPECT_FALSE(ads.autoShow());
    EXPECT_EQ(ads.adExtras(), HLNValue({{"k", "v"}}));
    // A string or a number as the options argument still answers 1 and leaves every option as it
    // was.
    EXPECT_EQ(call("setOptions", args("bannerAtTop")).status, 1);
    EXPECT_EQ(call("setOptions", args(42)).status, 1);
    EXPECT_TRUE(ads.bannerAtTop());
    // Nothing of the extras reaches a request.
    call("createBannerView");
    ASSERT_EQ(loader->records().size(), 1u);
    // The one banner request uses the publisherId set above as its unit id.
    EXPECT_EQ(loader->records()[0].query.unitId, "p1");
}

// Named sizes map to a width, a height and flags. Any other name, including another letter case of
// a known one, gives -1 x -1 with no flags.
TEST_F(HLNAdsTest, AdSizeNames)
{
    struct Case {
        const char* name;
        double width;
        double height;
        std::uint64_t flags;
    };
    const Case cases[] = {
        {"BANNER", 320, 50, 0},      {"IAB_MRECT", 300, 250, 0},   {"IAB_BANNER", 468, 60, 0},
        {"IAB_LEADERBOARD", 728, 90, 0}, {"LARGE_BANNER", 320, 100, 0}, {"FLUID", 0, 0, 0x20},
        {"SMART_BANNER", 0, 0, 0x12}, {"smart_banner", -1, -1, 0}, {"Banner", -1, -1, 0},
    };
    auto& ads = start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        call("setOptions", args({{"adSize", c.name}}));
        EXPECT_EQ(ads.adSize().width, c.width);
        EXPECT_EQ(ads.adSize().height, c.height);
        EXPECT_EQ(ads.adSize().flags, c.flags);
    }
    // Landscape: the landscape smart banner.
    fixture->window().resize({568, 320});
    pump();
    call("setOptions", args({{"adSize", "SMART_BANNER"}}));
    EXPECT_EQ(ads.adSize().flags, plat::kAdSizeFlagsSmartBannerLandscape);
}

// --- actions in each state ---

TEST_F(HLNAdsTest, ActionAnswersInEachState)
{
    // The callback messages expected when an ad object is missing or not yet loaded.
    const std::string bannerNull = "adView is null, call createBannerView first.";
    const std::string interstitialNull = "interstitialAd is null, call createInterstitialView first.";
    const std::string notReady = "interstitial not ready yet.";
    const std::string rewardNull = "rewardVideoAd is null, call createRewardVideo first.";
    auto& ads = start();

    // None.
    EXPECT_EQ(call("showAd", HLNValue::array({false})).message, bannerNull);
    EXPECT_FALSE(ads.bannerShow());  // set all the same
    // With no banner, showAd without arguments answers 9 and still sets bannerShow back to true.
    EXPECT_EQ(call("showAd").status, 9);
    EXPECT_TRUE(ads.bannerShow());
    EXPECT_EQ(call("showInterstitialAd").message, interstitialNull);
    EXPECT_EQ(call("isInterstitialReady").message, false);
    EXPECT_EQ(call("showRewardVideo").message, rewardNull);
    EXPECT_EQ(call("isRewardVideoReady").message, false);
    // destroyBannerView answers 1 even when there is no banner.
    EXPECT_EQ(call("destroyBannerView").status, 1);

    // Created, not loaded.
    for (const char* action : {"createBannerView", "createInterstitialView", "createRewardVideo"})
        EXPECT_EQ(call(action).status, 1) << action;
    // Created but not loaded: showAd answers 1 and showInterstitialAd refuses with the not-ready
    // text. isInterstitialReady answers false.
    EXPECT_EQ(call("showAd").status, 1);
    const Answer early = call("showInterstitialAd");
    EXPECT_EQ(early.status, 9);
    EXPECT_EQ(early.message, notReady);
    EXPECT_EQ(call("isInterstitialReady").message, false);
    EXPECT_EQ(call("showRewardVideo").status, 1);  // OK also when not ready
    EXPECT_EQ(call("isRewardVideoReady").message, false);
    // Requests on objects already loading answer 1 but start nothing, as the load counts below
    // show.
    EXPECT_EQ(call("requestAd").status, 1);
    EXPECT_EQ(call("requestInterstitialAd").status, 1);
    // Loads in flight are not started twice.
    EXPECT_EQ(loads(AdKind::Banner), 1u);
    EXPECT_EQ(loads(AdKind::Interstitial), 1u);

    // Loaded.
    fill(AdKind::Interstitial);
    fill(AdKind::Rewarded);
    EXPECT_EQ(call("isInterstitialReady").message, true);
    EXPECT_EQ(call("isRewardVideoReady").message, true);

    // Shown, then dismissed: the objects are dropped.
    EXPECT_EQ(call("showInterstitialAd").status, 1);
    EXPECT_EQ(call("isInterstitialReady").message, false);  // one-shot
    ASSERT_TRUE(presented());
    // Closing the interstitial drops it, so a second show gets the create-first text.
    presented()->closeButton()->tap();
    pump();
    EXPECT_EQ(call("showInterstitialAd").message, interstitialNull);
    // The loaded rewarded ad is presented, and closing it drops that object too.
    EXPECT_EQ(call("showRewardVideo").status, 1);
    ASSERT_TRUE(presented());
    presented()->closeButton()->tap();
    pump();
    EXPECT_EQ(call("showRewardVideo").message, rewardNull);
    EXPECT_EQ(call("isRewardVideoReady").message, false);
    EXPECT_EQ(call("destroyBannerView").status, 1);
    // After destroyBannerView, showAd answers the create-first text again.
    EXPECT_EQ(call("showAd").message, bannerNull);
}

// --- banner ---

TEST_F(HLNAdsTest, BannerAutoShowAndLoadEvents)
{
    // With autoShow on, createBannerView puts the banner in the host view at once, before any
    // fill, and turns the host background opaque black. The request asks for 320 x 50.
    auto& ads = start();
    call("createBannerView");
    ASSERT_TRUE(ads.bannerView());
    EXPECT_EQ(ads.bannerView()->superview(), hostView());  // beside: in the superview, at once
    EXPECT_TRUE(ads.bannerIsVisible());
    EXPECT_EQ(hostView()->backgroundColor(), plat::Color({0, 0, 0, 1}));
    EXPECT_EQ(loader->records().at(0).query.width, 320);
    EXPECT_EQ(loader->records().at(0).query.height, 50);
    const auto subviews = hostView()->subviews().size();
    // A fill sends the namespaced LOAD event and then onReceiveAd, and does not add the banner a
    // second time. It lays the banner at 568 - 50 = 518 and shortens the web view to 518. The
    // creative's view fills the banner.
    fill(AdKind::Banner);
    EXPECT_EQ(events(), (std::vector<Event> {ev("ads.banner.events.LOAD"), ev("onReceiveAd")}));
    EXPECT_EQ(hostView()->subviews().size(), subviews);  // added once
    EXPECT_EQ(ads.bannerView()->frame(), Rect(0, 518, 320, 50));
    EXPECT_EQ(webView()->frame(), Rect(0, 0, 320, 518));
    ASSERT_TRUE(ads.bannerView()->creative());
    EXPECT_EQ(ads.bannerView()->creative()->view()->superview(), ads.bannerView());
    EXPECT_EQ(ads.bannerView()->creative()->view()->frame(), Rect(0, 0, 320, 50));

    // destroy: the web view gets the whole superview back.
    call("destroyBannerView");
    // Destroying the banner removes its view, but bannerIsInitialized stays true.
    EXPECT_FALSE(ads.bannerView());
    EXPECT_EQ(webView()->frame(), Rect(0, 0, 320, 568));
    EXPECT_TRUE(ads.bannerIsInitialized());
}

TEST_F(HLNAdsTest, BannerWithoutAutoShowIsShownOnLoadUnlessThePageHidIt)
{
    // A banner created with autoShow false is in no view yet, but bannerShow stays true, so the
    // fill adds it. showAd(false) before the fill keeps it out. Both load events arrive in either
    // case.
    for (bool hideFirst : {false, true}) {
        SCOPED_TRACE(hideFirst);
        hln::test::resetPlatform();
        SetUp();
        // A new fixture has an empty event list, so the index restarts at 0.
        seenEvents = 0;
        auto& ads = start();
        call("createBannerView", args({{"autoShow", false}}));
        ASSERT_TRUE(ads.bannerView());
        EXPECT_FALSE(ads.bannerView()->superview());
        EXPECT_TRUE(ads.bannerShow());
        if (hideFirst)
            call("showAd", HLNValue::array({false}));
        fill(AdKind::Banner);
        EXPECT_EQ(ads.bannerView()->superview() != nullptr, !hideFirst);
        EXPECT_EQ(events().size(), 2u);
        plugin.reset();
        fixture.reset();
    }
}

TEST_F(HLNAdsTest, BannerFailureAndClick)
{
    auto& ads = start();
    call("createBannerView");
    // A failed load sends LOAD_FAIL and onFailedToReceiveAd, both carrying the reason and adType.
    fail(AdKind::Banner, "The ad server answered 500.");
    const HLNValue data = {{"error", "The ad server answered 500."}, {"adType", "banner"}};
    EXPECT_EQ(events(), (std::vector<Event> {ev("ads.banner.events.LOAD_FAIL", data), ev("onFailedToReceiveAd", data)}));
    // Keys in the page's order.
    EXPECT_EQ(fixture->engine().page().documentEvents().back().arguments,
              "'onFailedToReceiveAd',{\"error\":\"The ad server answered 500.\",\"adType\":\"banner\"}");

    // After a reload, a link click in the creative is cancelled in its web view and handed to the
    // application to open. It also sends EXIT_APP and onLeaveToAd.
    call("requestAd");
    fill(AdKind::Banner);
    events();
    auto web = std::dynamic_pointer_cast<plat::FakeWebView>(ads.bannerView()->creative()->webView());
    ASSERT_TRUE(web);
    pump();
    plat::NavigationAction click {"https://advertiser.example/landing?x=1", plat::NavigationType::LinkClicked, false,
                                  "", true};
    EXPECT_EQ(web->simulateNavigation(click), plat::NavigationPolicy::Cancel);
    const HLNValue leave = {{"adType", "banner"}};
    EXPECT_EQ(events(), (std::vector<Event> {ev("ads.banner.events.EXIT_APP", leave), ev("onLeaveToAd", leave)}));
    ASSERT_EQ(plat::Application::shared()->openedURLs().size(), 1u);
    EXPECT_EQ(plat::Application::shared()->openedURLs()[0].absoluteString(), "https://advertiser.example/landing?x=1");

    // No person, or not a web URL: refused, nothing opened.
    plat::LogCapture log;
    EXPECT_EQ(web->simulateNavigation({"https://advertiser.example/auto", plat::NavigationType::Other, false, "", false}),
              plat::NavigationPolicy::Cancel);
    EXPECT_EQ(web->simulateNavigation({"file:///etc/passwd", plat::NavigationType::LinkClicked, false, "", true}),
              plat::NavigationPolicy::Cancel);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(plat::Application::shared()->openedURLs().size(), 1u);
    EXPECT_EQ(log.count("a navigation in the creative was refused"), 2u);
}

TEST_F(HLNAdsTest, CreativeViewIsIsolated)
{
    // The creative's web view has no script message handlers and serves no app schemes. It uses an
    // ephemeral session and a separate content site, and loads its HTML once as a string under
    // that site's root.
    auto& ads = start();
    call("createBannerView");
    fill(AdKind::Banner);
    auto web = std::dynamic_pointer_cast<plat::FakeWebView>(ads.bannerView()->creative()->webView());
    ASSERT_TRUE(web);
    // Not the host's: no handlers, no app schemes, the creatives' session and process.
    EXPECT_TRUE(web->userContentController()->scriptMessageHandlerNames().empty());
    EXPECT_FALSE(web->configuration().servesAppSchemes);
    EXPECT_TRUE(web->configuration().ephemeralSession);
    EXPECT_EQ(web->configuration().outsideContentSite, "http://127.0.0.1");
    ASSERT_EQ(web->loads().size(), 1u);
    EXPECT_EQ(web->loads()[0].kind, plat::FakeWebView::LoadKind::HTMLString);
    EXPECT_EQ(web->loads()[0].url, "http://127.0.0.1/");
}

// --- interstitial ---

TEST_F(HLNAdsTest, InterstitialAutoShowSequence)
{
    // With autoShow, a fill both loads and shows. Four events follow: LOAD and its second name,
    // then OPEN and its second name. The screen covers the whole 320 x 568 window with a Close
    // button and no countdown. Tapping Close dismisses it, sends the close events and drops the
    // interstitial.
    auto& ads = start();
    call("createInterstitialView", args({{"autoShow", true}}));
    fill(AdKind::Interstitial);
    EXPECT_EQ(events(),
              (std::vector<Event> {ev("ads.interstitial.events.LOAD"), ev("onReceiveInterstitialAd"),
                                   ev("ads.interstitial.events.OPEN"), ev("onPresentInterstitialAd")}));
    auto screen = presented();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->view()->frame(), Rect(0, 0, 320, 568));
    EXPECT_EQ(screen->closeButton()->currentTitle(), "Close");
    EXPECT_FALSE(screen->countdownLabel());
    screen->closeButton()->tap();
    pump();
    EXPECT_FALSE(fixture->host().presentedViewController());
    EXPECT_EQ(events(), (std::vector<Event> {ev("ads.interstitial.events.CLOSE"), ev("onDismissInterstitialAd")}));
    EXPECT_FALSE(ads.interstitialView());
}

TEST_F(HLNAdsTest, InterstitialFailureAndPrepare)
{
    start();
    call("prepareInterstitial");
    // Only one interstitial load is recorded for prepareInterstitial.
    EXPECT_EQ(loads(AdKind::Interstitial), 1u);  // the second load is ignored while the first is in flight
    fill(AdKind::Interstitial);
    EXPECT_EQ(events(), (std::vector<Event> {ev("ads.interstitial.events.LOAD"), ev("onReceiveInterstitialAd")}));
    // prepareInterstitial only loads; nothing is presented after the fill.
    EXPECT_FALSE(fixture->host().presentedViewController());  // autoShow false by default for interstitials

    // Creating again after the fill starts a new load, and its failure carries the interstitial
    // adType.
    call("createInterstitialView");
    fail(AdKind::Interstitial, "No fill.");
    const HLNValue data = {{"error", "No fill."}, {"adType", "interstitial"}};
    EXPECT_EQ(events(),
              (std::vector<Event> {ev("ads.interstitial.events.LOAD_FAIL", data), ev("onFailedToReceiveAd", data)}));
}

TEST_F(HLNAdsTest, PresentationOverAnotherScreenIsRefusedAndTheAdStaysReady)
{
    // While another controller is presented, showInterstitialAd still answers 1 but only logs. It
    // sends no event and leaves the ad ready for a later show.
    auto& ads = start();
    call("createInterstitialView");
    fill(AdKind::Interstitial);
    events();
    auto other = std::make_shared<plat::ViewController>();
    fixture->host().presentViewController(other, false);
    pump();
    plat::LogCapture log;
    EXPECT_EQ(call("showInterstitialAd").status, 1);
    EXPECT_TRUE(log.contains("another screen is shown"));
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(ads.interstitialView()->isReady());
}

// --- rewarded ---

TEST_F(HLNAdsTest, RewardedSequence)
{
    auto& ads = start();
    call("createRewardVideo");
    // The second create during the load starts nothing.
    call("createRewardVideo");
    EXPECT_EQ(loads(AdKind::Rewarded), 1u);
    EXPECT_TRUE(ads.isRewardedVideoLoading());
    fill(AdKind::Rewarded);
    EXPECT_FALSE(ads.isRewardedVideoLoading());
    // A loaded rewarded ad sends only the namespaced LOAD event.
    EXPECT_EQ(events(), (std::vector<Event> {ev("ads.rewardvideo.events.LOAD")}));

    call("showRewardVideo");
    auto screen = presented();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->countdownLabel());
    // The countdown starts at 15; OPEN and START come only once the creative has finished loading.
    EXPECT_EQ(screen->countdownLabel()->text(), "15");
    finishCreativeLoad(ads.rewardVideoView()->creative());
    EXPECT_EQ(events(), (std::vector<Event> {ev("ads.rewardvideo.events.OPEN"), ev("ads.rewardvideo.events.START")}));
    // Advancing the fake clock 10 seconds makes the pump run the timer work, leaving 15 - 10 = 5
    // on the label.
    hln::test::fakeClock().advance(plat::Duration(10));
    pump();
    EXPECT_EQ(screen->countdownLabel()->text(), "5");
    EXPECT_TRUE(events().empty());
    hln::test::fakeClock().advance(plat::Duration(5));
    pump();
    EXPECT_EQ(screen->countdownLabel()->text(), "0");
    // At 0 exactly one REWARD event goes out; its raw text prints the amount with six decimals.
    const auto rewarded = events();
    ASSERT_EQ(rewarded.size(), 1u);
    EXPECT_EQ(rewarded[0].name, "ads.rewardvideo.events.REWARD");
    EXPECT_EQ(fixture->engine().page().documentEvents().back().arguments,
              "'ads.rewardvideo.events.REWARD',{\"adNetwork\":\"HollinAds\",\"adType\":\"rewardvideo\","
              "\"adEvent\":\"onRewardedVideo\",\"rewardType\":\"coins\",\"rewardAmount\":5.000000}");
    screen->closeButton()->tap();
    pump();
    EXPECT_EQ(events(), (std::vector<Event> {ev("ads.rewardvideo.events.CLOSE")}));
    EXPECT_FALSE(ads.rewardVideoView());
    // After close the object is gone, so a further show answers 9.
    EXPECT_EQ(call("showRewardVideo").status, 9);
}

TEST_F(HLNAdsTest, RewardedCloseBeforeTheEndGivesNoReward)
{
    auto& ads = start();
    call("createRewardVideo", args({{"autoShow", true}}));
    fill(AdKind::Rewarded);
    auto screen = presented();
    ASSERT_TRUE(screen);
    finishCreativeLoad(ads.rewardVideoView()->creative());
    // Closed at 3 of 15 seconds; the 30 seconds advanced after the close still bring no REWARD.
    hln::test::fakeClock().advance(plat::Duration(3));
    pump();
    screen->closeButton()->tap();
    pump();
    hln::test::fakeClock().advance(plat::Duration(30));
    pump();
    EXPECT_EQ(events(), (std::vector<Event> {ev("ads.rewardvideo.events.LOAD"), ev("ads.rewardvideo.events.OPEN"),
                                             ev("ads.rewardvideo.events.START"), ev("ads.rewardvideo.events.CLOSE")}));
}

TEST_F(HLNAdsTest, RewardedFailureClearsTheFlagAndAHangKeepsIt)
{
    auto& ads = start();
    call("createRewardVideo");
    // A failure clears the loading flag, so the next create starts a second load.
    fail(AdKind::Rewarded, "Timed out.");
    EXPECT_FALSE(ads.isRewardedVideoLoading());
    EXPECT_EQ(events(), (std::vector<Event> {ev("ads.rewardvideo.events.LOAD_FAIL",
                                                {{"error", "Timed out."}, {"adType", "rewardvideo"}})}));
    call("createRewardVideo");
    EXPECT_EQ(loads(AdKind::Rewarded), 2u);
    // The scripted loader never answers: the flag stays and later creates do nothing.
    call("createRewardVideo");
    EXPECT_TRUE(ads.isRewardedVideoLoading());
    EXPECT_EQ(loads(AdKind::Rewarded), 2u);
}

// --- events as data ---

TEST_F(HLNAdsTest, ServerTextsCannotBreakOutOfTheScript)
{
    // A reason with quotes, a newline, a closing script tag and U+2028, and a reward type holding
    // a quote and script text.
    const std::string reason = "it's \"bad\"\n</script>\u2028";
    const std::string type = "x');alert(1);//";
    // failureData gives JSON that parses back to the exact texts. It holds no raw newline or
    // U+2028, characters that end a line in a script.
    EXPECT_EQ(HLNValue::parse(HLNAds::failureData(reason, "banner")), HLNValue({{"error", reason}, {"adType", "banner"}}));
    EXPECT_EQ(HLNAds::failureData(reason, "banner").find('\n'), std::string::npos);
    EXPECT_EQ(HLNAds::failureData(reason, "banner").find("\u2028"), std::string::npos);
    const HLNValue reward = HLNValue::parse(HLNAds::rewardData({type, 2.5}));
    EXPECT_EQ(reward["rewardType"], type);
    EXPECT_EQ(reward["rewardAmount"], 2.5);
    // A NaN or infinite amount becomes null in the JSON and logs a "not a finite number" line.
    for (double amount : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        plat::LogCapture log;
        const HLNValue data = HLNValue::parse(HLNAds::rewardData({"coins", amount}));
        EXPECT_TRUE(data["rewardAmount"].is_null());
        EXPECT_TRUE(log.contains("not a finite number"));
    }
    // With empty data the script passes only the event name.
    EXPECT_EQ(HLNAds::eventScript("onReceiveAd", ""), "javascript:hollin.fireDocumentEvent('onReceiveAd');");

    // Through the page: one event whose value is exactly the text.
    start();
    call("createBannerView");
    fail(AdKind::Banner, reason);
    const auto received = events();
    ASSERT_EQ(received.size(), 2u);
    // Sent through the page, the reason arrives as the event's error value unchanged.
    EXPECT_EQ(received[0].data["error"], reason);
}

TEST_F(HLNAdsTest, CallbackTable)
{
    // The callbacks with nothing but their events, straight from the client's side.
    auto& ads = start();
    // Bare ad objects, for calling the plugin's client callbacks directly. The banner callbacks
    // send both names, and the interstitial leave adds onLeaveToAd. The rewarded callbacks send
    // only the namespaced names.
    plat::AdBannerView banner(plat::kAdSizeBanner);
    plat::AdInterstitial interstitial("u");
    plat::AdRewardedVideo video;
    ads.adViewWillPresentScreen(banner);
    ads.adViewDidDismissScreen(banner);
    ads.interstitialWillLeaveApplication(interstitial);
    ads.rewardedVideoWillLeaveApplication(video);
    ads.rewardedVideoDidOpen(video);
    ads.rewardedVideoDidStartPlaying(video);
    EXPECT_EQ(events(),
              (std::vector<Event> {ev("ads.banner.events.OPEN"), ev("onPresentAd"), ev("ads.banner.events.CLOSE"),
                                   ev("onDismissAd"), ev("ads.interstitial.events.EXIT_APP", {{"adType", "interstitial"}}),
                                   ev("onLeaveToAd", {{"adType", "interstitial"}}),
                                   ev("ads.rewardvideo.events.EXIT_APP", {{"adType", "rewardvideo"}}),
                                   ev("ads.rewardvideo.events.OPEN"), ev("ads.rewardvideo.events.START")}));
}

// --- layout ---

TEST_F(HLNAdsTest, LayoutTable)
{
    struct Case {
        bool top;
        bool overlap;
        bool offset;
        Rect banner;
        Rect web;
    };
    // Window 320 x 568, banner 320 x 50, and a 20 band kept when offset is set. Beside the page,
    // the web view gives up the banner's band. For example, bottom with offset gives a web view
    // from 20 with 568 - 20 - 50 = 498. Over the page, the web view keeps the banner's area and
    // loses only the 20 when offset is set. The banner's frame is then in web view coordinates, so
    // the bottom one sits at 548 - 50 = 498.
    const Case cases[] = {
        {false, false, false, {0, 518, 320, 50}, {0, 0, 320, 518}},
        {false, false, true, {0, 518, 320, 50}, {0, 20, 320, 498}},
        {true, false, true, {0, 20, 320, 50}, {0, 70, 320, 498}},
        {true, false, false, {0, 0, 320, 50}, {0, 50, 320, 518}},
        {true, true, false, {0, 0, 320, 50}, {0, 0, 320, 568}},
        {true, true, true, {0, 0, 320, 50}, {0, 20, 320, 548}},
        {false, true, false, {0, 518, 320, 50}, {0, 0, 320, 568}},
        {false, true, true, {0, 498, 320, 50}, {0, 20, 320, 548}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "top " << c.top << " overlap " << c.overlap << " offset " << c.offset);
        hln::test::resetPlatform();
        SetUp();
        auto& ads = start();
        call("createBannerView", args({{"adSize", "BANNER"}, {"bannerAtTop", c.top}, {"overlap", c.overlap},
                                       {"offsetTopBar", c.offset}}));
        // Over the page the banner's parent is the web view; beside it, the host view.
        EXPECT_EQ(ads.bannerView()->superview(), c.overlap ? webView() : hostView());
        EXPECT_EQ(ads.bannerView()->frame(), c.banner);
        EXPECT_EQ(webView()->frame(), c.web);
        plugin.reset();
        fixture.reset();
    }
}

TEST_F(HLNAdsTest, LayoutSafeAreaHiddenParentAndTurns)
{
    auto& ads = start();
    call("createBannerView");
    // Safe-area insets: the bottom, beside banner sits above the bottom inset.
    fixture->window().setSafeAreaInsets({0, 10, 34, 10});
    ads.resizeViews();
    EXPECT_EQ(ads.bannerView()->frame(), Rect(10, 484, 300, 50));
    EXPECT_EQ(webView()->frame(), Rect(0, 0, 320, 484));
    fixture->window().setSafeAreaInsets({});
    ads.resizeViews();

    // A banner of a fixed size keeps its width at the bottom beside the page, centred
    // between the side insets, as it does at the top and over the page.
    struct Fixed {
        const char* size;
        plat::EdgeInsets insets;
        Rect banner;
    };
    // Fixed sizes centre between the side insets. IAB_MRECT sits at (320 - 300) / 2 = 10, and with
    // sides 4 and 16 at 4 + 0 = 4. The 728-wide leaderboard lands at (320 - 728) / 2 = -204.
    // BANNER with 10-point sides lands at 10 + (300 - 320) / 2 = 0. The top is the height minus
    // the bottom inset minus the banner height, e.g. 568 - 34 - 250 = 284.
    const Fixed fixedSizes[] = {
        {"IAB_MRECT", {}, {10, 318, 300, 250}},
        {"IAB_MRECT", {0, 4, 34, 16}, {4, 284, 300, 250}},
        {"IAB_LEADERBOARD", {}, {-204, 478, 728, 90}},
        {"BANNER", {0, 10, 34, 10}, {0, 484, 320, 50}},
    };
    for (const auto& fixed : fixedSizes) {
        SCOPED_TRACE(fixed.size);
        call("destroyBannerView");
        call("createBannerView", args({{"adSize", fixed.size}}));
        fixture->window().setSafeAreaInsets(fixed.insets);
        ads.resizeViews();
        EXPECT_EQ(ads.bannerView()->frame(), fixed.banner);
        // The web view's height equals the banner's top, so they never overlap.
        EXPECT_EQ(webView()->frame().size.height, fixed.banner.origin.y);
    }
    fixture->window().setSafeAreaInsets({});
    call("destroyBannerView");
    call("createBannerView", args({{"adSize", "SMART_BANNER"}}));
    ads.resizeViews();

    // A hidden banner, or one whose parent no longer matches overlap: F only.
    ads.bannerView()->setHidden(true);
    ads.resizeViews();
    EXPECT_EQ(webView()->frame(), Rect(0, 0, 320, 568));
    ads.bannerView()->setHidden(false);
    call("setOptions", args({{"overlap", true}}));
    ads.resizeViews();
    EXPECT_EQ(webView()->frame(), Rect(0, 0, 320, 568));
    call("setOptions", args({{"overlap", false}}));

    // Landscape turns the portrait smart banner into the landscape one first.
    fixture->window().resize({568, 320});
    pump();
    EXPECT_EQ(ads.bannerView()->adSize().flags, plat::kAdSizeFlagsSmartBannerLandscape);
    EXPECT_EQ(ads.bannerView()->frame(), Rect(0, 288, 568, 32));
    EXPECT_EQ(webView()->frame(), Rect(0, 0, 568, 288));
    EXPECT_EQ(ads.adSize().flags, plat::kAdSizeFlagsSmartBannerPortrait);  // the property stays

    // A resize that does not turn the window re-lays the banner too.
    fixture->window().resize({600, 400});
    pump();
    EXPECT_EQ(ads.bannerView()->frame(), Rect(0, 368, 600, 32));
    EXPECT_EQ(webView()->frame(), Rect(0, 0, 600, 368));
}

// --- the end ---

TEST_F(HLNAdsTest, NothingReachesThePageAfterTheEnd)
{
    // destroyBannerView cancels the banner's pending load, so filling it afterwards returns false.
    // dispose then cancels the other two, leaving nothing pending, every record cancelled and no
    // event for the page.
    auto& ads = start();
    call("createBannerView");
    call("createInterstitialView");
    call("createRewardVideo");
    const auto banner = loader->lastPending(AdKind::Banner);
    call("destroyBannerView");
    EXPECT_FALSE(loader->fill(banner, plat::ScriptedAdLoader::sampleAd(AdKind::Banner)));  // cancelled
    ads.dispose();
    pump();
    EXPECT_TRUE(loader->pending().empty());
    for (const auto& record : loader->records())
        EXPECT_TRUE(record.cancelled);
    EXPECT_TRUE(events().empty());
}

}  // namespace
