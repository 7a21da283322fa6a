// The capture plugin's camera flows on the picker model: the picker's outcomes (kind ×
// outcome) and their answers, photos written under the next free name and copied to the
// album.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Plugins/file/HLNFile.h"
#include "Plugins/media-capture/HLNCapture.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/Log.h"
#include "platform/media/AssetStore.h"
#include "platform/screens/ImagePickerController.h"
#include "tests/Plugins/media-capture/CaptureHostTest.h"
#include "tests/support/HostViewControllerFixture.h"
#include "tests/support/PlatformFixture.h"

namespace {

namespace fs = std::filesystem;
using hln::test::HostViewControllerFixture;

// Capture host test with a temporary album and an available camera. presentedPicker() reads the
// top screen, settle() runs queued work, albumPhotos() counts the album's photos, and picture()
// makes a 32 by 24 bitmap to hand to the picker.
class HLNCapturePickerTest : public hln::test::CaptureHostTest {
protected:
    void prepare() override
    {
        // Every test gets a fresh album folder, so albumPhotos() starts at 0.
        album = hln::test::makeTempDir();
        plat::AssetStore::setSharedFolder(album);
        plat::ImagePickerController::setSourceTypeAvailable(int(plat::ImagePickerSourceType::Camera), true);
    }

    // The picker the last call presented.
    std::shared_ptr<plat::ImagePickerController> presentedPicker()
    {
        return std::dynamic_pointer_cast<plat::ImagePickerController>(topScreen());
    }

    // Runs the background work and the main queue until both are quiet.
    void settle()
    {
        // It does not detect quiet: it alternates background and main-queue work five times, which
        // covers work that queues more work on the other side a few times over.
        for (int i = 0; i < 5; ++i) {
            hln::test::manualBackground().runAll();
            plat::MainQueue::shared().runUntilIdle();
        }
    }

    std::size_t albumPhotos() const
    {
        std::size_t count = 0;
        // The bool adds 1 for each regular file whose extension is exactly .JPG; a lower-case .jpg
        // would not count.
        for (const auto& entry : fs::recursive_directory_iterator(album))
            count += entry.is_regular_file() && entry.path().extension() == ".JPG";
        return count;
    }

    static std::shared_ptr<const plat::Picture> picture()
    {
        auto taken = std::make_shared<plat::Picture>();
        taken->bitmap = plat::Bitmap(32, 24);
        return taken;
    }

    std::string album;
};

TEST_F(HLNCapturePickerTest, PhotosAreWrittenUnderTheNextFreeNameCopiedToTheAlbumAndAnsweredWithTheirRecord)
{
    // The expected paths are built from the canonical form of the temporary folder.
    const std::string tmp = fs::weakly_canonical(dirs->temporaryDirectory()).string();
    // The first photo takes photo_001.jpg, and since it stays on disk, the second takes
    // photo_002.jpg.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const std::string id = "Capture" + std::to_string(round);
        fixture->call("Capture", "captureImage", HLNValue::array({nullptr}), id);
        auto picker = presentedPicker();
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->mediaTypes(), std::vector<std::string>({plat::kMediaTypeImage}));
        EXPECT_EQ(picker->sourceType(), int(plat::ImagePickerSourceType::Camera));
        picker->finishPicking({plat::kMediaTypeImage, picture()});
        settle();
        auto messages = fixture->messagesFor(id);
        ASSERT_EQ(messages.size(), 1u);
        const HLNValue& record = messages[0][0];
        const std::string name = round == 1 ? "photo_001.jpg" : "photo_002.jpg";
        EXPECT_EQ(record["name"], name);
        EXPECT_EQ(record["fullPath"], tmp + "/" + name);
        EXPECT_EQ(record["localURL"], "hlnfile://localhost/temporary/" + name);
        EXPECT_EQ(record["type"], "image/jpeg");
        // size must match the file on disk; lastModifiedDate is only checked to be above 1.5e12.
        EXPECT_EQ(record["size"].get<std::uint64_t>(), fs::file_size(tmp + "/" + name));
        EXPECT_GT(record["lastModifiedDate"].get<double>(), 1.5e12);
        std::ifstream file(tmp + "/" + name, std::ios::binary);
        // Only the first two bytes of the file are checked.
        EXPECT_EQ(file.get(), 0xff);  // JPEG
        EXPECT_EQ(file.get(), 0xd8);
        // The album gains exactly one photo per round, and the picker is gone after each one.
        EXPECT_EQ(albumPhotos(), std::size_t(round));
        EXPECT_FALSE(presentedPicker());
    }
}

