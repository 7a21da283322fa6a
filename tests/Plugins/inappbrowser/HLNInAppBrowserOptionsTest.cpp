/*
 * Checks the in-app browser's option-string parser and its whole-string number reader, then the
 * navigation controller that hosts the browser screen. Each parser case builds its expected value
 * by taking a default-constructed Options and applying a lambda, so a case lists only the fields
 * it changes. The controller tests work through shared singletons. The device version and the
 * status-bar orientation are set before the static frame helper is called. A real window is built
 * so a controller can be presented, has its own dismissal ignored, and then has its status-bar
 * strip examined.
 */
#include "Plugins/inappbrowser/HLNInAppBrowserOptions.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Plugins/inappbrowser/HLNInAppBrowserNavigationController.h"
#include "platform/foundation/Device.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace {

using Options = HLNInAppBrowserOptions;

// Keys match without regard to case, but a key with a space before or after it is ignored. "1",
// "1.5", "+.5", "t", "y", "yes" and "true" in any case give true, while "0", "no", an empty value
// and "x" give false. Text options such as toolbarposition keep their case. An entry without
// exactly one equals sign is skipped, and the rest of the string still applies.
TEST(HLNInAppBrowserOptionsTest, OptionTextsGiveTheseOptions)
{
    struct Case {
        const char* text;
        std::function<void(Options&)> expected;  // changes from the defaults
    };
    const Case cases[] = {
        {"", [](Options&) {}},
        {"location=no,toolbar=no", [](Options& o) { o.location = o.toolbar = false; }},
        {"Location=No", [](Options& o) { o.location = false; }},
        {"location=", [](Options& o) { o.location = false; }},
        {"toolbarposition=top", [](Options& o) { o.toolbarposition = "top"; }},
        {"toolbarposition=TOP", [](Options& o) { o.toolbarposition = "TOP"; }},
        {"closebuttoncaption=Fertig Jetzt", [](Options& o) { o.closebuttoncaption = "Fertig Jetzt"; }},
        {"hidden=1", [](Options& o) { o.hidden = true; }},
        {"hidden=0,clearcache=1.5", [](Options& o) { o.clearcache = true; }},
        {"hidden=true,clearsessioncache=t,disallowoverscroll=x",
         [](Options& o) { o.hidden = o.clearsessioncache = true; }},
        {"keyboarddisplayrequiresuseraction=NO,mediaplaybackrequiresuseraction=YES,allowinlinemediaplayback=+.5",
         [](Options& o) {
             o.keyboarddisplayrequiresuseraction = false;
             o.mediaplaybackrequiresuseraction = o.allowinlinemediaplayback = true;
         }},
        {"location,hidden=yes=no,toolbar=no", [](Options& o) { o.toolbar = false; }},
        {"unknown=no, location=no,location =no", [](Options&) {}},
        {"location=no,location=yes", [](Options&) {}},
        {"presentationstyle=12,transitionstyle=CrossDissolve,enableviewportscale=yes,suppressesincrementalrendering=y",
         [](Options& o) {
             o.presentationstyle = "12";
             o.transitionstyle = "CrossDissolve";
             o.enableviewportscale = o.suppressesincrementalrendering = true;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from defaults and applying the case's lambda means equality also proves the
        // parser touched no other field.
        Options expected;
        c.expected(expected);
        EXPECT_EQ(Options::parseOptions(c.text), expected);
    }
}

// Only an optional sign, digits and an optional fraction with at least one digit after the point
// are accepted. "+.5" and "007" pass, but "1.", "1,5", a leading space, an exponent, a bare sign
// and a hex prefix all give nullopt, whatever the locale's decimal separator.
TEST(HLNInAppBrowserOptionsTest, NumbersAreReadWholeInEveryLocale)
{
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {{"0", 0.0}, {"1", 1.0}, {"-2.5", -2.5}, {"+.5", 0.5}, {".25", 0.25}, {"007", 7.0},
                 {"", std::nullopt}, {"1.", std::nullopt}, {"1,5", std::nullopt}, {" 1", std::nullopt},
                 {"1e3", std::nullopt}, {"+", std::nullopt}, {"0x1", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Options::numberValue(c.text), c.value);
    }
}

// For "7.1" a landscape frame {0,300,20,480} becomes {0,0,480,20}, with width and height exchanged
// and the origin zeroed. A portrait frame {5,5,320,20} is only moved to the origin. From "8.0" on,
// frames come back unchanged.
TEST(HLNInAppBrowserNavigationControllerTest, StripFrameFollowsTheSystemVersion)
{
    const struct {
        const char* version;
        plat::InterfaceOrientation orientation;
        plat::Rect frame;
        plat::Rect expected;
    } cases[] = {
        {"7.1", plat::InterfaceOrientation::LandscapeLeft, {0, 300, 20, 480}, {0, 0, 480, 20}},
        {"7.1", plat::InterfaceOrientation::Portrait, {5, 5, 320, 20}, {0, 0, 320, 20}},
        {"8.0", plat::InterfaceOrientation::LandscapeLeft, {0, 300, 20, 480}, {0, 300, 20, 480}},
        {"12.0", plat::InterfaceOrientation::LandscapeRight, {5, 5, 320, 20}, {5, 5, 320, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // Version and orientation live in process-wide singletons, so each case sets both before
        // calling the static helper.
        plat::Device::current().setPlatformVersion(c.version);
        plat::Application::shared()->setStatusBarOrientation(c.orientation);
        EXPECT_EQ(HLNInAppBrowserNavigationController::invertFrameIfNeeded(c.frame), c.expected);
    }
}

TEST(HLNInAppBrowserNavigationControllerTest, DismissalWhilePresentingNothingIsIgnoredAndStripIsDrawn)
{
    auto root = std::make_shared<plat::ViewController>();
    auto window = std::make_shared<plat::Window>(plat::Rect(0, 0, 400, 600));
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto navigation = HLNInAppBrowserNavigationController::withRootViewController(std::make_shared<plat::ViewController>());
    root->presentViewController(navigation, false);
    // The presentation completes on the main queue, so it is drained before the dismissal is
    // tried.
    plat::mainQueue().runUntilIdle();

    bool completed = false;
    // The controller's own dismissal request is dropped: the root still presents it, and the
    // completion block never runs.
    navigation->dismissViewControllerAnimated(false, [&] { completed = true; });
    plat::mainQueue().runUntilIdle();
    EXPECT_EQ(root->presentedViewController(), navigation);
    EXPECT_FALSE(completed);

    auto strip = navigation->statusBarBackdrop();
    // The backdrop spans the controller view's full width at 20 points high, and it stretches when
    // that width changes.
    EXPECT_EQ(strip->frame(), plat::Rect(0, 0, navigation->view()->bounds().size.width, 20));
    EXPECT_EQ(strip->autoresizingMask(), plat::kAutoresizingFlexibleWidth);
    EXPECT_EQ(strip->superview(), navigation->view());
    EXPECT_EQ(navigation->supportedInterfaceOrientations(), plat::kInterfaceOrientationMaskPortrait);
    EXPECT_TRUE(navigation->shouldAutorotate());
}

}  // namespace
