/*
 * Drives the image picker's screens with a fake camera, a temporary asset store and the shared
 * file chooser, then checks what the delegate hears. RecordingDelegate logs each callback as a
 * string in events and keeps the last ImagePickerInfo. FakeCamera writes its starts, stops and
 * recordings into a Record shared with the fixture, so a test can set failures before presenting
 * and can finish a movie by hand. present() builds and presents a picker on the window's root and
 * settles both queues; tests dismiss and settle before presenting again.
 */
#include "platform/screens/ImagePickerController.h"

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/MainQueue.h"
#include "platform/media/AssetStore.h"
#include "platform/foundation/AppDirs.h"
#include "platform/media/CameraPipeline.h"
#include "platform/media/CaptureAuthorization.h"
#include "platform/media/ImageCodec.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/FileChooser.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/MediaView.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/Window.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/TestImages.h"

namespace {

using plat::ImagePickerController;
using plat::ImagePickerInfo;

class RecordingDelegate : public plat::ImagePickerControllerDelegate {
public:
    // Each pick is logged as "picked", the media type and the reference URL. An empty URL leaves a
    // trailing space, which is why camera and file picks are expected as "picked public.image ".
    void imagePickerControllerDidFinishPicking(ImagePickerController&, const ImagePickerInfo& info) override
    {
        events.push_back("picked " + info.mediaType + " " + info.referenceURL);
        // Kept whole so tests can read the last pick's image data, media URL and metadata.
        picked = info;
    }
    void imagePickerControllerDidCancel(ImagePickerController&) override { events.push_back("cancelled"); }
    // Titles each screen it is told of with title, and the tests read that title back from the
    // picker.
    void imagePickerControllerWillShowScreen(ImagePickerController&, plat::ViewController& screen) override
    {
        events.push_back("will show");
        screen.setTitle(title);
    }

    std::vector<std::string> events;
    std::string title = "Videos";
    ImagePickerInfo picked;
};

// A camera whose still is a 4 by 2 picture: its left half red, its right half blue.
class FakeCamera : public plat::CameraPipeline {
public:
    // One Record is shared by the fixture and every FakeCamera the factory makes, so settings made
    // before present() reach the camera the picker opens, and its calls stay visible afterwards.
    struct Record {
        int starts = 0;
        bool running = false;
        std::string failure;  // the next start fails with it
        // Movies: where and how long the one being recorded goes, and who hears its end.
        std::string movieFolder;
        // -1 until a recording starts; the picker then passes its maximum duration, which is 30 or
        // 0 in the tests.
        double movieLimit = -1;
        // Held until the test calls it with a file path or an error; while it is set, isRecording
        // reports true.
        RecordingDone movieDone;
        int movieStops = 0;
        std::string movieFailure;  // the next recording fails to start with it
    };
    explicit FakeCamera(std::shared_ptr<Record> record)
        : m_record(std::move(record))
    {
    }
    // Every attempt is counted, failed ones included; failure stays set until a test clears it, so
    // each start fails meanwhile.
    plat::ErrorOr<void> start(std::weak_ptr<plat::MediaView>, plat::Size) override
    {
        ++m_record->starts;
        if (!m_record->failure.empty())
            return plat::Error::fromCode(plat::CameraError::NotStarted, m_record->failure);
        m_record->running = true;
        return {};
    }
    void stop() override
    {
        m_record->running = false;
        m_record->movieDone = nullptr;  // a movie being recorded is dropped
    }
    // Refuses unless the camera is started and movieFailure is empty; the error carries
    // movieFailure's text, which the picker shows.
    plat::ErrorOr<void> startRecording(const std::string& folder, double limit, RecordingDone done) override
    {
        if (!m_record->running || !m_record->movieFailure.empty())
            return plat::Error::fromCode(plat::CameraError::Recording, m_record->movieFailure);
        m_record->movieFolder = folder;
        m_record->movieLimit = limit;
        m_record->movieDone = std::move(done);
        return {};
    }
    // Only counts the call; the recording ends when the test invokes movieDone.
    void stopRecording() override { ++m_record->movieStops; }
    bool isRecording() const override { return bool(m_record->movieDone); }
    bool isRunning() const override { return m_record->running; }
    // Rows of four RGBA pixels: x 0 and 1 are red (255, 0, 0, 255) and x 2 and 3 are blue (0, 0,
    // 255, 255), 32 bytes in all, so a crop of the right half is all blue.
    plat::ErrorOr<plat::CapturedPicture> takePicture() override
    {
        plat::CapturedPicture still {4, 2, {}};
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 4; ++x)
                still.rgba.insert(still.rgba.end(), {std::uint8_t(x < 2 ? 255 : 0), 0, std::uint8_t(x < 2 ? 0 : 255), 255});
        }
        return still;
    }

private:
    std::shared_ptr<Record> m_record;
};

class ImagePickerScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_shared<plat::Window>(plat::Rect(0, 0, 320, 480));
        root = std::make_shared<plat::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // Runs the window's queued work before any test presents on root.
        plat::mainQueue().runUntilIdle();
        // Every camera the picker creates reports into this fixture's record.
        plat::CameraPipeline::setFactory([record = camera] { return std::make_unique<FakeCamera>(record); });
    }

    std::shared_ptr<ImagePickerController> present(int source, std::vector<std::string> types, bool editing = false)
    {
        auto picker = std::make_shared<ImagePickerController>();
        picker->setSourceType(source);
        picker->setMediaTypes(std::move(types));
        picker->setAllowsEditing(editing);
        picker->setDelegate(delegate);
        root->presentViewController(picker, false);
        // Returns only after the work the presentation queued, on either queue, has run.
        settle();
        return picker;
    }

    static void settle()
    {
        // Background steps can post to the main queue and main-queue work can queue background
        // steps, so the two run in turn until a background pass runs nothing.
        do
            plat::mainQueue().runUntilIdle();
        while (hln::test::manualBackground().runAll() > 0);
        plat::mainQueue().runUntilIdle();
    }

    std::shared_ptr<plat::Window> window;
    std::shared_ptr<plat::ViewController> root;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<FakeCamera::Record> camera = std::make_shared<FakeCamera::Record>();
};

TEST(ImagePickerControllerTest, AvailabilityIsATableTestsSet)
{
    struct Case {
        int source;
        bool available;
    };
    // By default sources 0 to 2 are available and 3 and -1 are not; for each listed source the
    // media type list is empty exactly when the source is unavailable.
    for (const Case& c : {Case {0, true}, Case {1, true}, Case {2, true}, Case {3, false}, Case {-1, false}}) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(ImagePickerController::isSourceTypeAvailable(c.source), c.available);
        EXPECT_EQ(ImagePickerController::availableMediaTypes(c.source).empty(), !c.available);
    }
    // Marks source 1 unavailable in a process-wide table that any thread reads; it is reset at the
    // end so later tests see the defaults.
    ImagePickerController::setSourceTypeAvailable(1, false);
    // Read from another thread, as the plugins' background steps do.
    bool camera = true;
    std::thread([&] { camera = ImagePickerController::isSourceTypeAvailable(1); }).join();
    EXPECT_FALSE(camera);
    EXPECT_TRUE(ImagePickerController::availableMediaTypes(1).empty());
    EXPECT_EQ(ImagePickerController::availableMediaTypes(0),
              (std::vector<std::string> {plat::kMediaTypeImage, plat::kMediaTypeMovie}));
    // A probe answers for the camera at each question, in place of the table.
    bool device = true;
    // The probe is asked at each call, so flipping device flips the answer for source 1 without
    // touching the table; source 0 ignores the probe.
    ImagePickerController::setCameraProbe([&] { return device; });
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(1));
    device = false;
    std::thread([&] { camera = ImagePickerController::isSourceTypeAvailable(1); }).join();
    EXPECT_FALSE(camera);
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(0));
    // After the reset, source 1 is available again, with no probe and no table entry.
    ImagePickerController::resetForTesting();
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(1));
}

