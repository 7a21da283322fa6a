/*
 * Tests the HLNCamera plugin inside a host view controller fixture. It covers how takePicture's
 * positional arguments and popover options are parsed, and how requests are routed by source
 * availability, permission and screen idiom. It also checks the answers sent for each destination,
 * encoding, orientation, quality, movie, geotag and cleanup case. Each fixture test gets fresh
 * temporary app directories, a fresh photo library and scripted alerts. It then starts the plugin,
 * issues a call, drives the picker by hand with cancel or finishPicking, and settles both queues
 * before reading the page's callbacks for that call's id.
 */
#include "Plugins/camera/HLNCamera.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HollinLib/HLNBase64.h"
#include "HollinLib/HLNCommandDelegate.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/media/AssetStore.h"
#include "platform/media/CaptureAuthorization.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImageMetadata.h"
#include "platform/ui/AlertPresenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScriptedAlertPresenter.h"
#include "platform/ui/Window.h"
#include "tests/support/HostViewControllerFixture.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/TestImages.h"

namespace {

namespace fs = std::filesystem;
using hln::test::HostViewControllerFixture;
using plat::CaptureAuthorization;

// Reads the whole file as bytes. A file that cannot be opened yields an empty string, because the
// stream gives no characters.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every four-byte pixel gets the given first byte, then 40, 200 and 255, so two bitmaps of one
// size differ only by `red`.
plat::Bitmap colourBitmap(std::uint32_t width, std::uint32_t height, std::uint8_t red)
{
    plat::Bitmap bitmap(width, height);
    for (std::size_t at = 0; at < bitmap.pixels.size(); at += 4) {
        bitmap.pixels[at] = red;
        bitmap.pixels[at + 1] = 40;
        bitmap.pixels[at + 2] = 200;
        bitmap.pixels[at + 3] = 255;
    }
    return bitmap;
}

// A camera still as the camera screen gives it.
plat::ImagePickerInfo cameraInfo(std::uint32_t width = 40, std::uint32_t height = 30)
{
    plat::ImagePickerInfo info;
    info.mediaType = plat::kMediaTypeImage;
    info.originalImage = std::make_shared<plat::Picture>(plat::Picture {colourBitmap(width, height, 220)});
    // The sizes match the bitmap. The geotag test later reads DateTimeOriginal and the pixel
    // dimensions back out of the written files, to show this metadata survives.
    info.mediaMetadata = {{"{Exif}",
                           {{"DateTimeOriginal", "2018:05:01 10:00:00"},
                            {"DateTimeDigitized", "2018:05:01 10:00:00"},
                            {"PixelXDimension", width},
                            {"PixelYDimension", height},
                            {"ColorSpace", 1}}}};
    return info;
}

// A library pick: the file's bytes and its asset URL.
plat::ImagePickerInfo libraryInfo(plat::Bytes bytes, std::string referenceURL = "assets-library://asset/asset.JPG?id=9&ext=JPG")
{
    plat::ImagePickerInfo info;
    info.mediaType = plat::kMediaTypeImage;
    // A library pick carries encoded bytes rather than a decoded picture. The bad-input cases use
    // this to hand over bytes that cannot be read.
    info.originalImageData = std::make_shared<plat::Bytes>(std::move(bytes));
    info.referenceURL = std::move(referenceURL);
    return info;
}

// Removals fail with EBUSY for any path containing "stuck" and go to the base removal otherwise.
// The cleanup test installs this as the default manager to force one failure among several
// deletions.
class FailingRemovals : public plat::FileManager {
public:
    plat::ErrorOr<void> removeItem(const std::string& path) const override
    {
        if (path.find("stuck") != std::string::npos)
            return plat::Error::fromErrno(EBUSY, "remove " + path);
        return plat::FileManager::removeItem(path);
    }
};

class HLNCameraTest : public ::testing::Test {
protected:
    // Gives each test its own container, temporary directory, photo library and scripted alert
    // presenter, installed as the current or shared instances before the plugin starts.
    void SetUp() override
    {
        container = fs::weakly_canonical(hln::test::makeTempDir()).string();
        dirs = plat::AppDirs::create("org.hollin.cameratest", container);
        // A failed ASSERT returns from SetUp only; gtest then skips the test body.
        ASSERT_TRUE(dirs);
        plat::AppDirs::setCurrent(dirs);
        tmp = fs::weakly_canonical(dirs->temporaryDirectory()).string();
        library = plat::AssetStore::open(hln::test::makeTempDir() + "/photos");
        plat::AssetStore::setShared(library);
        alerts = std::make_shared<plat::ScriptedAlertPresenter>();
        plat::AlertPresenter::setShared(alerts);
    }

    // Must run after SetUp and before any call. It registers the plugin class, writes a config
    // declaring the Camera feature plus any extra elements (such as a preference), starts the
    // fixture and keeps the plugin instance for direct inspection.
    void start(const std::string& elements = "")
    {
        fixture.factories().registerClass<HLNCamera>(HLNCamera::kClassName);
        fixture.writeConfig(HostViewControllerFixture::feature("Camera", HLNCamera::kClassName, false) + elements);
        fixture.start();
        camera = fixture.plugin<HLNCamera>("Camera");
    }

    // Runs the background queue and the main queue until both are idle.
    void settle()
    {
        // Work on one queue can post to the other, hence repeated rounds. A round in which neither
        // queue runs anything ends the loop, and fifty rounds bound it.
        for (int round = 0; round < 50; ++round) {
            const std::size_t ran = hln::test::manualBackground().runAll() + plat::mainQueue().runUntilIdle();
            if (ran == 0)
                return;
        }
    }

    // Settling here means any presentation of a picker, or any early answer, has happened before
    // the test looks.
    void take(HLNValue arguments, const std::string& id)
    {
        fixture.call("Camera", "takePicture", std::move(arguments), id);
        settle();
    }

    // "<status> <message>" of each answer on `id`.
    std::vector<std::string> answers(const std::string& id)
    {
        settle();
        std::vector<std::string> out;
        for (const auto& callback : fixture.engine().page().callbacks()) {
            if (callback.callbackId != id)
                continue;
            // String messages are used as they are and anything else as its JSON text. So a null
            // message reads "1 null", and a base64 payload reads "1 " followed by the text.
            out.push_back(std::to_string(callback.status) + " "
                          + (callback.message.is_string() ? callback.message.get<std::string>() : callback.messageJSON));
        }
        return out;
    }

    // Records a failure unless exactly one answer arrived, but still returns the first answer (or
    // an empty string), so the caller's EXPECT shows what came.
    std::string onlyAnswer(const std::string& id)
    {
        auto all = answers(id);
        EXPECT_EQ(all.size(), 1u) << id;
        return all.empty() ? std::string() : all.front();
    }

    // Null when no picker is alive. Tests check this after an answer to show the picker was
    // released.
    std::shared_ptr<HLNCameraPicker> picker() { return camera->pickerController(); }

    // Sorted, so before-and-after comparisons do not depend on directory order.
    std::vector<std::string> tmpNames()
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(tmp))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string container;
    std::shared_ptr<const plat::AppDirs> dirs;
    std::string tmp;
    std::shared_ptr<plat::AssetStore> library;
    std::shared_ptr<plat::ScriptedAlertPresenter> alerts;
    HostViewControllerFixture fixture;
    std::shared_ptr<HLNCamera> camera;
};

// Wraps raw arguments in a takePicture command with fixed ids, so the options tests parse without
// a running host.
HLNInvokedUrlCommand commandOf(HLNValue arguments)
{
    return HLNInvokedUrlCommand(std::move(arguments), "Camera1", "HLNCamera", "takePicture");
}

