// The camera pipeline on GStreamer with a test source: the live picture reaches a media
// view scaled to its pixel size, the shutter takes the latest full-size picture, and a
// missing or broken source is a clear error.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/MainQueue.h"
#include "platform/media/CameraPipeline.h"
#include "platform/media/MediaBackend.h"
#include "platform/media/MediaDevices.h"
#include "platform/ui/MediaView.h"
#include "tests/gstreamer/MediaFixtures.h"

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

}  // namespace