TEST(ImagePickerControllerTest, TellsItsDelegateOneOutcomeAndLetsItTitleTheScreen)
{
    auto window = std::make_shared<plat::Window>(plat::Rect(0, 0, 320, 480));
    auto root = std::make_shared<plat::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    plat::mainQueue().runUntilIdle();

    auto delegate = std::make_shared<RecordingDelegate>();
    auto picker = std::make_shared<ImagePickerController>();
    picker->setSourceType(2);
    picker->setMediaTypes({plat::kMediaTypeMovie});
    picker->setAllowsEditing(true);
    picker->setCameraDevice(plat::ImagePickerCameraDevice::Front);
    picker->setDelegate(delegate);
    // With only the movie type set, the picker offers movies and no images.
    EXPECT_FALSE(picker->offersImages());
    EXPECT_TRUE(picker->offersMovies());
    root->presentViewController(picker, false);
    // Presenting already asked the delegate, which set the title; no queue ran in between.
    EXPECT_EQ(picker->title(), "Videos");

    ImagePickerInfo info;
    info.mediaType = plat::kMediaTypeImage;
    info.referenceURL = "assets-library://asset/asset.JPG?id=1&ext=JPG";
    picker->finishPicking(info);
    picker->cancel();  // a second outcome is ignored
    EXPECT_TRUE(picker->hasOutcome());
    // Only the first outcome reached the delegate; the cancel left no event.
    EXPECT_EQ(delegate->events, (std::vector<std::string> {"will show", "picked public.image " + info.referenceURL}));

    // The screen's Cancel button cancels; its title shows the screen's title.
    auto other = std::make_shared<ImagePickerController>();
    other->setDelegate(delegate);
    std::shared_ptr<plat::Button> cancel;
    std::shared_ptr<plat::Label> title;
    // The view is built before presenting, and its subviews hold the Cancel button and the title
    // label.
    for (const auto& view : other->view()->subviews()) {
        if (auto button = std::dynamic_pointer_cast<plat::Button>(view))
            cancel = button;
        if (auto label = std::dynamic_pointer_cast<plat::Label>(view))
            title = label;
    }
    ASSERT_TRUE(cancel && title);
    EXPECT_EQ(cancel->currentTitle(), "Cancel");
    // The first picker is dismissed before the second is shown on the same root.
    root->dismissViewControllerAnimated(false);
    plat::mainQueue().runUntilIdle();
    root->presentViewController(other, false);
    // The label shows the delegate's title once the screen is presented.
    EXPECT_EQ(title->text(), "Videos");
    EXPECT_TRUE(cancel->tap());
    EXPECT_EQ(delegate->events.back(), "cancelled");
    // Without a delegate an outcome goes nowhere, and nothing breaks.
    std::make_shared<ImagePickerController>()->finishPicking({});
}