TEST(HLNPictureOptionsTest, ReadsTheTwelveArgumentsWithTheirDefaults)
{
    struct Case {
        const char* name;
        HLNValue arguments;
        const char* expected;  // quality destination source width height encoding media edit correct album direction
    };
    // Reading the cases: a lone width is dropped, leaving 0x0. Text is read by its leading digits
    // ("75%" gives 75, "2x" gives 2). true counts as 1 for encoding and "yes" as true for editing,
    // and 1.9 truncates to direction 1. Nulls take the defaults, but objects and arrays read as 0
    // for destination and source.
    const Case cases[] = {
        {"none", HLNValue::array(), "50 1 1 0x0 0 0 0 0 0 0"},
        {"nulls", HLNValue::array({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr}),
         "50 1 1 0x0 0 0 0 0 0 0"},
        {"all", HLNValue::array({80, 0, 2, 320, 240, 1, 2, true, true, true, nullptr, 1}), "80 0 2 320x240 1 2 1 1 1 1"},
        {"one side only", HLNValue::array({50, 1, 1, 320}), "50 1 1 0x0 0 0 0 0 0 0"},
        {"sides of -1", HLNValue::array({50, 1, 1, -1, -1}), "50 1 1 -1x-1 0 0 0 0 0 0"},
        {"texts and booleans", HLNValue::array({"75%", "0", "2x", "100", "50", true, "1", "yes", 0, 1, nullptr, 1.9}),
         "75 0 2 100x50 1 1 1 0 1 1"},
        {"other kinds", HLNValue::array({HLNValue::object(), HLNValue::array(), HLNValue::object(), nullptr, nullptr,
                                         HLNValue::object()}),
         "50 0 0 0x0 0 0 0 0 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto o = HLNPictureOptions::fromCommand(commandOf(c.arguments));
        char text[200];
        // Prints ten of the twelve arguments in the order of the Case comment. Index 10 holds
        // popover options and is not printed.
        std::snprintf(text, sizeof text, "%lld %llu %llu %gx%g %llu %llu %d %d %d %llu",
                      static_cast<long long>(o.qualityInteger()), static_cast<unsigned long long>(o.destinationType),
                      static_cast<unsigned long long>(o.sourceType), o.targetWidth, o.targetHeight,
                      static_cast<unsigned long long>(o.encodingType), static_cast<unsigned long long>(o.mediaType),
                      o.allowsEditing, o.correctOrientation, o.saveToPhotoAlbum,
                      static_cast<unsigned long long>(o.cameraDirection));
        EXPECT_EQ(std::string(text), c.expected);
        // cropToSize is false in every case, whatever the arguments.
        EXPECT_FALSE(o.cropToSize);
    }
    // A negative source is a huge unsigned number: no such source.
    EXPECT_GT(HLNPictureOptions::fromCommand(commandOf(HLNValue::array({50, 1, -1}))).sourceType, 2u);
    // Text quality keeps its fraction through qualityNumber. A boolean quality gives the default
    // 50, unlike encoding, where true became 1.
    EXPECT_DOUBLE_EQ(HLNPictureOptions::fromCommand(commandOf(HLNValue::array({"12.5"}))).qualityNumber(), 12.5);
    EXPECT_DOUBLE_EQ(HLNPictureOptions::fromCommand(commandOf(HLNValue::array({true}))).qualityNumber(), 50);
}

TEST(HLNPictureOptionsTest, PopoverPlacementDefaultsAndArrows)
{
    struct Case {
        const char* name;
        HLNValue options;
        const char* expected;
    };
    // Defaults are 0, 32, 320, 480 and arrow 15. An arrowDir of 3 falls back to 15, and text is
    // read by its leading digits ("12px" gives 12). An argument that is not an object yields all
    // defaults.
    const Case cases[] = {
        {"none", nullptr, "0 32 320 480 15"},
        {"empty", HLNValue::object(), "0 32 320 480 15"},
        {"given", {{"x", 10}, {"y", 20}, {"width", 30}, {"height", 40}, {"arrowDir", 2}}, "10 20 30 40 2"},
        {"arrow 3 is any", {{"arrowDir", 3}}, "0 32 320 480 15"},
        {"null values", {{"x", nullptr}, {"arrowDir", nullptr}}, "0 32 320 480 15"},
        {"texts", {{"x", "12px"}, {"arrowDir", "8"}}, "12 32 320 480 8"},
        {"not a dictionary", HLNValue::array({1, 2}), "0 32 320 480 15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = HLNPopoverPlacement::fromOptions(c.options);
        char text[100];
        std::snprintf(text, sizeof text, "%g %g %g %g %u", p.x, p.y, p.width, p.height, p.arrowDir);
        EXPECT_EQ(std::string(text), c.expected);
    }
}

TEST_F(HLNCameraTest, RoutesByAvailabilityAndPermission)
{
    start();
    // No such source, or no camera: the log line, then the answer.
    plat::ImagePickerController::setSourceTypeAvailable(1, false);
    plat::LogCapture log;
    take(HLNValue::array({50, 1, 1}), "Camera1");
    take(HLNValue::array({50, 1, 7}), "Camera2");
    EXPECT_EQ(onlyAnswer("Camera1"), "9 No camera available");
    EXPECT_EQ(onlyAnswer("Camera2"), "9 No camera available");
    EXPECT_TRUE(log.contains("Camera.getPicture: source type 1 not available."));
    EXPECT_TRUE(log.contains("Camera.getPicture: source type 7 not available."));
    EXPECT_FALSE(camera->hasPendingOperation());
    EXPECT_FALSE(picker());
    plat::ImagePickerController::setSourceTypeAvailable(1, true);

    // Denied or restricted: the alert over the picker; either button ends the request.
    struct Case {
        CaptureAuthorization::Status status;
        std::size_t button;
        bool opensSettings;
    };
    // Starts at 2 so the ids continue after Camera1 and Camera2.
    int n = 2;
    // Both statuses show the same alert, and the answer waits for a tap. Only the Settings button,
    // index 1, opens the app-settings URL.
    for (const Case& c : {Case {CaptureAuthorization::Denied, 0, false}, Case {CaptureAuthorization::Restricted, 1, true}}) {
        SCOPED_TRACE(c.status);
        CaptureAuthorization::setStatus(CaptureAuthorization::MediaType::Video, c.status);
        const std::string id = "Camera" + std::to_string(++n);
        // Counted before the call, so the later check sees only this iteration's openings.
        const std::size_t opened = plat::Application::shared()->openedURLs().size();
        take(HLNValue::array({50, 1, 1}), id);
        ASSERT_EQ(alerts->openAlerts().size(), 1u);
        EXPECT_EQ(alerts->shown().back().message,
                  "Access to the camera has been prohibited; please enable it in the Settings app to continue.");
        EXPECT_EQ(alerts->shown().back().buttonTitles(), (std::vector<std::string> {"OK", "Settings"}));
        ASSERT_TRUE(picker());
        // The picker is presented beneath the alert even though access is refused. The tap takes
        // both off screen.
        EXPECT_EQ(fixture.host().presentedViewController(), picker());
        EXPECT_TRUE(answers(id).empty());
        alerts->tap(c.button);
        EXPECT_EQ(onlyAnswer(id), "9 has no access to camera");
        EXPECT_EQ(plat::Application::shared()->openedURLs().size(), opened + (c.opensSettings ? 1 : 0));
        if (c.opensSettings) {
            EXPECT_EQ(plat::Application::shared()->openedURLs().back().absoluteString(), "app-settings:");
        }
        EXPECT_FALSE(fixture.host().presentedViewController());
        EXPECT_FALSE(picker());
        EXPECT_FALSE(camera->hasPendingOperation());
    }

    // A busy presenter: the request ends at once, nothing stays on screen.
    alerts->setBusy(true);
    // The camera status is still Restricted from the loop's last case, which is why this request
    // takes the alert path at all.
    take(HLNValue::array({50, 1, 1}), "Busy");
    EXPECT_EQ(onlyAnswer("Busy"), "9 has no access to camera");
    EXPECT_FALSE(fixture.host().presentedViewController());
    EXPECT_FALSE(camera->hasPendingOperation());
}

TEST_F(HLNCameraTest, CancelTextsFollowThePermissions)
{
    start();
    struct Case {
        int source;
        CaptureAuthorization::Status camera;
        bool library;
        const char* expected;
    };
    // Permissions change after the picker opens, so the text reflects the state at cancel time.
    // For source 1, only Authorized gives "no image selected", and NotDetermined counts as no
    // access. For sources 0 and 2 the camera status does not matter; only library access does.
    const Case cases[] = {
        {1, CaptureAuthorization::Authorized, true, "9 no image selected"},
        {1, CaptureAuthorization::NotDetermined, true, "9 has no access to camera"},
        {0, CaptureAuthorization::Denied, true, "9 no image selected"},
        {0, CaptureAuthorization::Authorized, false, "9 has no access to assets"},
        {2, CaptureAuthorization::Authorized, false, "9 has no access to assets"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected + std::to_string(c.source));
        const std::string id = "Cancel" + std::to_string(++n);
        take(HLNValue::array({50, 1, c.source}), id);
        ASSERT_TRUE(picker());
        CaptureAuthorization::setStatus(CaptureAuthorization::MediaType::Video, c.camera);
        library->setAccessGranted(c.library);
        picker()->cancel();
        EXPECT_EQ(onlyAnswer(id), c.expected);
        EXPECT_FALSE(picker());
        EXPECT_FALSE(fixture.host().presentedViewController());
        // Both permissions go back to their starting state, so each case is independent of the one
        // before.
        CaptureAuthorization::resetForTesting();
        library->setAccessGranted(true);
    }
}

TEST_F(HLNCameraTest, PresentsFullScreenOrInAPopoverByIdiomAndSource)
{
    start();
    struct Case {
        plat::UserInterfaceIdiom idiom;
        int source;
        bool popover;
    };
    // Only the Pad idiom with a library source (0 or 2) gets a popover. Source 1 on Pad, and the
    // Phone and Unspecified cases, are presented full screen.
    const Case cases[] = {
        {plat::UserInterfaceIdiom::Pad, 0, true},         {plat::UserInterfaceIdiom::Pad, 2, true},
        {plat::UserInterfaceIdiom::Pad, 1, false},        {plat::UserInterfaceIdiom::Phone, 0, false},
        {plat::UserInterfaceIdiom::Unspecified, 2, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.idiom)) + " " + std::to_string(c.source));
        plat::Application::shared()->setUserInterfaceIdiom(c.idiom);
        const std::string id = "Show" + std::to_string(++n);
        // Called directly rather than through take, so the pending flag can be seen before the
        // queues run.
        fixture.call("Camera", "takePicture", HLNValue::array({50, 1, c.source}), id);
        EXPECT_TRUE(camera->hasPendingOperation());  // from the call on
        settle();
        ASSERT_TRUE(picker());
        EXPECT_FALSE(camera->hasPendingOperation());  // once on screen
        auto popover = picker()->pickerPopoverController();
        EXPECT_EQ(popover != nullptr && popover->isPopoverVisible(), c.popover);
        EXPECT_EQ(fixture.host().presentedViewController() == picker(), !c.popover);
        if (!c.popover) {
            // Full-screen presentation hides the status bar on the top presented controller.
            EXPECT_TRUE(fixture.host().topPresentedViewController()->prefersStatusBarHidden());
        }
        picker()->cancel();
        EXPECT_EQ(answers(id).size(), 1u);
    }
}

