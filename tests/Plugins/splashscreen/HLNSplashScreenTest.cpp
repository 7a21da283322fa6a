/*
 * Tests the splash screen plugin from several sides: the static choice of an image name, the
 * detection of the current device, and the hide timing measured on the fake main-queue clock. They
 * also cover how touches and autorotation are held while the splash is shown, the spinner
 * preferences, the missing-image warning, image layout, and a host that is not a view controller.
 * Most tests loop over a case table and call fresh() before each case, because platform state such
 * as idiom, screen bounds and scale carries over otherwise. Platform state is set before start(),
 * since the plugin reads it when the fixture starts.
 */
#include "Plugins/splashscreen/HLNSplashScreen.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HollinLib/HLNNotifications.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "tests/support/FakeHost.h"
#include "tests/support/HostViewControllerFixture.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/TestImages.h"

namespace {

using hln::test::HostViewControllerFixture;
using hln::test::pngHeader;
using plat::Rect;

// Builds a phone record whose size flag matches the screen's long side. Any other side, such as
// 844, sets no size flag and leaves a phone of no known size.
HLNSplashDevice phone(int side)
{
    HLNSplashDevice device;
    device.iPhone = true;
    device.iPhone4 = side == 480;
    device.iPhone5 = side == 568;
    device.iPhone6 = side == 667;
    device.iPhone6Plus = side == 736;
    return device;
}

// Builds a pad record with only the iPad flag set, and no size or retina flags.
HLNSplashDevice pad()
{
    HLNSplashDevice device;
    device.iPad = true;
    return device;
}

class HLNSplashScreenTest : public ::testing::Test {
protected:
    // Builds a new host fixture and registers the plugin class under its name. It writes each
    // image's bytes into the bundle before start() so the plugin can find them when it loads. The
    // caller's elements are appended after the SplashScreen feature, which is how preferences
    // reach the config. Throws if the plugin is not found, so a case stops instead of
    // dereferencing null.
    HLNSplashScreen& start(const std::string& elements = "", const std::string& info = "",
                           const std::vector<std::pair<std::string, std::string>>& images = {})
    {
        fixture = std::make_unique<HostViewControllerFixture>();
        fixture->factories().registerClass<HLNSplashScreen>(HLNSplashScreen::kClassName);
        for (const auto& [name, bytes] : images)
            std::ofstream(fixture->bundlePath() + "/" + name, std::ios::binary) << bytes;
        if (!info.empty())
            fixture->writeInfo(info);
        fixture->writeConfig(HostViewControllerFixture::feature("SplashScreen", HLNSplashScreen::kClassName, true)
                             + elements);
        fixture->start();
        plugin = fixture->plugin<HLNSplashScreen>("SplashScreen");
        if (!plugin)
            throw std::runtime_error("no splash screen plugin");
        return *plugin;
    }

    // Drops the plugin before the fixture that hosts it, then resets platform state so the next
    // case starts from defaults.
    void fresh()
    {
        plugin.reset();
        fixture.reset();
        hln::test::resetPlatform();
    }

    // The page-load notification is the trigger that auto-hide waits for.
    void pageDidLoad() { plat::NotificationCenter::defaultCenter().post(HLNPageDidLoadNotification); }
    std::shared_ptr<plat::View> hostView() { return fixture->host().view(); }

