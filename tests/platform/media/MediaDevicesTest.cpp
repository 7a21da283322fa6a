// The model's devices: a configured test source counts as a device of its kind, read from
// the run's environment; without a backend the test's answers hold.
#include <gtest/gtest.h>

#include "platform/media/MediaDevices.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

using plat::MediaDevices;
using plat::MediaKind;

TEST(MediaDevices, TestSourcesFromTheEnvironmentStandInForDevices)
{
    auto& devices = MediaDevices::shared();
    EXPECT_FALSE(devices.isAvailable(MediaKind::Video));
    EXPECT_FALSE(devices.isAvailable(MediaKind::Audio));

    hln::test::ScopedEnvironment environment;
    environment.set("HOLLIN_TEST_VIDEO_SOURCE", "videotestsrc is-live=true pattern=smpte");
    environment.set("HOLLIN_TEST_AUDIO_SOURCE", "");
    devices.readTestSourcesFromEnvironment();
    EXPECT_EQ(devices.testSource(MediaKind::Video), "videotestsrc is-live=true pattern=smpte");
    EXPECT_EQ(devices.testSource(MediaKind::Audio), "");  // empty: none
    EXPECT_TRUE(devices.isAvailable(MediaKind::Video));
    EXPECT_FALSE(devices.isAvailable(MediaKind::Audio));

    devices.setAvailableForTesting(MediaKind::Audio, true);
    devices.setCanRecordForTesting(/*movies=*/false, /*audio=*/true);
    EXPECT_TRUE(devices.isAvailable(MediaKind::Audio));
    EXPECT_FALSE(devices.canRecordMovies());
    EXPECT_TRUE(devices.canRecordAudio());

    devices.reset();
    EXPECT_FALSE(devices.isAvailable(MediaKind::Video));
    EXPECT_FALSE(devices.isAvailable(MediaKind::Audio));
    EXPECT_FALSE(devices.canRecordAudio());
}

}  // namespace