TEST_F(HLNCameraTest, PopoversAnswerTapsCancelsAndSecondRequests)
{
    start();
    plat::Application::shared()->setUserInterfaceIdiom(plat::UserInterfaceIdiom::Pad);
    auto& window = fixture.window();

    // The frame for each arrow direction, around an anchor in the middle of the window.
    const plat::Rect bounds = window.bounds();
    // For arrows 1, 2, 4, 8 and 15 the frame must fit the window and be at most 320 wide. Arrow 1
    // must start at or below the anchor's bottom, and arrow 4 at or right of its right edge,
    // unless the window edge pushes the frame back.
    for (unsigned arrow : {1u, 2u, 4u, 8u, 15u}) {
        SCOPED_TRACE(arrow);
        const plat::Rect anchor {bounds.size.width / 2 - 10, bounds.size.height / 2 - 10, 20, 20};
        const plat::Rect frame = plat::PopoverController::placementFor(anchor, bounds, arrow);
        EXPECT_LE(frame.size.width, 320);
        EXPECT_GE(frame.origin.x, 0);
        EXPECT_LE(frame.maxX(), bounds.maxX());
        EXPECT_GE(frame.origin.y, 0);
        EXPECT_LE(frame.maxY(), bounds.maxY());
        if (arrow == 1) {
            EXPECT_GE(frame.origin.y, std::min(anchor.maxY(), bounds.maxY() - frame.size.height));
        }
        if (arrow == 4) {
            EXPECT_GE(frame.origin.x, std::min(anchor.maxX(), bounds.maxX() - frame.size.width));
        }
    }
    // Worked examples with a 320x480 frame in a 1000x1000 window. Arrow 1 at the origin starts at
    // y=10, and x is clamped to 0. Arrow 2 at (500,600) ends at the anchor's top, 600-480=120, and
    // is centred at 505-160=345. Arrow 4 starts at x=110, with y clamped to 0. Arrow 8 ends at the
    // anchor's left edge, 900-320=580.
    EXPECT_EQ(plat::PopoverController::placementFor({0, 0, 10, 10}, {0, 0, 1000, 1000}, 1), plat::Rect(0, 10, 320, 480));
    EXPECT_EQ(plat::PopoverController::placementFor({500, 600, 10, 10}, {0, 0, 1000, 1000}, 2),
              plat::Rect(345, 120, 320, 480));
    EXPECT_EQ(plat::PopoverController::placementFor({100, 100, 10, 10}, {0, 0, 1000, 1000}, 4),
              plat::Rect(110, 0, 320, 480));
    EXPECT_EQ(plat::PopoverController::placementFor({900, 100, 10, 10}, {0, 0, 1000, 1000}, 8),
              plat::Rect(580, 0, 320, 480));

    // A tap outside.
    take(HLNValue::array({50, 1, 0}), "Tap");
    auto popover = picker()->pickerPopoverController();
    ASSERT_TRUE(popover && popover->isPopoverVisible());
    // A tap outside dismisses the popover and answers as a cancel would.
    popover->tapOutside();
    EXPECT_EQ(onlyAnswer("Tap"), "9 no image selected");
    EXPECT_FALSE(popover->isPopoverVisible());
    fixture.call("Camera", "repositionPopover", HLNValue::array());  // nothing visible: nothing sent
    EXPECT_EQ(answers("Tap").size(), 1u);

    // A cancel inside the popover.
    take(HLNValue::array({50, 1, 2}), "Inside");
    picker()->cancel();
    EXPECT_EQ(onlyAnswer("Inside"), "9 no image selected");
    EXPECT_FALSE(picker());

    // A second request closes the first popover; only the second is answered.
    take(HLNValue::array({50, 1, 0, nullptr, nullptr, 0, 0, false, false, false, {{"x", 100}, {"arrowDir", 1}}}),
         "First");
    auto first = picker()->pickerPopoverController();
    const plat::Rect frame = first->contentFrame();
    fixture.call("Camera", "repositionPopover", HLNValue::array({{{"x", 300}, {"y", 500}, {"arrowDir", 2}}}));
    EXPECT_TRUE(first->isPopoverVisible());
    EXPECT_NE(first->contentFrame(), frame);
    take(HLNValue::array({50, 1, 0}), "Second");
    EXPECT_FALSE(first->isPopoverVisible());
    // picker() now refers to the second request's picker, so this pick completes Second only.
    picker()->finishPicking(libraryInfo(plat::ImageCodec::encodePng(colourBitmap(4, 4, 1)).value()));
    EXPECT_TRUE(answers("First").empty());
    EXPECT_EQ(answers("Second").size(), 1u);
}

