// The streaming media plugin on the real player (playbin, frames into the media view,
// autoaudiosink's fake fallback without a sound card): a generated clip played to its
// end from a file and over http, a short WAV, and a missing file's error.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "Plugins/streaming-media/StreamingMedia.h"
#include "platform/foundation/MainQueue.h"
#include "platform/media/MediaBackend.h"
#include "platform/ui/MediaView.h"
#include "tests/Plugins/streaming-media/StreamingMediaHostTest.h"
#include "tests/gstreamer/MediaFixtures.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"

namespace {

class StreamingMediaGst : public hln::test::StreamingMediaHostTest {
protected:
    void prepare() override { plat::installGStreamerMediaBackend(); }

    // Plays and runs the main queue until the play is answered (20 s at most); the
    // answers (status, message). `frames` gets the frames the player's view had shown.
    std::vector<std::pair<int, HLNValue>> playToAnswer(const std::string& action, const std::string& url,
                                                       const std::string& id, std::uint64_t* frames = nullptr)
    {
        play(action, url, nullptr, id);
        auto player = plugin->moviePlayer();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (answers(id).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (frames)
            *frames = player ? player->videoView()->frameCount() : 0;
        return answers(id);
    }
};

const std::vector<std::pair<int, HLNValue>> kEnded = {{1, true}};

TEST_F(StreamingMediaGst, AClipPlaysToItsEndFromAFileAndOverHttp)
{
    const std::string clip = folder + "/clip one.mov";
    ASSERT_EQ(hln::test::makeMov(clip), "");

    std::uint64_t frames = 0;
    EXPECT_EQ(playToAnswer("playVideo", clip, "File", &frames), kEnded);
    EXPECT_GT(frames, 5u);
    EXPECT_FALSE(plugin->moviePlayer());

    hln::test::TestHttpServer server;
    const std::string body = hln::test::readFile(clip);
    server.handle("/clip.mov", [&](hln::test::TestHttpServer::Exchange& exchange) {
        exchange.respond(200, {{"Content-Type", "video/quicktime"}}, body);
    });
    EXPECT_EQ(playToAnswer("playVideo", server.url("/clip.mov"), "Http", &frames), kEnded);
    EXPECT_GT(frames, 5u);
}

TEST_F(StreamingMediaGst, AShortWav)
{
    const std::string wav = folder + "/short.wav";
    ASSERT_EQ(hln::test::makeWav(wav, 0.5), "");
    EXPECT_EQ(playToAnswer("playAudio", wav, "Wav"), kEnded);
}

TEST_F(StreamingMediaGst, AMissingFile)
{
    // GStreamer's own text, even without auto close.
    auto answers = playToAnswer("playVideo", folder + "/missing.mov", "Missing");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, 9);
    EXPECT_NE(answers[0].second.get<std::string>().find("not found"), std::string::npos) << answers[0].second;
    EXPECT_FALSE(plugin->moviePlayer());
}

}  // namespace