TEST_F(ImagePickerScreens, TheLibraryIsAGridOfThumbnailsNewestFirstAndATapPicksTheAsset)
{
    auto store = plat::AssetStore::open(hln::test::makeTempDir());
    plat::AssetStore::setShared(store);
    // Stores the bytes with an extension, a type and a date, and returns the asset's URL. The
    // dates 100, 300 and 200 fix the grid order as newest, movie, older.
    auto save = [&](std::string bytes, const char* extension, const char* type, double date) {
        return store->saveAsset(plat::Bytes(bytes.begin(), bytes.end()), extension, {type, date, 1})->url();
    };
    const std::string older = save(hln::test::makeJpeg(64, 32, {200, 0, 0}), "JPG", "photo", 100);
    const std::string newest = save(hln::test::makePng(8, 8, {0, 200, 0}), "PNG", "photo", 300);
    const std::string movie = save("not really a movie", "MOV", "video", 200);

    struct Case {
        std::vector<std::string> types;
        std::vector<std::string> urls;  // in the grid's order
    };
    const Case cases[] = {
        {{plat::kMediaTypeImage}, {newest, older}},
        {{plat::kMediaTypeMovie}, {movie}},
        {{plat::kMediaTypeImage, plat::kMediaTypeMovie}, {newest, movie, older}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.types.size() == 2 ? "all" : c.types.front());
        auto picker = present(0, c.types);
        auto grid = picker->libraryGrid();
        ASSERT_TRUE(grid);
        EXPECT_EQ(picker->cameraPreview(), nullptr);
        ASSERT_EQ(grid->numberOfItems(), c.urls.size());
        for (std::size_t i = 0; i < c.urls.size(); ++i) {
            // Pictures get a thumbnail (made square); the movie a plain cell.
            auto image = grid->itemImage(i);
            EXPECT_EQ(image != nullptr, c.urls[i] != movie) << i;
            if (image) {
                EXPECT_EQ(image->pixelWidth(), image->pixelHeight());
                // Decoded pixels, drawn as they are and never encoded again: 192 pixels at
                // scale 2 fill the 96-point cell.
                EXPECT_TRUE(image->isDecoded());
                EXPECT_TRUE(image->data().empty());
                EXPECT_EQ(image->size(), plat::Size(96, 96));
                // 192 by 192 RGBA pixels are 147456 bytes.
                ASSERT_EQ(image->pixels()->size(), std::size_t(192) * 192 * 4);
                // Byte offset of pixel (96, 96): row 96 times 192, plus column 96, times four
                // bytes.
                const std::uint8_t* middle = image->pixels()->data() + (96 * 192 + 96) * 4;
                // Channel 1 is green for the PNG and channel 0 is red for the JPEG; the tolerance
                // of 8 leaves room for JPEG loss and scaling.
                EXPECT_NEAR(middle[c.urls[i] == newest ? 1 : 0], 200, 8) << i;  // green, or the JPEG's red
            }
        }
        // Item 0 is the first URL in the case's list, and the delegate gets that URL once the pick
        // settles.
        EXPECT_TRUE(grid->selectItem(0));
        settle();
        ASSERT_FALSE(delegate->events.empty());
        EXPECT_EQ(delegate->picked.referenceURL, c.urls[0]);
        // Dismissed and settled so the next case presents on a clear root.
        root->dismissViewControllerAnimated(false);
        settle();
    }
    // A picture comes as the file's bytes; a movie as its file.
    auto pictures = present(2, {plat::kMediaTypeImage});
    // Item 1 of this image grid is older, the 64 by 32 JPEG. Its original data has the stored
    // file's size, and the pick carries no metadata.
    pictures->libraryGrid()->selectItem(1);
    settle();
    EXPECT_EQ(delegate->picked.mediaType, plat::kMediaTypeImage);
    EXPECT_EQ(delegate->picked.referenceURL, older);
    ASSERT_TRUE(delegate->picked.originalImageData);
    EXPECT_EQ(delegate->picked.originalImageData->size(), store->lookup(older).asset->size);
    EXPECT_TRUE(delegate->picked.mediaMetadata.is_null());
    root->dismissViewControllerAnimated(false);
    settle();
    auto movies = present(0, {plat::kMediaTypeMovie});
    // No settle here: the movie's pick reaches the delegate within the tap, with the file's path
    // in the store's folder as mediaURL.
    movies->libraryGrid()->selectItem(0);
    EXPECT_EQ(delegate->picked.mediaType, plat::kMediaTypeMovie);
    EXPECT_EQ(delegate->picked.mediaURL, store->folder() + "/" + store->lookup(movie).asset->fileName);
    root->dismissViewControllerAnimated(false);
    settle();

    // Refused access shows why, with nothing to pick.
    store->setAccessGranted(false);
    auto refused = present(0, {plat::kMediaTypeImage});
    EXPECT_EQ(refused->libraryGrid()->numberOfItems(), 0u);
    EXPECT_FALSE(refused->messageLabel()->isHidden());
    EXPECT_FALSE(refused->messageLabel()->text().empty());
}