TEST_F(HLNCameraTest, ASecondRequestDismissesAFullScreenPickerAndMoviesOnlyAreTitledVideos)
{
    start();
    // Media type 1 (index 6) with library source 0 titles the picker "Videos". The camera picker
    // that follows has an empty title.
    take(HLNValue::array({50, 1, 0, nullptr, nullptr, 0, 1}), "Movies");
    auto first = picker();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title(), "Videos");
    take(HLNValue::array({50, 1, 1}), "Camera");
    auto second = picker();
    EXPECT_NE(second, first);
    EXPECT_EQ(fixture.host().presentedViewController(), second);
    EXPECT_EQ(second->title(), "");
    // Only the live picker answers; the dismissed Movies request never gets one.
    second->cancel();
    EXPECT_TRUE(answers("Movies").empty());
    EXPECT_EQ(onlyAnswer("Camera"), "9 no image selected");
}

TEST_F(HLNCameraTest, DeliversPicturesByDestination)
{
    start();
    const plat::Bitmap bitmap = colourBitmap(40, 30, 220);

    // 0: base64 of the JPEG.
    take(HLNValue::array({50, 0, 1}), "Base64");
    picker()->finishPicking(cameraInfo());
    // substr(2) drops the "1 " status prefix, leaving the base64 text.
    const std::string base64 = onlyAnswer("Base64").substr(2);
    const auto decoded = HLNBase64::decode(base64);
    ASSERT_TRUE(decoded);
    auto picture = plat::ImageCodec::decode(plat::Bytes(decoded->begin(), decoded->end()));
    ASSERT_FALSE(picture.isError());
    EXPECT_EQ(picture->width, 40u);

    // 1: numbered files, JPEG then PNG; their file URLs unchanged without a transformer.
    for (const auto& [id, encoding] : {std::pair {"File1", 0}, std::pair {"File2", 0}, std::pair {"File3", 1}}) {
        take(HLNValue::array({50, 1, 1, nullptr, nullptr, encoding}), id);
        picker()->finishPicking(cameraInfo());
    }
    EXPECT_EQ(onlyAnswer("File1"), "1 file://" + tmp + "/hln_photo_001.jpg");
    EXPECT_EQ(onlyAnswer("File2"), "1 file://" + tmp + "/hln_photo_002.jpg");
    EXPECT_EQ(onlyAnswer("File3"), "1 file://" + tmp + "/hln_photo_001.png");
    const std::string png = readFile(tmp + "/hln_photo_001.png");
    EXPECT_EQ(plat::ImageCodec::readHeader({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()})->type,
              plat::ImageType::Png);

    // Through a transformer a test sets.
    fixture.host().commandDelegate()->setUrlTransformer([](const plat::Url& url) {
        return *plat::Url::parse("http://localhost:8080/tmp" + url.absoluteString().substr(url.absoluteString().rfind('/')));
    });
    take(HLNValue::array({50, 1, 1}), "Transformed");
    picker()->finishPicking(cameraInfo());
    EXPECT_EQ(onlyAnswer("Transformed"), "1 http://localhost:8080/tmp/hln_photo_003.jpg");
    // Cleared so the later answers in this test are not transformed.
    fixture.host().commandDelegate()->setUrlTransformer(nullptr);

    // 2: a library pick's reference URL, nothing encoded or written.
    const auto before = tmpNames();
    take(HLNValue::array({50, 2, 0}), "Reference");
    // The library bytes here are not a valid image. That is harmless, since destination 2 with a
    // library source answers with the reference URL alone.
    picker()->finishPicking(libraryInfo(plat::Bytes {1, 2, 3}, "assets-library://asset/asset.PNG?id=5&ext=PNG"));
    EXPECT_EQ(onlyAnswer("Reference"), "1 assets-library://asset/asset.PNG?id=5&ext=PNG");
    EXPECT_EQ(tmpNames(), before);

    // 2: a camera picture goes to the album; a refused album is status 6 with the reason.
    take(HLNValue::array({50, 2, 1}), "Album");
    picker()->finishPicking(cameraInfo());
    // What follows the status is an asset identifier the library can look up.
    const std::string asset = onlyAnswer("Album").substr(2);
    EXPECT_EQ(library->lookup(asset).status, plat::AssetLookup::Status::Found);
    library->setAccessGranted(false);
    take(HLNValue::array({50, 2, 1}), "Refused");
    picker()->finishPicking(cameraInfo());
    EXPECT_EQ(onlyAnswer("Refused"), "6 The person has not allowed access to the photo library");
    // Access is restored so the shared library stays usable for anything after this point.
    library->setAccessGranted(true);
}