    std::unique_ptr<HostViewControllerFixture> fixture;
    std::shared_ptr<HLNSplashScreen> plugin;
};

TEST_F(HLNSplashScreenTest, ImageNames)
{
    using plat::InterfaceOrientationMask;
    constexpr InterfaceOrientationMask both = plat::kInterfaceOrientationMaskAllButUpsideDown;
    constexpr InterfaceOrientationMask portrait = plat::kInterfaceOrientationMaskPortrait;
    constexpr InterfaceOrientationMask landscape = plat::kInterfaceOrientationMaskLandscape;
    struct Case {
        HLNSplashDevice device;
        int orientation;
        InterfaceOrientationMask supported;
        std::optional<std::string> imageFile;
        std::optional<std::string> storyboard;
        const char* name;
    };
    // The rows give these patterns. With no image file the base name is Default. A named image
    // gets "-800" on the 667 and 736 phones and "-700" on the 480 and 568 phones and on the pad. A
    // trailing ".png" is dropped, but only the last dot goes, so "my.splash.png" gives
    // "my.splash". The supported mask overrides the orientation: a 736 phone in orientation 3 with
    // portrait-only support gets Default-736h. The storyboard HLNLaunchScreen gives
    // LaunchStoryboard, and any other storyboard is ignored.
    const Case cases[] = {
        {phone(667), 1, both, std::nullopt, std::nullopt, "Default-667h"},
        {phone(667), 1, both, "LaunchImage", std::nullopt, "LaunchImage-800-667h"},
        {phone(736), 1, both, "LaunchImage", std::nullopt, "LaunchImage-800-Portrait-736h"},
        {phone(736), 3, both, "LaunchImage", std::nullopt, "LaunchImage-800-Landscape-736h"},
        {phone(736), 3, portrait, std::nullopt, std::nullopt, "Default-736h"},
        {phone(736), 1, landscape, std::nullopt, std::nullopt, "Default-Landscape-736h"},
        {pad(), 1, landscape, std::nullopt, std::nullopt, "Default-Landscape"},
        {pad(), 4, landscape, std::nullopt, std::nullopt, "Default-Landscape"},
        {pad(), 4, portrait, std::nullopt, std::nullopt, "Default-Portrait"},
        {pad(), 2, both, std::nullopt, std::nullopt, "Default-Portrait"},
        {pad(), 4, both, "LaunchImage.png", std::nullopt, "LaunchImage-700-Landscape"},
        {phone(480), 1, both, std::nullopt, std::nullopt, "Default"},
        {phone(480), 1, both, "LaunchImage", std::nullopt, "LaunchImage-700"},
        {phone(568), 1, both, "LaunchImage", std::nullopt, "LaunchImage-700-568h"},
        {phone(844), 1, both, "Splash.png", std::nullopt, "Splash"},
        {phone(844), 1, both, "my.splash.png", std::nullopt, "my.splash"},
        {phone(844), 1, both, "Default", "HLNLaunchScreen", "LaunchStoryboard"},
        {phone(844), 1, both, std::nullopt, "OtherLaunchScreen", "Default"},
    };
    // Streaming the expected name labels which row failed.
    for (const auto& c : cases) {
        EXPECT_EQ(HLNSplashScreen::getImageName(c.orientation, c.supported, c.device, c.storyboard, c.imageFile), c.name)
            << c.name;
    }

    // The device record: the desktop (no idiom, the 390×844 model screen) is a phone of no known size.
    struct DeviceCase {
        plat::UserInterfaceIdiom idiom;
        double width, height, scale;
        HLNSplashDevice device;
    };
    // Only the scale-2 row expects retina. The 736.9×414 row at scale 3 expects phone(736) without
    // retina, so a landscape screen is matched by its longer side.
    HLNSplashDevice retinaPhone = phone(667);
    retinaPhone.retina = true;
    const DeviceCase devices[] = {
        {plat::UserInterfaceIdiom::Unspecified, 390, 844, 1, phone(844)},
        {plat::UserInterfaceIdiom::Phone, 375, 667, 2, retinaPhone},
        {plat::UserInterfaceIdiom::Phone, 736.9, 414, 3, phone(736)},
        {plat::UserInterfaceIdiom::Pad, 768, 1024, 1, pad()},
    };
    for (const auto& d : devices) {
        // getCurrentDevice reads the idiom, bounds and scale, so all three are set before each
        // call.
        plat::Application::shared()->setUserInterfaceIdiom(d.idiom);
        plat::Screen::main()->setBounds(Rect(0, 0, d.width, d.height));
        plat::Screen::main()->setScale(d.scale);
        EXPECT_EQ(HLNSplashScreen::getCurrentDevice(), d.device) << d.width << "x" << d.height;
    }
}

TEST_F(HLNSplashScreenTest, HidingTimesOnTheFakeClock)
{
    enum class Trigger { PageLoad, HideAction };
    struct Case {
        const char* name;
        std::string preferences;
        Trigger trigger;
        std::optional<double> fadeStart;  // seconds after the trigger; none: stays up
        double fadeSeconds;
    };
    // preference is called through this pointer to build one config preference element per call.
    auto pref = &HostViewControllerFixture::preference;
    // The rows turn fade values into seconds as follows: "2" becomes 2 s, "30" becomes 0.03 s and
    // "1500" becomes 1.5 s. A delay of 3500 starts the fade at 3 s, no fade removes the view at 3
    // s, and the hide action starts fading at once.
    const Case cases[] = {
        {"defaults", "", Trigger::PageLoad, 2, 0.5},
        {"a delay of 3500 is cut to 3 s", pref("SplashScreenDelay", "3500"), Trigger::PageLoad, 3, 0.5},
        {"a fade of 2 means 2000 ms", pref("FadeSplashScreenDuration", "2"), Trigger::PageLoad, 1, 2},
        {"a fade of 30 means 30 ms", pref("FadeSplashScreenDuration", "30"), Trigger::PageLoad, 2, 0.03},
        {"no fade", pref("FadeSplashScreen", "false"), Trigger::PageLoad, 3, 0},
        {"hide action", "", Trigger::HideAction, 0, 0.5},
        {"no auto-hide: a page load leaves it up", pref("AutoHideSplashScreen", "false"), Trigger::PageLoad,
         std::nullopt, 0},
        {"no auto-hide: hide waits the fade cut to seconds",
         pref("AutoHideSplashScreen", "false") + pref("FadeSplashScreenDuration", "1500"), Trigger::HideAction, 1, 1.5},
        {"no auto-hide and no fade: hide removes it at once",
         pref("AutoHideSplashScreen", "false") + pref("FadeSplashScreen", "false"), Trigger::HideAction, 0, 0},
    };
    for (const auto& c : cases) {
        fresh();
        // The preferences go in as config elements, and the image view must already be in the host
        // view before the trigger.
        start(c.preferences);
        const auto image = plugin->imageView();
        ASSERT_TRUE(image && image->superview() == hostView()) << c.name;
        if (c.trigger == Trigger::PageLoad)
            pageDidLoad();
        else
            fixture->call("SplashScreen", "hide", HLNValue::array(), "SplashScreen1");

        std::optional<double> fadeStart, gone;
        std::optional<double> fadeSeconds;
        // Step 0 only drains the queue without moving the clock, and each later step advances 10
        // ms, for at most 8 s. The 0.011 tolerance below covers one step plus the rounding from
        // adding 0.01 many times.
        for (double elapsed = 0; elapsed <= 8 && !gone; elapsed += 0.01) {
            if (elapsed > 0)
                plat::mainQueue().advance(plat::Duration(0.01));
            else
                plat::mainQueue().runUntilIdle();
            // Torn down without a fade counts as a fade of no time.
            if (!fadeStart && (image->alpha() == 0 || !image->superview())) {
                fadeStart = elapsed;
                // With no alpha transition, fadeSeconds stays empty and is compared below as 0.
                if (image->alphaTransition())
                    fadeSeconds = image->alphaTransition()->duration;
            }
            if (!image->superview())
                gone = elapsed;
        }
        // Stays-up case: no fade was seen within 8 s, and the plugin still holds its image view.
        if (!c.fadeStart) {
            EXPECT_FALSE(fadeStart) << c.name;
            EXPECT_TRUE(plugin->imageView()) << c.name;
            continue;
        }
        ASSERT_TRUE(fadeStart && gone) << c.name;
        EXPECT_NEAR(*fadeStart, *c.fadeStart, 0.011) << c.name;
        EXPECT_NEAR(fadeSeconds.value_or(0), c.fadeSeconds, 1e-9) << c.name;
        // Removal is expected when the fade ends, for example 2 + 0.5 = 2.5 s in the default case.
        EXPECT_NEAR(*gone, *c.fadeStart + c.fadeSeconds, 0.011) << c.name;
        // After removal both views are released, touches are back on, and the page got no
        // callbacks.
        EXPECT_FALSE(plugin->imageView() || plugin->activityView()) << c.name;
        EXPECT_TRUE(hostView()->isUserInteractionEnabled()) << c.name;
        EXPECT_TRUE(fixture->engine().page().callbacks().empty()) << c.name;  // no answers
    }
}

TEST_F(HLNSplashScreenTest, WhileShownTouchesAndAutorotationAreHeldAndShowDoesNotStopAPendingHide)
{
    struct Case {
        plat::UserInterfaceIdiom idiom;
        double height;
        bool autorotates;
    };
    // While shown, autorotation is reported false for the 568 phone and the desktop, and true for
    // the 736 phone and the pad. The default value stays true either way.
    const Case cases[] = {
        {plat::UserInterfaceIdiom::Phone, 568, false},
        {plat::UserInterfaceIdiom::Unspecified, 844, false},  // the desktop
        {plat::UserInterfaceIdiom::Phone, 736, true},
        {plat::UserInterfaceIdiom::Pad, 1024, true},
    };
    for (const auto& c : cases) {
        fresh();
        plat::Application::shared()->setUserInterfaceIdiom(c.idiom);
        // The width is fixed at 320 and only the height picks the device size.
        plat::Screen::main()->setBounds(Rect(0, 0, 320, c.height));
        start();
        auto& host = fixture->host();
        EXPECT_EQ(host.shouldAutorotate(), c.autorotates) << c.height;
        EXPECT_TRUE(host.shouldAutorotateDefaultValue());
        EXPECT_FALSE(hostView()->isUserInteractionEnabled());
        const auto image = plugin->imageView();
        const auto spinner = plugin->activityView();
        ASSERT_TRUE(image && spinner);
        const auto& subviews = hostView()->subviews();
        ASSERT_GE(subviews.size(), 3u);
        // The subview order is checked: the image is second from the top and the spinner is on
        // top.
        EXPECT_EQ(subviews[subviews.size() - 2], image);  // above the web view
        EXPECT_EQ(subviews.back(), spinner);
        EXPECT_TRUE(spinner->isAnimating());
        EXPECT_EQ(spinner->style(), plat::ActivityIndicatorStyle::Gray);
        EXPECT_EQ(spinner->center(), hostView()->bounds().center());
        EXPECT_EQ(spinner->autoresizingMask(), 45u);

        // Show twice builds once; a show while a hide waits does not stop it.
        fixture->call("SplashScreen", "show");
        EXPECT_EQ(plugin->imageView(), image);
        // After hide then show, one second is enough for the hide to finish, since a hide starts
        // fading at once for 0.5 s. The show in between left visible() true.
        fixture->call("SplashScreen", "hide");
        fixture->call("SplashScreen", "show");
        plat::mainQueue().advance(plat::Duration(1));
        EXPECT_FALSE(plugin->imageView());
        EXPECT_TRUE(plugin->visible());
        EXPECT_TRUE(host.shouldAutorotate());
        EXPECT_TRUE(hostView()->isUserInteractionEnabled());
        // Visible already: show does nothing until a hide.
        fixture->call("SplashScreen", "show");
        EXPECT_FALSE(plugin->imageView());
        fixture->call("SplashScreen", "hide");
        fixture->call("SplashScreen", "show");
        EXPECT_TRUE(plugin->imageView());
        EXPECT_EQ(host.shouldAutorotate(), c.autorotates);
    }
}

TEST_F(HLNSplashScreenTest, SpinnerPreferencesAndAMissingImage)
{
    struct Case {
        std::string preferences;
        bool spinner;
        plat::ActivityIndicatorStyle style;
    };
    auto pref = &HostViewControllerFixture::preference;
    // The style name is case-sensitive: "WHITE" falls back to Gray. With the spinner turned off,
    // the activity view still exists but is never added to the host view.
    const Case cases[] = {
        {pref("TopActivityIndicator", "whiteLarge"), true, plat::ActivityIndicatorStyle::WhiteLarge},
        {pref("TopActivityIndicator", "white"), true, plat::ActivityIndicatorStyle::White},
        {pref("TopActivityIndicator", "WHITE"), true, plat::ActivityIndicatorStyle::Gray},
        {pref("ShowSplashScreenSpinner", "false"), false, plat::ActivityIndicatorStyle::Gray},
    };
    for (const auto& c : cases) {
        fresh();
        // The capture is made per case and before start(), so it counts only this case's warnings,
        // including the one logged at start.
        plat::LogCapture capture;
        start(c.preferences);
        ASSERT_TRUE(plugin->activityView());
        EXPECT_EQ(plugin->activityView()->style(), c.style) << c.preferences;
        EXPECT_EQ(plugin->activityView()->superview() == hostView(), c.spinner) << c.preferences;
        // The large style is 37 points wide and the other styles are 20.
        EXPECT_EQ(plugin->activityView()->frame().size.width, c.style == plat::ActivityIndicatorStyle::WhiteLarge ? 37 : 20);

        // No image: a warning at every layout, an empty image view, the spinner still up.
        const std::string warning = "WARNING: The splashscreen image named Default was not found";
        EXPECT_EQ(capture.count(warning), 1u) << c.preferences;
        EXPECT_FALSE(plugin->imageView()->image());
        // Resizing the window re-runs layout, which logs the same warning again.
        fixture->window().resize({500, 700});
        EXPECT_EQ(capture.count(warning), 2u) << c.preferences;
        EXPECT_EQ(plugin->curImageName(), std::optional<std::string>("Default"));
    }
}

TEST_F(HLNSplashScreenTest, ImageLayout)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string info;
        double scale;
        bool landscapeStatusBar;
        plat::UserInterfaceIdiom idiom;
        Rect frame;
        double rotation;
        plat::ContentMode mode;
    };
    // A quarter turn in radians (π/2).
    const double quarter = 1.5707963267948966;
    const auto phone = plat::UserInterfaceIdiom::Phone;
    const auto fill = plat::ContentMode::ScaleToFill;
    // On the default 390×844 screen the expected frames scale the image by the larger of 390/w and
    // 844/h. For example, 300×1000 takes max(1.3, 0.844) = 1.3 and gives 390×1300, while 200×100
    // takes 8.44 and gives 1688×844. At scale 2 the @2x file of 780×1688 is used and gives 390×844
    // points. At scale 1 the 10×10 plain file is used and gives 844×844.
    const Case cases[] = {
        {"the screen's size stays", {{"Default.png", pngHeader(390, 844)}}, "", 1, false, phone, Rect(0, 0, 390, 844), 0, fill},
        {"square: fills the height", {{"Default.png", pngHeader(100, 100)}}, "", 1, false, phone, Rect(0, 0, 844, 844), 0, fill},
        {"narrow: fills the width", {{"Default.png", pngHeader(300, 1000)}}, "", 1, false, phone, Rect(0, 0, 390, 1300), 0, fill},
        {"wide", {{"Default.png", pngHeader(200, 100)}}, "", 1, false, phone, Rect(0, 0, 1688, 844), 0, fill},
        {"@2x at scale 2", {{"Default.png", pngHeader(10, 10)}, {"Default@2x.png", pngHeader(780, 1688)}}, "", 2, false,
         phone, Rect(0, 0, 390, 844), 0, fill},
        {"plain at scale 1", {{"Default.png", pngHeader(10, 10)}, {"Default@2x.png", pngHeader(780, 1688)}}, "", 1, false,
         phone, Rect(0, 0, 844, 844), 0, fill},
        {"landscape phone: a quarter turn", {{"Default.png", pngHeader(844, 390)}}, "", 1, true, phone,
         Rect(0, 0, 390, 844), quarter, fill},
        {"landscape pad: no turn", {{"Default-Portrait.png", pngHeader(390, 844)}}, "", 1, true,
         plat::UserInterfaceIdiom::Pad, Rect(0, 0, 390, 844), 0, fill},
        {"own launch storyboard: the window", {{"LaunchStoryboard.png", pngHeader(10, 20)}},
         "<key>UILaunchStoryboardName</key><string>HLNLaunchScreen</string>", 1, false, phone, Rect(0, 0, 390, 844), 0,
         plat::ContentMode::ScaleAspectFill},
    };
    for (const auto& c : cases) {
        fresh();
        // Scale, idiom and status-bar orientation are all read during layout at start(), so they
        // are set first.
        plat::Screen::main()->setScale(c.scale);
        plat::Application::shared()->setUserInterfaceIdiom(c.idiom);
        if (c.landscapeStatusBar)
            plat::Application::shared()->setStatusBarOrientation(plat::InterfaceOrientation::LandscapeLeft);
        start("", c.info, c.files);
        const auto image = plugin->imageView();
        ASSERT_TRUE(image && image->image()) << c.name;
        EXPECT_EQ(image->frame(), c.frame) << c.name << ": " << image->frame().size.width << "x"
                                           << image->frame().size.height;
        EXPECT_EQ(image->rotation(), c.rotation) << c.name;
        EXPECT_EQ(image->contentMode(), c.mode) << c.name;
    }
}

