// The media layer's parts as the plugins install them on the desktop: a part that two
// plugins install stacks, and the run's undos, newest first, leave each service as it was.
#include "platform/media/MediaBackend.h"

#include <gtest/gtest.h>

#include "platform/media/AudioRecorder.h"
#include "platform/media/CameraPipeline.h"
#include "platform/media/MediaDevices.h"
#include "platform/media/MediaInspector.h"
#include "platform/media/MoviePlayback.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

using plat::GStreamerMedia;
using plat::MediaKind;

TEST(MediaBackendGst, APartTwoPluginsInstallIsTakenDownNewestFirst)
{
    auto& devices = plat::MediaDevices::shared();
    devices.setTestSource(MediaKind::Video, "set before the run");
    hln::test::ScopedEnvironment environment;
    environment.set("HOLLIN_TEST_VIDEO_SOURCE", "videotestsrc is-live=true");

    // As the camera's hook, then capture's.
    auto undoCamera = plat::installGStreamerMedia({GStreamerMedia::Devices, GStreamerMedia::Camera});
    const auto cameraDevices = devices.backend();
    ASSERT_NE(cameraDevices, nullptr);
    EXPECT_EQ(devices.testSource(MediaKind::Video), "videotestsrc is-live=true");
    auto undoCapture = plat::installGStreamerMedia(
        {GStreamerMedia::Devices, GStreamerMedia::Camera, GStreamerMedia::Recorder, GStreamerMedia::Inspector});
    EXPECT_TRUE(plat::AudioRecorder::service().get());
    EXPECT_TRUE(plat::MediaInspector::service().get());
    EXPECT_FALSE(plat::MoviePlayback::service().get());  // a part no plugin named

    undoCapture();
    EXPECT_EQ(devices.backend(), cameraDevices);
    EXPECT_TRUE(plat::CameraPipeline::service().get());
    EXPECT_FALSE(plat::AudioRecorder::service().get());
    EXPECT_FALSE(plat::MediaInspector::service().get());

    undoCamera();
    EXPECT_EQ(devices.backend(), nullptr);
    EXPECT_EQ(devices.testSource(MediaKind::Video), "set before the run");
    EXPECT_FALSE(plat::CameraPipeline::service().get());
    EXPECT_EQ(plat::CameraPipeline::create(), nullptr);
}

}  // namespace