// A picked file shown turned a quarter (stored 40x30, EXIF orientation 6): redrawn upright
// when asked (correctOrientation, or a target size), else stored as it is with its tag.
TEST_F(HLNCameraTest, PickedFilesComeOutUprightWhenAsked)
{
    start();
    // Stored 40x30 but tagged ImageOrientation::Right, which readHeader reports as EXIF
    // orientation 6.
    const plat::Bytes jpeg = plat::ImageCodec::encodeJpeg(colourBitmap(40, 30, 220), 0.9,
                                                          plat::ImageOrientation::Right).value();
    struct Case {
        const char* name;
        HLNValue arguments;
        std::uint32_t width, height;
        int exifOrientation;
    };
    // Fitting to 15x15 works on the upright 30x40 view: the long side 40 becomes 15, so 30 becomes
    // 30*15/40 = 11.25, written as 11. A target alone also uprights the picture and resets the tag
    // to 1.
    const Case cases[] = {
        {"as stored", HLNValue::array({50, 1, 0}), 40, 30, 6},
        {"corrected", HLNValue::array({50, 1, 0, nullptr, nullptr, 0, 0, false, true}), 30, 40, 1},
        {"corrected and fitted", HLNValue::array({50, 1, 0, 15, 15, 0, 0, false, true}), 11, 15, 1},
        {"fitted", HLNValue::array({50, 1, 0, 15, 15}), 11, 15, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "Upright" + std::to_string(++n);
        take(c.arguments, id);
        picker()->finishPicking(libraryInfo(jpeg));
        const std::string url = onlyAnswer(id).substr(2);
        const std::string written = readFile(url.substr(std::string("file://").size()));
        auto header = plat::ImageCodec::readHeader({reinterpret_cast<const std::uint8_t*>(written.data()), written.size()});
        ASSERT_FALSE(header.isError());
        EXPECT_EQ(header->width, c.width);
        EXPECT_EQ(header->height, c.height);
        EXPECT_EQ(header->exifOrientation, c.exifOrientation);
    }
}

TEST_F(HLNCameraTest, TheQualityRule)
{
    start();
    const plat::Bitmap bitmap = colourBitmap(24, 16, 90);
    const plat::Bytes jpeg = plat::ImageCodec::encodeJpeg(bitmap, 1.0).value();
    struct Case {
        const char* name;
        HLNValue arguments;
        bool fromLibrary;
        double quality;
    };
    // The library case without a target expects the decoded picture at 1.0. Camera pictures use
    // quality/100, so 50 gives 0.5. A library pick with any target, even 100x0, is re-encoded at
    // 30/100 = 0.3.
    const Case cases[] = {
        {"library untouched", HLNValue::array({50, 1, 0}), true, 1.0},
        {"camera 50", HLNValue::array({50, 1, 1}), false, 0.5},
        {"camera 100", HLNValue::array({100, 1, 1}), false, 1.0},
        {"library with a target (100, 0)", HLNValue::array({30, 1, 0, 100, 0}), true, 0.3},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "Quality" + std::to_string(++n);
        take(c.arguments, id);
        // Camera cases carry only a decoded picture, with no metadata.
        plat::ImagePickerInfo info = c.fromLibrary ? libraryInfo(jpeg) : plat::ImagePickerInfo {};
        if (!c.fromLibrary) {
            info.mediaType = plat::kMediaTypeImage;
            info.originalImage = std::make_shared<plat::Picture>(plat::Picture {bitmap});
        }
        picker()->finishPicking(info);
        const std::string url = onlyAnswer(id).substr(2);
        const std::string written = readFile(url.substr(std::string("file://").size()));
        // The encoder is deterministic: the same picture at the expected quality, byte for byte.
        const plat::Bitmap source = c.fromLibrary ? plat::ImageCodec::decode(jpeg).value() : bitmap;
        const plat::Bytes expected = plat::ImageCodec::encodeJpeg(source, c.quality).value();
        EXPECT_EQ(written, std::string(expected.begin(), expected.end()));
    }
}

TEST_F(HLNCameraTest, MoviesAlbumCopiesAndBadInput)
{
    start();
    // A movie is copied into tmp and answered as its file URL.
    const std::string movie = hln::test::makeTempDir() + "/clip.mp4";
    // The bytes need not form a movie; only the copy's name and contents are checked.
    std::ofstream(movie) << "not really a movie";
    take(HLNValue::array({50, 1, 0, nullptr, nullptr, 0, 1}), "Movie");
    plat::ImagePickerInfo info;
    info.mediaType = plat::kMediaTypeMovie;
    info.mediaURL = movie;
    picker()->finishPicking(info);
    // Movies use the same numbering, with an .mp4 extension.
    EXPECT_EQ(onlyAnswer("Movie"), "1 file://" + tmp + "/hln_photo_001.mp4");
    EXPECT_EQ(readFile(tmp + "/hln_photo_001.mp4"), "not really a movie");

    // Album copies for destinations 0 and 1.
    take(HLNValue::array({50, 0, 1, nullptr, nullptr, 0, 0, false, false, true}), "Copy");
    picker()->finishPicking(cameraInfo());
    EXPECT_EQ(answers("Copy").size(), 1u);
    EXPECT_TRUE(fs::exists(library->folder()));
    std::size_t assets = 0;
    for (const auto& entry : fs::directory_iterator(library->folder()))
        assets += entry.path().extension() == ".JPG";
    EXPECT_EQ(assets, 1u);

    // Undecodable pictures, unsupported encodings and destinations: status 9, nothing written.
    const auto before = tmpNames();
    struct Case {
        const char* name;
        HLNValue arguments;
        plat::ImagePickerInfo info;
        const char* expected;
    };
    // A 20000x20000 PNG header fails with the same text as unreadable bytes. Encoding 2 and
    // destination 3 are rejected only after a valid picture is picked.
    const Case cases[] = {
        {"not a picture", HLNValue::array({50, 1, 0}), libraryInfo(plat::Bytes {'n', 'o'}), "9 Could not read the picture"},
        {"over the cap", HLNValue::array({50, 1, 0}),
         libraryInfo([] {
             const std::string header = hln::test::pngHeader(20000, 20000);
             return plat::Bytes(header.begin(), header.end());
         }()),
         "9 Could not read the picture"},
        {"encoding 2", HLNValue::array({50, 1, 1, nullptr, nullptr, 2}), cameraInfo(), "9 Unsupported encodingType"},
        {"destination 3", HLNValue::array({50, 3, 1}), cameraInfo(), "9 Unsupported destinationType"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "Bad" + std::to_string(++n);
        take(c.arguments, id);
        picker()->finishPicking(c.info);
        EXPECT_EQ(onlyAnswer(id), c.expected);
        EXPECT_FALSE(picker());
        EXPECT_FALSE(camera->hasPendingOperation());
    }
    // No failing case left a file behind.
    EXPECT_EQ(tmpNames(), before);
}

TEST_F(HLNCameraTest, GeotagsCameraJpegsAfterTheLocation)
{
    // The CameraUsesGeolocation preference turns on geotagging of camera JPEGs.
    start(HostViewControllerFixture::preference("CameraUsesGeolocation", "YES"));
    // German, where installed, writes decimals with a comma, so the EXIF text checks below also
    // show that the written values do not follow the locale.
    const char* previous = std::setlocale(LC_ALL, "de_DE.UTF-8");
    const bool german = previous != nullptr;

    // Held back; the reported file is the second.
    take(HLNValue::array({50, 1, 1}), "Geo");
    picker()->finishPicking(cameraInfo());
    EXPECT_TRUE(answers("Geo").empty());
    // The untagged JPEG is already written as 001 while the answer waits for a location.
    EXPECT_TRUE(fs::exists(tmp + "/hln_photo_001.jpg"));
    auto provider = plat::LocationProvider::lastMade();
    ASSERT_TRUE(provider && provider->isUpdating());
    EXPECT_EQ(provider->desiredAccuracy(), 10);
    EXPECT_TRUE(provider->authorizationRequested());
    // 2018-05-01 23:59:59.5 UTC
    provider->deliverLocation({-33.86, 151.2, std::nan(""), 1525219199.5});
    EXPECT_FALSE(provider->isUpdating());
    EXPECT_EQ(onlyAnswer("Geo"), "1 file://" + tmp + "/hln_photo_002.jpg");
    const std::string tagged = readFile(tmp + "/hln_photo_002.jpg");
    auto exif = plat::ImageMetadata::readExif({reinterpret_cast<const std::uint8_t*>(tagged.data()), tagged.size()});
    ASSERT_FALSE(exif.isError());
    EXPECT_EQ((*exif)["Exif.GPSInfo.GPSLatitudeRef"], "S");
    EXPECT_EQ((*exif)["Exif.GPSInfo.GPSLongitudeRef"], "E");
    // Latitude -33.86 gives ref S: 0.86*60 = 51.6 minutes, and 0.6*60 = 36 seconds, written as
    // 360000/10000. Longitude 151.2 gives 0.2*60 = 12 minutes and no seconds.
    EXPECT_EQ((*exif)["Exif.GPSInfo.GPSLatitude"], "33/1 51/1 360000/10000");
    EXPECT_EQ((*exif)["Exif.GPSInfo.GPSLongitude"], "151/1 12/1 0/10000");
    // A NaN altitude leaves GPSAltitude out entirely.
    EXPECT_EQ(exif->count("Exif.GPSInfo.GPSAltitude"), 0u);
    EXPECT_EQ((*exif)["Exif.GPSInfo.GPSTimeStamp"], "23/1 59/1 59500000/1000000");
    EXPECT_EQ((*exif)["Exif.GPSInfo.GPSDateStamp"], "2018:05:01");
    // The camera's own EXIF is kept alongside the GPS tags.
    EXPECT_EQ((*exif)["Exif.Photo.PixelXDimension"], "40");
    EXPECT_EQ((*exif)["Exif.Photo.DateTimeOriginal"], "2018:05:01 10:00:00");
    EXPECT_EQ(plat::ImageMetadata::gpsTimeStamp(1525219199.5), "23:59:59.500000");
    EXPECT_EQ(plat::ImageMetadata::gpsDateStamp(1525219199.5), "2018:05:01");
    if (german)
        std::setlocale(LC_ALL, "C");

    // A failure: EXIF without GPS. A time-out takes the same road.
    take(HLNValue::array({50, 0, 1}), "Failure");
    picker()->finishPicking(cameraInfo());
    EXPECT_TRUE(answers("Failure").empty());
    // The failure goes to the provider made for Failure before Timeout starts its own request.
    plat::LocationProvider::lastMade()->deliverFailure(plat::Error::fromErrno(EACCES, "location"));
    take(HLNValue::array({50, 0, 1}), "Timeout");
    picker()->finishPicking(cameraInfo());
    EXPECT_TRUE(answers("Timeout").empty());
    // Advancing the main queue by the timeout ends Timeout's wait. Both then answer with base64,
    // as destination 0 asks, carrying the original EXIF but no GPS.
    plat::mainQueue().advance(HLNCamera::kLocationTimeout);
    for (const char* id : {"Failure", "Timeout"}) {
        SCOPED_TRACE(id);
        const std::string answer = onlyAnswer(id);
        ASSERT_EQ(answer.substr(0, 2), "1 ");
        const auto jpeg = HLNBase64::decode(answer.substr(2));
        ASSERT_TRUE(jpeg);
        auto entries = plat::ImageMetadata::readExif({reinterpret_cast<const std::uint8_t*>(jpeg->data()), jpeg->size()});
        ASSERT_FALSE(entries.isError());
        EXPECT_EQ((*entries)["Exif.Photo.PixelYDimension"], "30");
        EXPECT_EQ(entries->count("Exif.GPSInfo.GPSLatitude"), 0u);
    }

    // A second request during a location request does not take its result.
    take(HLNValue::array({50, 1, 1}), "Held");
    picker()->finishPicking(cameraInfo());
    EXPECT_TRUE(answers("Held").empty());
    auto heldProvider = plat::LocationProvider::lastMade();
    // Meanwhile picks from the library, so it is answered at once, while Held still waits on the
    // provider captured above.
    take(HLNValue::array({50, 0, 0}), "Meanwhile");
    picker()->finishPicking(libraryInfo(plat::ImageCodec::encodePng(colourBitmap(4, 4, 1)).value()));
    EXPECT_EQ(answers("Meanwhile").size(), 1u);
    ASSERT_TRUE(heldProvider);
    heldProvider->deliverLocation({48.85, 2.35, 35, 1525219199});
    EXPECT_EQ(onlyAnswer("Held").substr(0, 9), "1 file://");

    // PNG and destination 2 answer at once.
    take(HLNValue::array({50, 1, 1, nullptr, nullptr, 1}), "Png");
    picker()->finishPicking(cameraInfo());
    EXPECT_EQ(answers("Png").size(), 1u);
    take(HLNValue::array({50, 2, 1}), "Album");
    picker()->finishPicking(cameraInfo());
    EXPECT_EQ(answers("Album").size(), 1u);
}

TEST_F(HLNCameraTest, CleanupRemovesOnlyItsItems)
{
    start();
    // With nothing to remove, cleanup answers status 1 with a null message.
    fixture.call("Camera", "cleanup", HLNValue::array(), "Empty");
    EXPECT_EQ(onlyAnswer("Empty"), "1 null");

    const std::string outside = hln::test::makeTempDir();
    std::ofstream(outside + "/keep.txt") << "keep";
    // Only names with the hln_photo prefix go, including a directory with contents and a symlink
    // to a directory. The linked folder's files survive, while photo_001.jpg stays.
    std::ofstream(tmp + "/hln_photo_007.jpg") << "x";
    std::ofstream(tmp + "/photo_001.jpg") << "x";
    fs::create_directory(tmp + "/hln_photo_dir");
    std::ofstream(tmp + "/hln_photo_dir/inner.jpg") << "x";
    fs::create_directory_symlink(outside, tmp + "/hln_photo_link");
    fixture.call("Camera", "cleanup", HLNValue::array(), "Clean");
    EXPECT_EQ(onlyAnswer("Clean"), "1 null");
    EXPECT_EQ(tmpNames(), (std::vector<std::string> {"photo_001.jpg"}));
    EXPECT_TRUE(fs::exists(outside + "/keep.txt"));

    // From here on, removing any path containing "stuck" fails. The other file is still deleted,
    // the failure is logged by path, and the answer becomes status 6 with the message.
    plat::FileManager::setDefaultManager(std::make_shared<FailingRemovals>());
    std::ofstream(tmp + "/hln_photo_stuck.jpg") << "x";
    std::ofstream(tmp + "/hln_photo_008.jpg") << "x";
    plat::LogCapture log;
    fixture.call("Camera", "cleanup", HLNValue::array(), "Failing");
    EXPECT_EQ(onlyAnswer("Failing"), "6 One or more files failed to be deleted.");
    EXPECT_TRUE(log.contains("Failed to delete: " + tmp + "/hln_photo_stuck.jpg"));
    EXPECT_EQ(tmpNames(), (std::vector<std::string> {"hln_photo_stuck.jpg", "photo_001.jpg"}));
}

}  // namespace
