// The camera pipeline on GStreamer with a test source: the live picture reaches a media
// view scaled to its pixel size, the shutter takes the latest full-size picture, movies
// are recorded into QuickTime files (H.264/AAC or the fallback encoders, with or without
// sound), and a missing or broken source is a clear error.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/MainQueue.h"
#include "Plugins/file/HLNFile.h"
#include "platform/media/CameraPipeline.h"
#include "platform/media/CameraPipelineGst.h"
#include "platform/media/MediaBackend.h"
#include "platform/media/MediaDevices.h"
#include "platform/media/MediaInspector.h"
#include "platform/ui/MediaView.h"
#include "tests/gstreamer/MediaFixtures.h"
#include "tests/support/PlatformFixture.h"

namespace {

using hln::test::pumpUntil;

class CameraPipelineGst : public ::testing::Test {
protected:
    void SetUp() override { plat::installGStreamerMediaBackend(); }
};

TEST_F(CameraPipelineGst, ThePreviewReachesTheMediaViewAndTheShutterTakesTheFullPicture)
{
    plat::MediaDevices::shared().setTestSource(plat::MediaKind::Video,
                                               "videotestsrc is-live=true pattern=red ! video/x-raw,width=320,height=240 ! identity");
    ASSERT_TRUE(plat::MediaDevices::shared().isAvailable(plat::MediaKind::Video));
    auto view = std::make_shared<plat::MediaView>(plat::Rect(0, 0, 160, 120));
    auto camera = plat::CameraPipeline::create();
    ASSERT_TRUE(camera);
    auto started = camera->start(view, view->pixelSize());
    ASSERT_FALSE(started.isError()) << started.error().reason();
    EXPECT_TRUE(camera->isRunning());

    ASSERT_TRUE(pumpUntil([&] { return view->frameCount() >= 2; }));
    EXPECT_EQ(view->frameSize(), plat::Size(160, 120));
    const std::uint8_t* middle = view->frame().pixel(80, 60);
    EXPECT_LT(middle[0], 20);  // B
    EXPECT_LT(middle[1], 20);  // G
    EXPECT_GT(middle[2], 235);  // R
    EXPECT_EQ(middle[3], 255);

    auto picture = camera->takePicture();
    ASSERT_FALSE(picture.isError()) << picture.error().reason();
    EXPECT_EQ(picture->width, 320);
    EXPECT_EQ(picture->height, 240);
    ASSERT_EQ(picture->rgba.size(), 320u * 240u * 4u);
    const std::uint8_t* corner = &picture->rgba[(239 * 320 + 319) * 4];
    EXPECT_GT(corner[0], 235);  // R
    EXPECT_LT(corner[1], 20);
    EXPECT_LT(corner[2], 20);
    EXPECT_EQ(corner[3], 255);

    // Frames handed over while the main queue is busy are still queued when the camera
    // stops: none of them is shown after the stop; the last frame shown stays.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto shown = view->frameCount();
    camera->stop();
    EXPECT_FALSE(camera->isRunning());
    plat::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(view->frameCount(), shown);
    EXPECT_FALSE(view->frame().isEmpty());
    EXPECT_TRUE(camera->takePicture().isError());
}

TEST_F(CameraPipelineGst, AMissingOrBrokenSourceIsAClearError)
{
    struct Case {
        const char* source;
        const char* reasonHas;
    } cases[] = {
        {"nosuchelementsrc", "cannot make the test source \"nosuchelementsrc\""},
        // A source that cannot start: a caps filter nothing satisfies.
        {"videotestsrc is-live=true ! audio/x-raw ! identity", "cannot make the test source"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        plat::MediaDevices::shared().setTestSource(plat::MediaKind::Video, c.source);
        auto view = std::make_shared<plat::MediaView>(plat::Rect(0, 0, 16, 16));
        auto camera = plat::CameraPipeline::create();
        auto started = camera->start(view, view->pixelSize());
        ASSERT_TRUE(started.isError());
        EXPECT_NE(started.error().reason().find(c.reasonHas), std::string::npos) << started.error().reason();
        EXPECT_FALSE(camera->isRunning());
        EXPECT_TRUE(camera->takePicture().isError());
        plat::MainQueue::shared().runUntilIdle();
    }
}

// Whether the file holds `text` (a box or codec name).
bool fileHas(const std::string& path, const std::string& text)
{
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return bytes.find(text) != std::string::npos;
}

TEST_F(CameraPipelineGst, MoviesAreRecordedIntoNumberedQuickTimeFiles)
{
    const char* kSound = "audiotestsrc is-live=true wave=sine ! identity";
    struct Case {
        const char* name;
        plat::MovieEncoders encoders;
        const char* sound;  // the test audio source
        double limit;  // 0: stopped by hand
        const char* videoCodec;
        const char* soundCodec;  // null: no sound
    } cases[] = {
        {"H.264 and AAC, ended by its limit", plat::MovieEncoders::Best, kSound, 1.0, "avc1", "mp4a"},
        {"the fallback encoders, ended by its limit", plat::MovieEncoders::Fallback, kSound, 1.0, "jpeg", "sowt"},
        // (A test source that cannot be made stands for a machine without a microphone,
        // whatever this machine has.)
        {"picture only, stopped by hand", plat::MovieEncoders::Best, "nosuchsoundsrc", 0, "avc1", nullptr},
        {"a sound source that does not start: picture only", plat::MovieEncoders::Best,
         "filesrc location=/no/such/sound ! identity", 0, "avc1", nullptr},
    };
    const std::string folder = hln::test::makeTempDir();
    plat::MediaDevices::shared().setTestSource(plat::MediaKind::Video,
                                               "videotestsrc is-live=true pattern=blue ! video/x-raw,width=320,height=240 ! identity");
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::MediaDevices::shared().setTestSource(plat::MediaKind::Audio, c.sound);
        auto view = std::make_shared<plat::MediaView>(plat::Rect(0, 0, 160, 120));
        auto camera = plat::makeGstCameraPipeline(c.encoders);
        ASSERT_FALSE(camera->start(view, view->pixelSize()).isError());
        ASSERT_TRUE(pumpUntil([&] { return view->frameCount() >= 1; }));

        std::optional<plat::ErrorOr<std::string>> outcome;
        auto started = camera->startRecording(folder, c.limit, [&](plat::ErrorOr<std::string> path) { outcome = path; });
        ASSERT_FALSE(started.isError()) << started.error().reason();
        EXPECT_TRUE(camera->isRecording());
        // A second recording is refused while the first runs.
        EXPECT_TRUE(camera->startRecording(folder, 0, [](plat::ErrorOr<std::string>) { ADD_FAILURE(); }).isError());
        // The picture keeps reaching the view while the movie is recorded.
        const auto shown = view->frameCount();
        ASSERT_TRUE(pumpUntil([&] { return view->frameCount() >= shown + 5; }));
        if (c.limit == 0)
            camera->stopRecording();
        ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
        ASSERT_FALSE(outcome->isError()) << outcome->error().reason();
        const std::string path = outcome->value();
        char name[32];
        std::snprintf(name, sizeof name, "/video_%03d.mov", ++number);
        EXPECT_EQ(path, folder + name);
        EXPECT_FALSE(camera->isRecording());
        EXPECT_EQ(HLNFile::getMimeTypeFromPath(path), "video/quicktime");

        auto format = plat::MediaInspector::inspect(path);
        ASSERT_FALSE(format.isError()) << format.error().reason();
        EXPECT_TRUE(format->hasVideo);
        EXPECT_EQ(format->width, 320);
        EXPECT_EQ(format->height, 240);
        if (c.limit > 0) {
            EXPECT_NEAR(format->duration, c.limit, 0.15);
        } else {
            EXPECT_GT(format->duration, 0.1);
        }
        EXPECT_EQ(format->hasAudio, c.soundCodec != nullptr);
        EXPECT_TRUE(fileHas(path, "qt  "));  // a QuickTime file's brand
        EXPECT_TRUE(fileHas(path, c.videoCodec));
        if (c.soundCodec) {
            EXPECT_TRUE(fileHas(path, c.soundCodec));
        }
    }
    // Only the movies are left: no draft stays behind.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files += entry.is_regular_file();
    EXPECT_EQ(files, std::size(cases));
}

TEST_F(CameraPipelineGst, AMovieThatCannotBeRecordedIsAClearError)
{
    plat::MediaDevices::shared().setTestSource(plat::MediaKind::Video, "videotestsrc is-live=true ! identity");
    plat::MediaDevices::shared().setTestSource(plat::MediaKind::Audio, "nosuchsoundsrc");
    auto view = std::make_shared<plat::MediaView>(plat::Rect(0, 0, 16, 16));
    auto camera = plat::CameraPipeline::create();
    auto done = [](plat::ErrorOr<std::string>) { ADD_FAILURE() << "no movie was started"; };
    auto stopped = camera->startRecording(hln::test::makeTempDir(), 0, done);
    ASSERT_TRUE(stopped.isError());
    EXPECT_EQ(stopped.error().reason(), "the camera is not running");

    ASSERT_FALSE(camera->start(view, view->pixelSize()).isError());
    auto nowhere = camera->startRecording("/no/such/folder", 0, done);
    ASSERT_TRUE(nowhere.isError());
    EXPECT_NE(nowhere.error().reason().find("cannot record a movie: cannot open the folder /no/such/folder"),
              std::string::npos)
        << nowhere.error().reason();
    EXPECT_TRUE(camera->isRunning());

    // A recording abandoned by a stop leaves no file and is not answered.
    const std::string folder = hln::test::makeTempDir();
    ASSERT_FALSE(camera->startRecording(folder, 0, done).isError());
    camera->stop();
    plat::MainQueue::shared().runUntilIdle();
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace
