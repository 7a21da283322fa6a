// The movie playback builds its pipeline off the main thread and hands it back: a stop or
// another start while a pipeline is on its way drops it, and nothing of it reaches the
// events; the playback after it plays to its end once.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Url.h"
#include "platform/media/MoviePlayerGst.h"
#include "platform/ui/MediaView.h"
#include "tests/gstreamer/MediaFixtures.h"
#include "tests/support/PlatformFixture.h"

namespace {

TEST(MoviePlaybackGst, APipelineOnItsWayIsDroppedByAStopOrAnotherStart)
{
    const std::string folder = hln::test::makeTempDir();
    ASSERT_EQ(hln::test::makeWav(folder + "/short.wav", 0.3), "");
    const std::string wav = plat::Url::fileUrl(folder + "/short.wav")->absoluteString();
    const std::string missing = plat::Url::fileUrl(folder + "/missing.wav")->absoluteString();

    auto view = std::make_shared<plat::MediaView>(plat::Rect(0, 0, 64, 48));
    int ended = 0;
    std::vector<std::string> failures;
    const plat::MoviePlayback::Events events {[&] { ++ended; },
                                              [&](const std::string& error) { failures.push_back(error); }};
    auto playback = plat::makeGstMoviePlayback();

    // The missing file would fail; stopped before its pipeline came, it says nothing.
    playback->start(missing, view, {64, 48}, events);
    EXPECT_EQ(ended + failures.size(), 0u);  // start() returns before anything is known
    playback->stop();
    // Replaced by another start before it came: the same.
    playback->start(missing, view, {64, 48}, events);
    playback->start(wav, view, {64, 48}, events);
    ASSERT_TRUE(hln::test::pumpUntil([&] { return ended > 0 || !failures.empty(); }));
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(failures.empty()) << failures.front();

    // Left to come, the missing file's failure arrives once, on the main queue.
    playback->start(missing, view, {64, 48}, events);
    ASSERT_TRUE(hln::test::pumpUntil([&] { return !failures.empty(); }));
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(ended, 1);
    playback.reset();
}

}  // namespace
