// The capture plugin's format data on files our own pipelines made, read by GstDiscoverer.
#include "Plugins/media-capture/HLNCapture.h"

#include <gtest/gtest.h>

#include "platform/media/MediaBackend.h"
#include "tests/gstreamer/MediaFixtures.h"
#include "tests/support/PlatformFixture.h"

namespace {

// Makes a one-second WAV and a one-second movie with the fixtures, then reads their format data
// through the capture plugin.
TEST(HLNCaptureGst, FormatDataOfAWavAndAMovie)
{
    plat::installGStreamerMediaBackend();
    const std::string folder = hln::test::makeTempDir();
    ASSERT_EQ(hln::test::makeWav(folder + "/tone.wav"), "");
    ASSERT_EQ(hln::test::makeMov(folder + "/clip.mov"), "");

    HLNValue wav = HLNCapture::formatData(folder + "/tone.wav", "audio/wav");
    EXPECT_NEAR(wav["duration"].get<double>(), 1.0, 0.001) << wav.dump();
    // Mono 16-bit at 44.1 kHz: 44100 × 16 = 705600.
    EXPECT_EQ(wav["bitrate"], 44100 * 16);
    EXPECT_EQ(wav["codecs"], nullptr);

    HLNValue mov = HLNCapture::formatData(folder + "/clip.mov", "video/quicktime");
    EXPECT_EQ(mov["width"], 320.0f) << mov.dump();
    EXPECT_EQ(mov["height"], 240.0f);
    EXPECT_NEAR(mov["duration"].get<double>(), 1.0, 0.05);
    // The movie's bitrate is 0, unlike the WAV's.
    EXPECT_EQ(mov["bitrate"], 0);

    HLNValue missing = HLNCapture::formatData(folder + "/gone.mov", "video/quicktime");
    // A missing file gives zeros and a null `codecs`, not an error.
    EXPECT_EQ(missing, HLNValue({{"codecs", nullptr}, {"bitrate", 0}, {"height", 0}, {"width", 0}, {"duration", 0}}));
}

}  // namespace