TEST_F(ImagePickerScreens, ChooseFilePicksAPictureOrAMovieOfThePersonsChoice)
{
    const std::string folder = hln::test::makeTempDir();
    const std::string jpeg = hln::test::makeJpeg(16, 8, {0, 0, 200});
    const std::string picturePath = folder + "/picture.jpg";
    const std::string moviePath = folder + "/clip.mov";
    std::ofstream(picturePath, std::ios::binary) << jpeg;
    std::ofstream(moviePath, std::ios::binary) << "not a picture";
    // The shared chooser stays open until answer() is called.
    auto chooser = plat::FileChooser::shared();

    struct Case {
        std::vector<std::string> types;
        std::vector<std::string> filter;
        std::string path;
        std::string picked;  // the media type; empty: nothing picked
    };
    const Case cases[] = {
        {{plat::kMediaTypeImage}, {"image/*"}, picturePath, plat::kMediaTypeImage},
        {{plat::kMediaTypeImage, plat::kMediaTypeMovie}, {"image/*", "video/*"}, moviePath, plat::kMediaTypeMovie},
        {{plat::kMediaTypeMovie}, {"video/*"}, "", ""},  // cancelled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Cleared so that events.back() belongs to this case.
        delegate->events.clear();
        auto picker = present(0, c.types);
        ASSERT_TRUE(picker->chooseFileButton());
        EXPECT_TRUE(picker->chooseFileButton()->tap());
        ASSERT_TRUE(chooser->isOpen());
        EXPECT_EQ(chooser->contentTypes(), c.filter);
        chooser->answer(c.path.empty() ? std::nullopt : std::optional<std::string>(c.path));
        settle();
        EXPECT_FALSE(chooser->isOpen());
        if (c.picked.empty()) {
            // An answer with no file leaves the picker without an outcome.
            EXPECT_FALSE(picker->hasOutcome());
        } else {
            ASSERT_EQ(delegate->events.back(), "picked " + c.picked + " ");
            if (c.picked == plat::kMediaTypeMovie) {
                // A movie is handed over as the chosen path itself.
                EXPECT_EQ(delegate->picked.mediaURL, moviePath);
            } else {
                ASSERT_TRUE(delegate->picked.originalImageData);
                EXPECT_EQ(delegate->picked.originalImageData->size(), jpeg.size());
                // A picture from a file has no library reference URL.
                EXPECT_TRUE(delegate->picked.referenceURL.empty());
            }
        }
        root->dismissViewControllerAnimated(false);
        settle();
    }
}

TEST_F(ImagePickerScreens, TheCameraShowsItsPictureAndTheShutterTakesTheLatestOneWithItsExif)
{
    auto picker = present(1, {plat::kMediaTypeImage});
    ASSERT_TRUE(picker->cameraPreview() && picker->shutterButton());
    EXPECT_EQ(picker->libraryGrid(), nullptr);
    // Presenting made exactly one start.
    EXPECT_EQ(camera->starts, 1);
    EXPECT_TRUE(picker->isCameraRunning());
    // The shutter picks at once, with no settle, handing over FakeCamera's 4 by 2 still with its
    // first pixel red.
    EXPECT_TRUE(picker->shutterButton()->tap());
    ASSERT_EQ(delegate->events.back(), "picked public.image ");
    const auto& info = delegate->picked;
    ASSERT_TRUE(info.originalImage);
    EXPECT_EQ(info.originalImage->bitmap.width, 4u);
    EXPECT_EQ(info.originalImage->orientation, plat::ImageOrientation::Up);
    EXPECT_EQ(info.originalImage->bitmap.pixel(0, 0)[0], 255);
    EXPECT_FALSE(info.editedImage);
    // The metadata carries an {Exif} dictionary with the still's size and matching original and
    // digitized times.
    const auto& exif = info.mediaMetadata.at("{Exif}");
    EXPECT_EQ(exif.at("PixelXDimension"), 4);
    EXPECT_EQ(exif.at("PixelYDimension"), 2);
    EXPECT_EQ(exif.at("ColorSpace"), 1);
    EXPECT_EQ(exif.at("DateTimeOriginal").get<std::string>().size(), 19u);  // "YYYY:MM:DD HH:MM:SS"
    EXPECT_EQ(exif.at("DateTimeOriginal"), exif.at("DateTimeDigitized"));
    EXPECT_FALSE(camera->running);  // stopped with the outcome
    root->dismissViewControllerAnimated(false);
    settle();

    // A camera that does not start says why; Cancel still ends the picker.
    camera->failure = "busy";
    auto failing = present(1, {plat::kMediaTypeImage});
    EXPECT_FALSE(failing->isCameraRunning());
    EXPECT_NE(failing->messageLabel()->text().find("busy"), std::string::npos);
    failing->cancel();
    EXPECT_EQ(delegate->events.back(), "cancelled");
    root->dismissViewControllerAnimated(false);
    settle();

    // Without access no device is opened.
    camera->failure.clear();
    // Starts so far, to show that the denied picker adds none.
    const int starts = camera->starts;
    plat::CaptureAuthorization::setStatus(plat::CaptureAuthorization::MediaType::Video,
                                          plat::CaptureAuthorization::Denied);
    auto denied = present(1, {plat::kMediaTypeImage});
    EXPECT_EQ(camera->starts, starts);
    // The shutter is there but disabled.
    EXPECT_FALSE(denied->shutterButton()->isEnabled());
}

