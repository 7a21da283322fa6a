/*
 * Drives the ScreenOrientation service through a started host fixture and checks, after each
 * screenOrientation call, the state that call leaves behind: the host's supported-orientation
 * list, the application's device orientation, the plugin's lock flag and remembered orientation,
 * and the status of the call's single answer. A table of mask sequences runs each case on a
 * freshly reset platform and a new fixture, so no orientation state carries from one case into the
 * next. Three further tests cover the rest. An unlock asks for a rotation and announces the device
 * change. A host without a supported-orientation list answers status 7. The shape of a desktop
 * window decides the orientation.
 */
#include "Plugins/screen-orientation/HLNOrientation.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Notifications.h"
#include "tests/support/FakeHost.h"
#include "tests/support/HostViewControllerFixture.h"
#include "tests/support/PlatformFixture.h"

namespace {

using hln::test::HostViewControllerFixture;
using plat::InterfaceOrientation;

// Turns the enumerators into plain ints so the host's list can be compared with the table's
// integer lists and printed readably when an expectation fails.
std::vector<int> numbers(const std::vector<InterfaceOrientation>& orientations)
{
    std::vector<int> result;
    for (auto orientation : orientations)
        result.push_back(static_cast<int>(orientation));
    return result;
}

TEST(HLNOrientationTest, MaskSequencesSetTheHostListTurnTheDeviceAndLock)
{
    // One screenOrientation call and the state expected after it. `last` is compared with the
    // plugin's lastOrientation(), and `status` with the status of the one answer sent for this
    // call.
    struct Step {
        HLNValue mask;
        std::vector<int> supported;  // the host's list afterwards
        int device;                  // the device orientation afterwards
        bool locked;
        int last;
        int status;
    };
    struct Case {
        const char* name;
        int statusBar;  // the interface's orientation before the first step
        std::vector<Step> steps;
    };
    // The host starts with the Info.plist-less default: portrait alone.
    const Case cases[] = {
        {"8 locks to landscape", 1, {{8, {3}, 3, true, 1, 1}}},
        {"5 allows two, locks nothing", 1, {{5, {1, 4}, 0, false, 1, 1}}},
        {"15 before any lock changes nothing", 4, {{15, {1}, 0, false, 0, 1}}},
        {"8, 1, then 15 restores the first remembered", 2,
         {{8, {3}, 3, true, 2, 1}, {1, {1}, 1, true, 2, 1}, {15, {1, 2, 4, 3}, 2, false, 2, 1},
          {15, {1, 2, 4, 3}, 2, false, 2, 1}}},
        {"12, 4, 3, 2 lock; bits above 8 are ignored", 1,
         {{12, {4, 3}, 3, true, 1, 1}, {4, {4}, 4, true, 1, 1}, {3, {1, 2}, 1, true, 1, 1},
          {2 + 16, {2}, 2, true, 1, 1}}},
        {"a text of digits is its number", 1, {{"8", {3}, 3, true, 1, 1}}},
        {"0, null, an object and 16 are rejected with no change", 1,
         {{0, {1}, 0, false, 0, 9}, {nullptr, {1}, 0, false, 0, 9}, {HLNValue::object(), {1}, 0, false, 0, 9},
          {16, {1}, 0, false, 0, 9}}},
    };
    // Each case starts from a reset platform. Trace the fourth case: the status bar starts at 2,
    // the mask 8 step records last = 2, and mask 1 narrows the list to {1}. The first 15 then
    // widens the list to 1, 2, 4, 3, unlocks, and turns the device back to 2. The second 15
    // changes nothing.
    for (const auto& c : cases) {
        hln::test::resetPlatform();
        HostViewControllerFixture fixture;
        fixture.factories().registerClass<HLNOrientation>(HLNOrientation::kClassName);
        fixture.writeConfig(HostViewControllerFixture::feature("ScreenOrientation", HLNOrientation::kClassName, false));
        fixture.start();
        auto application = plat::Application::shared();
        // Set before the first call. In every case that locks, the expected `last` column equals
        // this starting value.
        application->setStatusBarOrientation(static_cast<InterfaceOrientation>(c.statusBar));
        int step = 0;
        for (const auto& s : c.steps) {
            // Each step gets its own callback id, so messagesFor(id) counts only the messages of
            // this call.
            const std::string id = "Orientation" + std::to_string(++step);
            fixture.call("ScreenOrientation", "screenOrientation", HLNValue::array({s.mask}), id);
            // The plugin is looked up after the call so that the first call of a case has already
            // created it.
            auto plugin = fixture.plugin<HLNOrientation>("ScreenOrientation");
            const std::string where = std::string(c.name) + ", step " + std::to_string(step);
            EXPECT_EQ(numbers(fixture.host().supportedOrientations()), s.supported) << where;
            EXPECT_EQ(static_cast<int>(application->deviceOrientation()), s.device) << where;
            EXPECT_EQ(plugin->isLocked(), s.locked) << where;
            EXPECT_EQ(plugin->lastOrientation(), s.last) << where;
            auto messages = fixture.messagesFor(id);
            // ASSERT stops the rest of this case if the call did not produce exactly one message.
            // That same check makes callbacks().back() the answer to this call.
            ASSERT_EQ(messages.size(), 1u) << where;
            EXPECT_EQ(fixture.engine().page().callbacks().back().status, s.status) << where;
        }
    }
}

// Mask 4 locks without any rotation attempt. Mask 15 then unlocks and asks for exactly one
// rotation. The observer records every device-orientation notification. Exactly two are expected,
// LandscapeRight first and Portrait second.
TEST(HLNOrientationTest, AnUnlockAsksForARotationAndTheDeviceChangeIsAnnounced)
{
    HostViewControllerFixture fixture;
    fixture.factories().registerClass<HLNOrientation>(HLNOrientation::kClassName);
    fixture.writeConfig(HostViewControllerFixture::feature("ScreenOrientation", HLNOrientation::kClassName, false));
    fixture.start();
    std::vector<plat::DeviceOrientation> announced;
    auto token = plat::NotificationCenter::defaultCenter().addObserver(
        plat::DeviceOrientationDidChangeNotification, nullptr, [&](const plat::Notification& n) {
            // The notification's object must hold a plat::DeviceOrientation, otherwise
            // std::any_cast throws and the test fails.
            announced.push_back(std::any_cast<plat::DeviceOrientation>(n.object));
        });
    fixture.call("ScreenOrientation", "screenOrientation", HLNValue::array({4}));
    EXPECT_EQ(plat::Application::shared()->rotationAttempts(), 0);
    fixture.call("ScreenOrientation", "screenOrientation", HLNValue::array({15}));
    EXPECT_EQ(plat::Application::shared()->rotationAttempts(), 1);
    EXPECT_EQ(announced, (std::vector<plat::DeviceOrientation>{plat::DeviceOrientation::LandscapeRight,
                                                                plat::DeviceOrientation::Portrait}));
}

// A bare FakeHost with only a service mapping receives a raw command batch. Setting the
// orientations fails there, so the single answer carries status 7 with a fixed message, and the
// device orientation stays Unknown.
TEST(HLNOrientationTest, AHostWithoutSupportedOrientationsAnswersStatus7)
{
    auto host = hln::test::FakeHost::create();
    host->factories().registerClass<HLNOrientation>(HLNOrientation::kClassName);
    host->mapService("ScreenOrientation", HLNOrientation::kClassName);
    host->deliverBatch(R"([["Orientation1","ScreenOrientation","screenOrientation",[8]]])");
    ASSERT_EQ(host->page().callbacks().size(), 1u);
    EXPECT_EQ(host->page().callbacks().back().status, 7);
    EXPECT_EQ(host->page().callbacks().back().message, HLNValue("Error calling to set supported orientations"));
    EXPECT_EQ(plat::Application::shared()->deviceOrientation(), plat::DeviceOrientation::Unknown);
}

// A wide window of 1280 x 720 maps to status-bar LandscapeRight with device LandscapeLeft. Both a
// tall window of 390 x 844 and a square one of 500 x 500 map to Portrait, so a square window
// counts as portrait.
TEST(HLNOrientationTest, TheDesktopWindowShapeIsTheOrientation)
{
    auto application = plat::Application::shared();
    application->setOrientationForWindowSize({1280, 720});
    EXPECT_EQ(application->statusBarOrientation(), InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(application->deviceOrientation(), plat::DeviceOrientation::LandscapeLeft);
    for (plat::Size size : {plat::Size{390, 844}, plat::Size{500, 500}}) {
        application->setOrientationForWindowSize(size);
        EXPECT_EQ(application->statusBarOrientation(), InterfaceOrientation::Portrait);
        EXPECT_EQ(application->deviceOrientation(), plat::DeviceOrientation::Portrait);
    }
}

}  // namespace