TEST(HLNSplashScreenOnAnotherHostTest, WithoutAHostViewControllerNothingIsShownAndHidingIsHarmless)
{
    // This host is not a host view controller, so the plugin is created on its own through the
    // service map.
    auto host = hln::test::FakeHost::create();
    host->factories().registerClass<HLNSplashScreen>(HLNSplashScreen::kClassName);
    host->mapService("SplashScreen", HLNSplashScreen::kClassName);
    // The cast yields null if the service is not a splash screen, and the assertion stops the test
    // there.
    auto plugin = std::dynamic_pointer_cast<HLNSplashScreen>(host->getCommandInstance("SplashScreen"));
    ASSERT_TRUE(plugin);
    // The plugin starts out reporting visible even though no image view is built on this host.
    EXPECT_TRUE(plugin->visible());
    EXPECT_FALSE(plugin->imageView());
    for (const char* action : {"hide", "show", "hide"})
        host->queue().execute(HLNInvokedUrlCommand(HLNValue::array(), "SplashScreen1", "SplashScreen", action));
    plat::mainQueue().advance(plat::Duration(5));
    // After the hide, show, hide sequence and five seconds on the clock, the plugin is expected to
    // report itself destroyed, with no callbacks sent to the page.
    EXPECT_TRUE(plugin->destroyed());
    EXPECT_TRUE(host->page().callbacks().empty());
}

}  // namespace
