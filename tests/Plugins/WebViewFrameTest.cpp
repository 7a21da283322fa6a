// The web view's frame has one owner, the host view controller: the status bar, the banner
// and the keyboard each give it the band they keep, in whatever order.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "HollinLib/HLNNotifications.h"
#include "Plugins/ads/HLNAds.h"
#include "Plugins/statusbar/HLNStatusBar.h"
#include "platform/ads/ScriptedAdLoader.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"
#include "tests/support/HostViewControllerFixture.h"
#include "tests/support/PlatformFixture.h"

namespace {

using hln::test::HostViewControllerFixture;
using plat::Rect;

// The three states the tests drive: overlaysWebView(true), overlaysWebView(false), or hide.
enum class StatusBar { Overlaying, Below, Hidden };

class WebViewFrameTest : public ::testing::Test {
protected:
    // Rebuilds the platform and a host with the status bar and ads plugins for each run, so no
    // frame carries over between runs.
    void start()
    {
        hln::test::resetPlatform();
        plat::Screen::main()->setBounds(Rect(0, 0, 320, 568));
        plat::AdLoader::setShared(std::make_shared<plat::ScriptedAdLoader>());
        fixture = std::make_unique<HostViewControllerFixture>();
        fixture->factories().registerClass<HLNStatusBar>(HLNStatusBar::kClassName);
        fixture->factories().registerClass<HLNAds>(HLNAds::kClassName);
        fixture->writeConfig(HostViewControllerFixture::feature("StatusBar", HLNStatusBar::kClassName, true)
                             + HostViewControllerFixture::feature("Ads", HLNAds::kClassName, true));
        fixture->start();
    }

    // Uses the service name plus "1" as callback id, then drains the main queue so layout has
    // settled before frames are read.
    void call(const std::string& service, const std::string& action, HLNValue arguments = HLNValue::array())
    {
        fixture->call(service, action, std::move(arguments), service + "1");
        plat::mainQueue().runUntilIdle();
    }

    void setStatusBar(StatusBar state)
    {
        if (state == StatusBar::Hidden)
            call("StatusBar", "hide");
        else
            call("StatusBar", "overlaysWebView", HLNValue::array({state == StatusBar::Overlaying}));
    }

    // A 320 x 50 BANNER, at the top or the bottom; offsetTopBar makes the layout leave the status
    // bar's 20.
    void createBanner(bool top, bool offsetTopBar)
    {
        call("Ads", "createBannerView",
             HLNValue::array({HLNValue {{"adSize", "BANNER"}, {"bannerAtTop", top}, {"offsetTopBar", offsetTopBar}}}));
    }

    std::shared_ptr<plat::View> webView() { return fixture->host().webView(); }
    std::shared_ptr<plat::View> banner() { return fixture->plugin<HLNAds>("Ads")->bannerView(); }