TEST_F(HLNCapturePickerTest, PickerOutcomesAnswerByKind)
{
    const std::string movie = hln::test::makeTempDir() + "/video_001.mov";
    // The movie file holds the four bytes moov, so successful records report size 4.
    std::ofstream(movie) << "moov";
    // Movies are accepted under the movie type or public.video. public.audio, an image with no
    // picture and a movie with no file all answer code 0, and cancel answers code 3.
    struct Case {
        const char* name;
        const char* action;
        plat::ImagePickerInfo info;
        bool cancel;
        HLNValue answer;  // the error object, or null for a record of `movie`
    } cases[] = {
        {"movie", "captureVideo", {plat::kMediaTypeMovie, nullptr, nullptr, nullptr, "", movie}, false, nullptr},
        {"video of the fallback type", "captureVideo", {"public.video", nullptr, nullptr, nullptr, "", movie}, false,
         nullptr},
        {"another media type", "captureVideo", {"public.audio", nullptr, nullptr, nullptr, "", movie}, false,
         {{"code", 0}}},
        {"an image without its picture", "captureImage", {plat::kMediaTypeImage}, false, {{"code", 0}}},
        {"a movie without its file", "captureVideo", {plat::kMediaTypeMovie}, false, {{"code", 0}}},
        {"cancel", "captureImage", {}, true, {{"code", 3}}},
    };
    plat::ImagePickerController::setSourceTypeAvailable(int(plat::ImagePickerSourceType::Camera), true);
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "Capture" + std::to_string(++n);
        // Every call passes a duration of 2 as its single option.
        fixture->call("Capture", c.action, HLNValue::array({{{"duration", 2}}}), id);
        auto picker = presentedPicker();
        ASSERT_TRUE(picker);
        if (c.cancel)
            picker->cancel();
        else
            picker->finishPicking(c.info);
        settle();
        auto messages = fixture->messagesFor(id);
        ASSERT_EQ(messages.size(), 1u);
        if (c.answer.is_null()) {
            EXPECT_EQ(messages[0][0]["fullPath"], movie);
            EXPECT_EQ(messages[0][0]["type"], "video/quicktime");
            EXPECT_EQ(messages[0][0]["size"], 4);
        } else {
            EXPECT_EQ(messages[0], c.answer);
        }
        EXPECT_FALSE(presentedPicker());
    }
}

TEST_F(HLNCapturePickerTest, APhotoThatCannotBeWrittenIsAnIOErrorAndLogged)
{
    fs::remove_all(dirs->temporaryDirectory());  // nowhere to write
    plat::LogCapture log;
    fixture->call("Capture", "captureImage", HLNValue::array(), "Capture1");
    auto picker = presentedPicker();
    ASSERT_TRUE(picker);
    picker->finishPicking({plat::kMediaTypeImage, picture()});
    settle();
    // The message is code 0 while the page callback's status is 6.
    EXPECT_EQ(fixture->messagesFor("Capture1"), std::vector<HLNValue>({{{"code", 0}}}));
    const auto& answers = fixture->engine().page().callbacks();
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers.back().status, 6);
    EXPECT_TRUE(log.contains("Error saving image: cannot write a photo in ")) << log.lines().size();
    // No photo reaches the album when the write fails.
    EXPECT_EQ(albumPhotos(), 0u);
}

TEST_F(HLNCapturePickerTest, VideoPickersTakeTheMovieTypeItsLimitOrTheFallbackType)
{
    // The movie type is chosen when the camera offers it, and public.video otherwise. The duration
    // becomes the limit only for the movie type and only when it is a number, so the string 5
    // gives 0.
    struct Case {
        const char* name;
        std::vector<std::string> cameraTypes;
        HLNValue options;
        const char* chosen;  // null: {code 20}
        double limit;
    } cases[] = {
        {"movie with a limit", {plat::kMediaTypeImage, plat::kMediaTypeMovie}, {{"duration", 2.5}}, plat::kMediaTypeMovie, 2.5},
        {"a limit of 0 is none", {plat::kMediaTypeImage, plat::kMediaTypeMovie}, {{"duration", 0}}, plat::kMediaTypeMovie, 0},
        {"a limit that is not a number", {plat::kMediaTypeImage, plat::kMediaTypeMovie}, {{"duration", "5"}},
         plat::kMediaTypeMovie, 0},
        {"fallback type: no limit", {plat::kMediaTypeImage, "public.video"}, {{"duration", 3}}, "public.video", 0},
        {"no movie type", {plat::kMediaTypeImage}, nullptr, nullptr, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the media types the camera reports for this case.
        plat::ImagePickerController::setCameraMediaTypes(c.cameraTypes);
        const std::string id = "Capture" + std::to_string(++n);
        fixture->call("Capture", "captureVideo", HLNValue::array({c.options}), id);
        auto picker = presentedPicker();
        // With no video type offered, the call is answered with code 20 and no picker shows.
        if (!c.chosen) {
            EXPECT_FALSE(picker);
            EXPECT_EQ(fixture->messagesFor(id), std::vector<HLNValue>({{{"code", 20}}}));
            continue;
        }
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->mediaTypes(), std::vector<std::string>({c.chosen}));
        EXPECT_EQ(picker->cameraCaptureMode(), plat::ImagePickerCameraCaptureMode::Video);
        EXPECT_EQ(picker->videoMaximumDuration(), c.limit);
        // A cancelled video picker answers code 3.
        picker->cancel();
        settle();
        EXPECT_EQ(fixture->messagesFor(id), std::vector<HLNValue>({{{"code", 3}}}));
    }
}

TEST_F(HLNCapturePickerTest, NoCameraIsNotSupported)
{
    // With no camera, both calls answer code 20 without a picker, and each writes its own log
    // line.
    plat::ImagePickerController::setSourceTypeAvailable(int(plat::ImagePickerSourceType::Camera), false);
    plat::LogCapture log;
    fixture->call("Capture", "captureImage", HLNValue::array(), "Capture1");
    fixture->call("Capture", "captureVideo", HLNValue::array(), "Capture2");
    EXPECT_EQ(fixture->messagesFor("Capture1"), std::vector<HLNValue>({{{"code", 20}}}));
    EXPECT_EQ(fixture->messagesFor("Capture2"), std::vector<HLNValue>({{{"code", 20}}}));
    EXPECT_TRUE(log.contains("Capture.imageCapture: camera not available."));
    EXPECT_TRUE(log.contains("Capture.captureVideo: video mode not available."));
    EXPECT_FALSE(presentedPicker());
}

}  // namespace
