// The streaming media plugin on the real player (playbin, frames into the media view,
// autoaudiosink's fake fallback without a sound card): a generated clip played to its
// end from a file and over http, a short WAV, and a missing file's error.
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "Plugins/file/HLNFile.h"
#include "Plugins/streaming-media/StreamingMedia.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/MainQueue.h"
#include "platform/media/MediaBackend.h"
#include "platform/ui/MediaView.h"
#include "tests/gstreamer/MediaFixtures.h"
#include "tests/support/HostViewControllerFixture.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"

namespace {

namespace fs = std::filesystem;
using hln::test::HostViewControllerFixture;

class StreamingMediaGst : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::installGStreamerMediaBackend();
        folder = fs::weakly_canonical(hln::test::makeTempDir()).string();
        dirs = plat::AppDirs::create("org.hollin.streaminggst", folder + "/container");
        ASSERT_TRUE(dirs);
        plat::AppDirs::setCurrent(dirs);
        fixture = std::make_unique<HostViewControllerFixture>();
        fixture->factories().registerClass<HLNFile>(HLNFile::kClassName);
        fixture->factories().registerClass<StreamingMedia>(StreamingMedia::kClassName);
        fixture->writeConfig(HostViewControllerFixture::feature("File", HLNFile::kClassName, true)
                             + HostViewControllerFixture::feature("StreamingMedia", StreamingMedia::kClassName, false));
        fixture->start();
        plugin = fixture->plugin<StreamingMedia>("StreamingMedia");
        ASSERT_TRUE(plugin);
    }

    // Plays and runs the main queue until the play is answered (20 s at most); the
    // answers (status, message). `frames` gets the frames the player's view had shown.
    std::vector<std::pair<int, HLNValue>> playToAnswer(const std::string& action, const std::string& url,
                                                       const std::string& id, std::uint64_t* frames = nullptr)
    {
        fixture->call("StreamingMedia", action, HLNValue::array({url, nullptr}), id);
        auto player = plugin->moviePlayer();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (fixture->answersFor(id).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (frames)
            *frames = player ? player->videoView()->frameCount() : 0;
        return fixture->answersFor(id);
    }

    std::string folder;
    std::shared_ptr<const plat::AppDirs> dirs;
    std::unique_ptr<HostViewControllerFixture> fixture;
    std::shared_ptr<StreamingMedia> plugin;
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