TEST_F(ImagePickerScreens, TheEditStepCutsTheSquareTheFrameWasDraggedTo)
{
    auto picker = present(1, {plat::kMediaTypeImage}, /*editing=*/true);
    // With editing on, the shot leads to the edit step instead of a pick.
    picker->shutterButton()->tap();
    settle();
    EXPECT_TRUE(delegate->events.empty() || delegate->events.back() == "will show");
    auto frame = picker->cropFrame();
    ASSERT_TRUE(frame && picker->chooseButton());
    // The camera stops once the still is taken for editing.
    EXPECT_FALSE(camera->running);
    // The 4:2 picture shows 320 by 160 in the middle of the 320 by 328 area; the frame is
    // the shorter side's square, centred, and a drag moves it no further than the edge.
    const plat::Rect shown = ImagePickerController::fittedRect({4, 2}, {0, 0, 320, 328});
    EXPECT_EQ(shown.origin.y, 84);
    EXPECT_EQ(shown.size.width, 320);
    EXPECT_EQ(frame->frame().size.width, 160);
    // A square of the shorter side, 160, centred at (320 - 160) / 2 = 80.
    EXPECT_EQ(frame->frame().origin.x, 80);
    // The picture shows as decoded pixels of the size it is drawn at, not encoded again.
    std::shared_ptr<const plat::Image> picture;
    for (const auto& view : frame->superview()->subviews()) {
        if (auto imageView = std::dynamic_pointer_cast<plat::ImageView>(view))
            picture = imageView->image();
    }
    ASSERT_TRUE(picture && picture->isDecoded());
    EXPECT_TRUE(picture->data().empty());
    EXPECT_EQ(picture->pixelWidth(), 320u);
    EXPECT_EQ(picture->pixelHeight(), 160u);
    EXPECT_EQ(picture->pixels()->at(0), 255);  // the left half red
    // The frame's first gesture recognizer is its pan.
    auto pan = std::dynamic_pointer_cast<plat::PanGestureRecognizer>(frame->gestureRecognizers().at(0));
    ASSERT_TRUE(pan);
    pan->simulatePan(plat::GestureRecognizer::State::Began, {0, 0});
    // A drag of (500, 40) would put the frame at x 580 and y 124. It stops at x 320 - 160 = 160,
    // and y stays 84 because the picture is only 160 high.
    pan->simulatePan(plat::GestureRecognizer::State::Changed, {500, 40});
    pan->simulatePan(plat::GestureRecognizer::State::Ended, {500, 40});
    EXPECT_EQ(frame->frame().origin.x, 160);
    EXPECT_EQ(frame->frame().origin.y, 84);

    // Choose: the right half, all blue, is the edited picture; the original stays whole.
    EXPECT_TRUE(picker->chooseButton()->tap());
    settle();
    ASSERT_EQ(delegate->events.back(), "picked public.image ");
    ASSERT_TRUE(delegate->picked.editedImage && delegate->picked.originalImage);
    const plat::Bitmap& edited = delegate->picked.editedImage->bitmap;
    // Frame x 160 and side 160, on a picture drawn at 80 points per pixel, give pixels 2 and 3: a
    // 2 by 2 square from the blue half.
    EXPECT_EQ(edited.width, 2u);
    EXPECT_EQ(edited.height, 2u);
    EXPECT_EQ(edited.pixel(0, 0)[0], 0);
    EXPECT_EQ(edited.pixel(0, 0)[2], 255);
    // The original keeps its four-pixel width.
    EXPECT_EQ(delegate->picked.originalImage->bitmap.width, 4u);
}