    std::unique_ptr<HostViewControllerFixture> fixture;
};

// Every combination runs twice, once with the status bar set before the banner and once after, and
// both orders must give the same frames. For example, Below with a top banner: the bar keeps 0 to
// 20, the banner sits at 20 to 70, and the web view starts at 70 with 568 - 70 = 498. Overlaying
// with offsetTopBar lays out like Below, and Hidden ignores offsetTopBar.
TEST_F(WebViewFrameTest, StatusBarAndBannerGiveTheSameFramesInEitherOrder)
{
    struct Case {
        StatusBar statusBar;
        bool top;
        bool offsetTopBar;
        Rect web;
        Rect banner;
    };
    // The status bar is 20 high; the banner 320 x 50 in a 320 x 568 window.
    const Case cases[] = {
        {StatusBar::Overlaying, true, false, {0, 50, 320, 518}, {0, 0, 320, 50}},
        {StatusBar::Overlaying, false, false, {0, 0, 320, 518}, {0, 518, 320, 50}},
        {StatusBar::Overlaying, true, true, {0, 70, 320, 498}, {0, 20, 320, 50}},
        {StatusBar::Overlaying, false, true, {0, 20, 320, 498}, {0, 518, 320, 50}},
        {StatusBar::Below, true, false, {0, 70, 320, 498}, {0, 20, 320, 50}},
        {StatusBar::Below, false, false, {0, 20, 320, 498}, {0, 518, 320, 50}},
        {StatusBar::Below, true, true, {0, 70, 320, 498}, {0, 20, 320, 50}},
        {StatusBar::Below, false, true, {0, 20, 320, 498}, {0, 518, 320, 50}},
        {StatusBar::Hidden, true, false, {0, 50, 320, 518}, {0, 0, 320, 50}},
        {StatusBar::Hidden, false, false, {0, 0, 320, 518}, {0, 518, 320, 50}},
        {StatusBar::Hidden, true, true, {0, 50, 320, 518}, {0, 0, 320, 50}},
        {StatusBar::Hidden, false, true, {0, 0, 320, 518}, {0, 518, 320, 50}},
    };
    for (const auto& c : cases) {
        for (const bool statusBarFirst : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "status bar " << int(c.statusBar) << " top " << c.top << " offset "
                                              << c.offsetTopBar << " status bar first " << statusBarFirst);
            start();
            if (statusBarFirst)
                setStatusBar(c.statusBar);
            createBanner(c.top, c.offsetTopBar);
            if (!statusBarFirst)
                setStatusBar(c.statusBar);
            EXPECT_EQ(webView()->frame(), c.web);
            EXPECT_EQ(banner()->frame(), c.banner);

            // The banner gone, the status bar's band alone is left.
            call("Ads", "destroyBannerView");
            // Only the status bar's band is left: 20 when the bar sits below, or overlays with
            // offsetTopBar set, else 0. So Overlaying without the offset gives the web view the
            // full 568.
            const double band = c.statusBar == StatusBar::Below
                                        || (c.offsetTopBar && c.statusBar != StatusBar::Hidden)
                                    ? 20
                                    : 0;
            EXPECT_EQ(webView()->frame(), Rect(0, band, 320, 568 - band));
            fixture.reset();
        }
    }
}

// With the bar below and a bottom banner, the web view is 20 to 518. A 216-high keyboard shortens
// it to 568 - 20 - 216 = 332 and leaves the banner at 518 under the keyboard. A 30-high keyboard
// covers less than the banner's 50, so the frame returns to 498 high. The layout notification is
// counted only on steps where the web view's frame changed: two at setup, then one for each of the
// two keyboard shows.
TEST_F(WebViewFrameTest, TheKeyboardCoversTheBottomBannerIncludedAndEachLayoutIsAnnounced)
{
    start();
    int layouts = 0;
    auto token = plat::NotificationCenter::defaultCenter().addObserver(
        HLNWebViewDidLayoutNotification, nullptr, [&](const plat::Notification&) { ++layouts; });
    setStatusBar(StatusBar::Below);
    createBanner(false, false);
    EXPECT_EQ(webView()->frame(), Rect(0, 20, 320, 498));
    EXPECT_EQ(layouts, 2);

    plat::Keyboard::shared()->simulateShow(Rect(0, 568 - 216, 320, 216));
    EXPECT_EQ(webView()->frame(), Rect(0, 20, 320, 568 - 20 - 216));
    EXPECT_EQ(banner()->frame(), Rect(0, 518, 320, 50));  // under the keyboard
    plat::Keyboard::shared()->simulateShow(Rect(0, 568 - 30, 320, 30));  // less than the banner
    EXPECT_EQ(webView()->frame(), Rect(0, 20, 320, 498));
    plat::Keyboard::shared()->simulateHide();
    EXPECT_EQ(webView()->frame(), Rect(0, 20, 320, 498));
    EXPECT_EQ(layouts, 4);

    // A desktop keyboard (height 0) changes nothing.
    plat::Keyboard::shared()->simulateShow(plat::Keyboard::desktopFrame());
    EXPECT_EQ(webView()->frame(), Rect(0, 20, 320, 498));
    EXPECT_EQ(layouts, 4);
    fixture.reset();
}

}  // namespace