TEST(CollectionViewTest, ATapSelectsAnItemOnlyWhereThereIsOneAndThePersonCanReachIt)
{
    auto grid = std::make_shared<plat::CollectionView>(plat::Rect(0, 0, 100, 100));
    std::vector<std::size_t> picked;
    grid->setSelectionAction([&](std::size_t index) { picked.push_back(index); });
    grid->setNumberOfItems(2);
    const auto serial = grid->contentSerial();
    const std::string png = hln::test::makePng(2, 2);
    grid->setItemImage(1, plat::Image::fromData(plat::Bytes(png.begin(), png.end())));
    // Index 5 lies past the two items, and across both image sets the serial rises by only one.
    grid->setItemImage(5, nullptr);
    EXPECT_EQ(grid->contentSerial(), serial + 1);
    EXPECT_TRUE(grid->selectItem(1));
    // Index 2 lies past the two items, and a hidden grid takes no tap even on an item it has.
    EXPECT_FALSE(grid->selectItem(2));
    grid->setHidden(true);
    EXPECT_FALSE(grid->selectItem(0));
    // Only the tap on a reachable item reached the action.
    EXPECT_EQ(picked, (std::vector<std::size_t> {1}));
}

TEST(ImagePickerControllerTest, ElapsedTimeIsMinutesAndSeconds)
{
    // Seconds are truncated, so 59.9 shows 0:59; minutes do not roll into hours, so 3600 shows
    // 60:00; a negative time shows 0:00.
    struct Case {
        double seconds;
        const char* shown;
    } cases[] = {{0, "0:00"}, {9, "0:09"}, {59.9, "0:59"}, {60, "1:00"}, {75, "1:15"}, {3600, "60:00"}, {-1, "0:00"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(ImagePickerController::formatElapsed(c.seconds), c.shown);
    }
}

TEST_F(ImagePickerScreens, TheVideoModeRecordsAMovieWithItsElapsedTimeAndPicksItsFile)
{
    auto dirs = plat::AppDirs::create("org.hollin.pickertest", hln::test::makeTempDir());
    ASSERT_TRUE(dirs);
    // Movies are recorded into the current AppDirs' temporary directory, which is checked below.
    plat::AppDirs::setCurrent(dirs);
    // The event names the requested type, movie or video, so the pick carries the type that was
    // asked for.
    struct Case {
        const char* name;
        std::vector<std::string> types;
        const char* picked;
    } cases[] = {
        {"movies", {plat::kMediaTypeMovie}, "picked public.movie "},
        {"the fallback type", {plat::kMediaTypeVideo}, "picked public.video "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto picker = std::make_shared<ImagePickerController>();
        picker->setSourceType(1);
        picker->setMediaTypes(c.types);
        picker->setCameraCaptureMode(plat::ImagePickerCameraCaptureMode::Video);
        picker->setVideoMaximumDuration(30);
        picker->setDelegate(delegate);
        root->presentViewController(picker, false);
        settle();
        auto record = picker->recordButton();
        ASSERT_TRUE(record && picker->elapsedLabel());
        EXPECT_FALSE(picker->shutterButton());
        EXPECT_EQ(record->currentTitle(), "Record");
        // The elapsed label is hidden until a recording starts.
        EXPECT_TRUE(picker->elapsedLabel()->isHidden());

        ASSERT_TRUE(record->tap());
        EXPECT_TRUE(picker->isRecording());
        EXPECT_EQ(camera->movieFolder, dirs->temporaryDirectory());
        EXPECT_EQ(camera->movieLimit, 30);
        EXPECT_EQ(record->currentTitle(), "Stop");
        EXPECT_FALSE(picker->elapsedLabel()->isHidden());
        EXPECT_EQ(picker->elapsedLabel()->text(), "0:00");
        // After 1.5 s the label shows 0:01; 60 s later, at 61.5 s, it shows 1:01.
        plat::mainQueue().advance(std::chrono::milliseconds(1500));
        EXPECT_EQ(picker->elapsedLabel()->text(), "0:01");
        plat::mainQueue().advance(std::chrono::seconds(60));
        EXPECT_EQ(picker->elapsedLabel()->text(), "1:01");

        // Stop waits for the movie's file; then it is picked.
        const int stops = camera->movieStops;
        ASSERT_TRUE(record->tap());
        EXPECT_EQ(camera->movieStops, stops + 1);
        // The button is disabled while the file is awaited, and the delegate has heard nothing but
        // the screen's showing.
        EXPECT_FALSE(record->isEnabled());
        EXPECT_EQ(delegate->events.back(), "will show");
        // Calling the held completion with a path finishes the movie as the camera would.
        camera->movieDone(dirs->temporaryDirectory() + "/video_001.mov");
        settle();
        EXPECT_EQ(delegate->events.back(), c.picked);
        EXPECT_EQ(delegate->picked.mediaURL, dirs->temporaryDirectory() + "/video_001.mov");
        EXPECT_FALSE(delegate->picked.originalImage);
        // The camera is stopped with the outcome.
        EXPECT_FALSE(camera->running);
        root->dismissViewControllerAnimated(false);
        settle();
    }
}

TEST_F(ImagePickerScreens, AMovieThatFailsSaysWhyAndCancelDropsTheOneBeingRecorded)
{
    plat::AppDirs::setCurrent(plat::AppDirs::create("org.hollin.pickertest", hln::test::makeTempDir()));
    auto picker = std::make_shared<ImagePickerController>();
    picker->setSourceType(1);
    picker->setMediaTypes({plat::kMediaTypeMovie});
    picker->setCameraCaptureMode(plat::ImagePickerCameraCaptureMode::Video);
    picker->setDelegate(delegate);
    root->presentViewController(picker, false);
    settle();
    auto record = picker->recordButton();
    ASSERT_TRUE(record);

    // A recording that does not start, and one whose file is not saved: the screen says
    // why and the person may try again.
    camera->movieFailure = "cannot record a movie: no encoder";
    // The tap is handled even though the recording fails to start, and the fake's error text shows
    // verbatim.
    ASSERT_TRUE(record->tap());
    EXPECT_FALSE(picker->isRecording());
    EXPECT_EQ(picker->messageLabel()->text(), "cannot record a movie: no encoder");
    camera->movieFailure.clear();
    ASSERT_TRUE(record->tap());
    // No maximum duration was set, so the limit passed is 0.
    EXPECT_EQ(camera->movieLimit, 0);  // no limit
    record->tap();
    // A completion with an error makes no pick; the error's text is shown and the button goes back
    // to Record, enabled.
    camera->movieDone(plat::Error::fromCode(plat::CameraError::Recording, "the movie was not saved: disk full"));
    settle();
    EXPECT_FALSE(picker->isRecording());
    EXPECT_EQ(picker->messageLabel()->text(), "the movie was not saved: disk full");
    EXPECT_EQ(record->currentTitle(), "Record");
    EXPECT_TRUE(record->isEnabled());
    EXPECT_EQ(delegate->events.back(), "will show");

    // A screen shown over the picker while a movie ends stops the camera with it: the
    // picker comes back ready to record again.
    ASSERT_TRUE(record->tap());
    ASSERT_TRUE(record->tap());
    // Started, then stopped: the button stays disabled while the file is awaited.
    EXPECT_FALSE(record->isEnabled());
    auto cover = std::make_shared<plat::ViewController>();
    picker->presentViewController(cover, false);
    settle();
    // After being covered and uncovered, the picker is not recording, Record is enabled and the
    // timer is hidden.
    picker->dismissViewControllerAnimated(false);
    settle();
    EXPECT_FALSE(picker->isRecording());
    EXPECT_EQ(record->currentTitle(), "Record");
    EXPECT_TRUE(record->isEnabled());
    EXPECT_TRUE(picker->elapsedLabel()->isHidden());

    // Cancel while recording: the movie is dropped, the picker cancelled.
    ASSERT_TRUE(record->tap());
    // The held completion shows that a recording is under way.
    ASSERT_TRUE(camera->movieDone);
    picker->cancel();
    // Cancel stopped the camera, and the fake's stop() dropped the completion.
    EXPECT_FALSE(camera->movieDone);
    EXPECT_FALSE(picker->isRecording());
    EXPECT_EQ(delegate->events.back(), "cancelled");
}

}  // namespace
