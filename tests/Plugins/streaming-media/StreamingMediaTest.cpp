// The streaming media plugin on the movie player's model: options and colours, the
// finish matrix, stops, replacement of an open player, URL forms and bad input.
#include <fstream>
#include <thread>

#include <atomic>
#include <future>
#include <gtest/gtest.h>

#include "HollinLib/HLNBase64.h"
#include "Plugins/streaming-media/StreamingMedia.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/MediaView.h"
#include "tests/Plugins/streaming-media/StreamingMediaHostTest.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestImages.h"

namespace {

using plat::Color;
using plat::MovieFinishReason;

const HLNValue kTrue = true;

class StreamingMediaTest : public hln::test::StreamingMediaHostTest {
protected:
    std::shared_ptr<plat::ViewController> presented()
    {
        return std::static_pointer_cast<plat::ViewController>(fixture->host().shared_from_this())
            ->presentedViewController();
    }
};

TEST_F(StreamingMediaTest, OptionsAndColours)
{
    struct Case {
        const char* name;
        HLNValue options;
        bool autoClose;
        bool fullscreen;
        Color color;
    };
    const Color black {0, 0, 0, 1};
    const Case cases[] = {
        {"null options", nullptr, true, true, black},
        {"options not an object", "yes", true, true, black},
        {"hex colour", {{"bgColor", "#AA66CC"}}, true, true, Color::fromBytes(0xAA, 0x66, 0xCC)},
        {"hex with 0x", {{"bgColor", "#0x00FF00"}}, true, true, Color::fromBytes(0, 0xFF, 0)},
        {"name in any case", {{"bgColor", "Red"}}, true, true, Color {1, 0, 0, 1}},
        {"two-word name", {{"bgColor", "darkGray"}}, true, true, black},
        {"no hex digits", {{"bgColor", "#zzz"}}, true, true, black},
        {"colour not text", {{"bgColor", 7}}, true, true, black},
        {"flags off", {{"shouldAutoClose", false}, {"initFullscreen", "false"}}, false, false, black},
        {"flags as numbers", {{"shouldAutoClose", 0}, {"initFullscreen", 1}}, false, true, black},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "Streaming" + std::to_string(++round);
        play("playVideo", "http://example.org/clip.mp4", c.options, id);
        auto player = plugin->moviePlayer();
        ASSERT_TRUE(player);
        EXPECT_EQ(plugin->shouldAutoClose(), c.autoClose);
        EXPECT_EQ(player->isFullscreen(), c.fullscreen);
        EXPECT_EQ(player->backgroundView()->backgroundColor(), c.color);
        EXPECT_EQ(player->contentURL(), "http://example.org/clip.mp4");
        EXPECT_EQ(player->controlStyle(), plat::MovieControlStyle::Embedded);
        EXPECT_TRUE(player->isPlaying());
        // Full screen is a screen over the host; embedded, the player fills the host view.
        if (c.fullscreen) {
            ASSERT_TRUE(presented());
            EXPECT_TRUE(player->view()->isDescendantOf(*presented()->view()));
        } else {
            EXPECT_EQ(player->view()->superview(), plugin->hostView());
            EXPECT_EQ(player->view()->frame(), plugin->hostView()->bounds());
        }
        fixture->call("StreamingMedia", "stopAudio", HLNValue::array(), "Stop" + std::to_string(round));
        EXPECT_EQ(plugin->moviePlayer() == nullptr, c.autoClose);
        if (!c.autoClose)  // closed by a person
            player->fullscreenButton()->tap(), player->doneButton()->tap();
        EXPECT_FALSE(plugin->moviePlayer());
        EXPECT_FALSE(presented());
    }

    // Audio: a background image from the app's "www" over the colour, laid in by the scale.
    hln::test::writeFile(fixture->bundlePath() + "/www/img/cover.png", hln::test::makePng(8, 6));
    struct Scale {
        HLNValue scale;
        plat::ContentMode mode;
    };
    for (const auto& s : {Scale {"fit", plat::ContentMode::ScaleAspectFit}, Scale {"stretch", plat::ContentMode::ScaleToFill},
                          Scale {"center", plat::ContentMode::Center}, Scale {12, plat::ContentMode::Center}}) {
        SCOPED_TRACE(s.scale.dump());
        play("playAudio", "http://example.org/a.mp3",
             {{"bgImage", "www/img/cover.png"}, {"bgImageScale", s.scale}, {"bgColor", "#AA66CC"}}, "Audio");
        auto player = plugin->moviePlayer();
        ASSERT_TRUE(player && plugin->imageView());
        EXPECT_EQ(plugin->imageView()->superview(), player->backgroundView());
        EXPECT_EQ(plugin->imageView()->contentMode(), s.mode);
        ASSERT_TRUE(plugin->imageView()->image());
        EXPECT_EQ(plugin->imageView()->image()->pixelWidth(), 8u);
        EXPECT_EQ(player->backgroundView()->backgroundColor(), Color::fromBytes(0xAA, 0x66, 0xCC));
    }
    // Unreadable images give none and the play goes on; a video play takes no image.
    const std::string png = HLNBase64::encode(hln::test::makePng(4, 4));
    struct Source {
        HLNValue source;
        bool image;
    };
    for (const auto& s : {Source {"data:image/png;base64," + png, true}, Source {"data:image/png;base64,!!", false},
                          Source {"file://" + fixture->bundlePath() + "/www/img/cover.png", true},
                          Source {fixture->bundlePath() + "/www/img/cover.png", true}, Source {"/nowhere.png", false},
                          Source {"www/../www/img/cover.png", false}, Source {nullptr, false}}) {
        SCOPED_TRACE(s.source.dump().substr(0, 60));
        play("playAudio", "http://example.org/a.mp3", {{"bgImage", s.source}}, "Image");
        ASSERT_TRUE(plugin->moviePlayer() && plugin->imageView());
        EXPECT_EQ(plugin->imageView()->image() != nullptr, s.image);
    }
    play("playVideo", "http://example.org/v.mp4", {{"bgImage", "www/img/cover.png"}}, "VideoImage");
    EXPECT_FALSE(plugin->imageView());
}

TEST_F(StreamingMediaTest, AnHttpBackgroundImageIsFetchedBeforeThePlayerStarts)
{
    hln::test::TestHttpServer server;
    const std::string png = hln::test::makePng(5, 3);
    server.handle("/cover.png", [&](hln::test::TestHttpServer::Exchange& exchange) {
        exchange.respond(200, {{"Content-Type", "image/png"}}, png);
    });
    server.handle("/missing.png", [](hln::test::TestHttpServer::Exchange& exchange) { exchange.respond(404); });
    struct Case {
        std::string path;
        bool image;
    };
    for (const auto& c : {Case {"/cover.png", true}, Case {"/missing.png", false}}) {
        SCOPED_TRACE(c.path);
        play("playAudio", "http://example.org/a.mp3", {{"bgImage", server.url(c.path)}, {"bgImageScale", "fit"}}, "Http");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!plugin->moviePlayer() && std::chrono::steady_clock::now() < deadline) {
            if (plat::mainQueue().runOnePass() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(plugin->moviePlayer());
        ASSERT_TRUE(plugin->imageView());
        EXPECT_EQ(plugin->imageView()->image() != nullptr, c.image);
        EXPECT_EQ(plugin->imageView()->superview(), plugin->moviePlayer()->backgroundView());
        fixture->call("StreamingMedia", "stopAudio", HLNValue::array(), "Stop" + c.path);
    }
}

TEST_F(StreamingMediaTest, FinishMatrix)
{
    struct Case {
        const char* name;
        bool autoClose;
        MovieFinishReason reason;
        std::optional<std::string> error;
        std::optional<std::pair<int, HLNValue>> answer;  // none: the player stays, nothing sent
    };
    const Case cases[] = {
        {"ended, auto close", true, MovieFinishReason::PlaybackEnded, {}, std::pair {1, kTrue}},
        {"ended, no auto close", false, MovieFinishReason::PlaybackEnded, {}, std::nullopt},
        {"user exited, auto close", true, MovieFinishReason::UserExited, {}, std::pair {1, kTrue}},
        {"error, auto close", true, MovieFinishReason::PlaybackError, "Not found", std::pair {9, HLNValue("Not found")}},
        {"error, no auto close", false, MovieFinishReason::PlaybackError, "Not found",
         std::pair {9, HLNValue("Not found")}},
        {"error without text", false, MovieFinishReason::PlaybackError, {}, std::pair {9, HLNValue("Unknown error.")}},
        // The page hears the whole text; the log lines keep no user info or query.
        {"error naming the URL", true, MovieFinishReason::PlaybackError,
         "cannot play https://user:secret@example.org/live.m3u8?token=secret",
         std::pair {9, HLNValue("cannot play https://user:secret@example.org/live.m3u8?token=secret")}},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::LogCapture log;
        const std::string id = "Finish" + std::to_string(++round);
        play("playVideo", "https://example.org/live.m3u8", {{"shouldAutoClose", c.autoClose}}, id);
        auto player = plugin->moviePlayer();
        ASSERT_TRUE(player);
        player->finish(c.reason, c.error);
        player->finish(MovieFinishReason::PlaybackEnded);  // a second end changes nothing
        auto got = answers(id);
        if (!c.answer) {
            EXPECT_TRUE(got.empty());
            EXPECT_EQ(plugin->moviePlayer(), player);
            EXPECT_TRUE(presented());
            // Leaving full screen answers it.
            player->exitFullscreen();
            got = answers(id);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0], std::pair(1, kTrue));
        } else {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0], *c.answer);
        }
        EXPECT_FALSE(plugin->moviePlayer());
        EXPECT_FALSE(player->view()->superview());
        EXPECT_FALSE(presented());
        EXPECT_EQ(player->controlStyle(), plat::MovieControlStyle::None);
        player->exitFullscreen();
        EXPECT_EQ(answers(id).size(), 1u);
        if (c.error) {
            EXPECT_TRUE(log.contains("Playback failed: " + plat::textForLog(*c.error)));
            EXPECT_TRUE(log.contains("MoviePlayer: playback failed: " + plat::textForLog(*c.error)));
        }
        EXPECT_FALSE(log.contains("secret"));
    }
}

TEST_F(StreamingMediaTest, AStopWhileTheBackgroundImageLoadsStartsNothing)
{
    hln::test::TestHttpServer server;
    const std::string png = hln::test::makePng(5, 3);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> sent {false};
    server.handle("/slow.png", [&, released](hln::test::TestHttpServer::Exchange& exchange) {
        released.wait();
        exchange.respond(200, {{"Content-Type", "image/png"}}, png);
        sent = true;
    });
    play("playAudio", "http://example.org/a.mp3", {{"bgImage", server.url("/slow.png")}}, "Slow");
    fixture->call("StreamingMedia", "stopAudio", HLNValue::array(), "Stop");
    EXPECT_EQ(answers("Stop"), (std::vector<std::pair<int, HLNValue>> {{1, kTrue}}));
    EXPECT_TRUE(answers("Slow").empty());

    // The picture arrives afterwards: no player opens.
    release.set_value();
    const auto start = std::chrono::steady_clock::now();
    const auto waited = [&] { return std::chrono::steady_clock::now() - start; };
    while (!plugin->moviePlayer() && waited() < std::chrono::seconds(10)
           && !(sent && waited() > std::chrono::milliseconds(300))) {
        if (plat::mainQueue().runOnePass() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(sent);
    EXPECT_FALSE(plugin->moviePlayer());
    EXPECT_EQ(answers("Stop").size(), 1u);
}

TEST_F(StreamingMediaTest, StopMovesTheAnswer)
{
    // Without a player only the callback id changes.
    fixture->call("StreamingMedia", "stopAudio", HLNValue::array(), "Stop0");
    EXPECT_TRUE(answers("Stop0").empty());

    play("playAudio", "http://example.org/a.mp3", nullptr, "Play1");
    auto player = plugin->moviePlayer();
    fixture->call("StreamingMedia", "stopAudio", HLNValue::array(), "Stop1");
    EXPECT_TRUE(answers("Play1").empty());
    EXPECT_EQ(answers("Stop1"), (std::vector<std::pair<int, HLNValue>> {{1, kTrue}}));
    EXPECT_FALSE(plugin->moviePlayer());
    EXPECT_FALSE(player->isActive());

    // Embedded, the full-screen button and then Done answer the play.
    play("playVideo", "http://example.org/v.mp4", {{"initFullscreen", false}}, "Play2");
    player = plugin->moviePlayer();
    EXPECT_TRUE(player->doneButton()->superview()->isHidden());
    EXPECT_FALSE(player->fullscreenButton()->isHidden());
    ASSERT_TRUE(player->fullscreenButton()->tap());
    EXPECT_TRUE(player->isFullscreen());
    EXPECT_TRUE(player->fullscreenButton()->isHidden());
    EXPECT_TRUE(answers("Play2").empty());
    ASSERT_TRUE(player->doneButton()->tap());
    EXPECT_EQ(answers("Play2"), (std::vector<std::pair<int, HLNValue>> {{1, kTrue}}));
}

TEST_F(StreamingMediaTest, ANewPlayClosesTheOpenOneAndAnswersItOnce)
{
    play("playVideo", "http://example.org/first.mp4", {{"shouldAutoClose", false}}, "First");
    auto first = plugin->moviePlayer();
    ASSERT_TRUE(first);
    play("playVideo", "http://example.org/second.mp4", nullptr, "Second");
    auto second = plugin->moviePlayer();
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(answers("First"), (std::vector<std::pair<int, HLNValue>> {{1, kTrue}}));
    EXPECT_FALSE(first->view()->superview());
    EXPECT_FALSE(first->isActive());
    EXPECT_TRUE(presented());
    EXPECT_TRUE(second->view()->isDescendantOf(*presented()->view()));

    // The old player's late events change nothing.
    first->finish(MovieFinishReason::PlaybackError, "late");
    first->exitFullscreen();
    EXPECT_EQ(answers("First").size(), 1u);
    EXPECT_TRUE(answers("Second").empty());
    EXPECT_EQ(plugin->moviePlayer(), second);

    second->finish(MovieFinishReason::PlaybackEnded);
    EXPECT_EQ(answers("Second"), (std::vector<std::pair<int, HLNValue>> {{1, kTrue}}));
    EXPECT_EQ(answers("First").size(), 1u);
}

TEST_F(StreamingMediaTest, URLForms)
{
    const std::string tmp = dirs->temporaryDirectory();
    hln::test::writeFile(tmp + "/a b#1.mp4", "x");
    struct Case {
        std::string url;
        std::string plays;  // empty: refused with status 9
        std::string error;  // part of the refusal's text
    };
    const Case cases[] = {
        {"http://example.org/v.mp4?x=1", "http://example.org/v.mp4?x=1", ""},
        {"https://example.org/live.m3u8", "https://example.org/live.m3u8", ""},
        {tmp + "/a b#1.mp4", "file://" + tmp + "/a%20b%231.mp4", ""},
        {"file://" + tmp + "/a%20b%231.mp4", "file://" + tmp + "/a%20b%231.mp4", ""},
        {"hlnfile://localhost/temporary/a%20b%231.mp4", "file://" + tmp + "/a%20b%231.mp4", ""},
        {"fd://0", "", "\"fd\" scheme is not played"},
        {"udp://127.0.0.1:5000", "", "\"udp\" scheme is not played"},
        {"rtsp://example.org/s", "", "\"rtsp\" scheme is not played"},
        {"tcp://127.0.0.1:9", "", "\"tcp\" scheme is not played"},
        {"file://otherhost/etc/passwd", "", "not a local file"},
        {"not a url", "", "not a URL"},
        // The page hears its own text back; the log line keeps no user info or query.
        {"rtsp://user:secret@example.org/s?token=secret", "", "\"rtsp\" scheme is not played"},
        {"file://user:secret@otherhost/etc/passwd", "", "not a local file"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string id = "Url" + std::to_string(++round);
        plat::LogCapture log;
        play("playVideo", c.url, nullptr, id);
        if (c.plays.empty()) {
            EXPECT_FALSE(plugin->moviePlayer());
            auto got = answers(id);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].first, 9);
            EXPECT_NE(got[0].second.get<std::string>().find("Cannot play \"" + c.url + "\": "), std::string::npos);
            EXPECT_NE(got[0].second.get<std::string>().find(c.error), std::string::npos) << got[0].second;
            EXPECT_TRUE(log.contains("Playback failed: Cannot play \"" + plat::urlForLog(c.url) + "\": "));
            EXPECT_TRUE(log.contains(c.error));
            EXPECT_FALSE(log.contains("secret"));
            continue;
        }
        ASSERT_TRUE(plugin->moviePlayer());
        EXPECT_EQ(plugin->moviePlayer()->contentURL(), c.plays);
        fixture->call("StreamingMedia", "stopAudio", HLNValue::array(), "Stop" + std::to_string(round));
    }

    // The app's own origin plays the file behind it (the engine names it).
    fixture->engine().localFiles = [](const plat::Url& url) -> std::optional<std::string> {
        if (url.host() == "localhost" && url.port() == 8080)
            return url.decodedPath();
        return std::nullopt;
    };
    play("playVideo", "http://localhost:8080" + tmp + "/a%20b%231.mp4", nullptr, "Origin");
    ASSERT_TRUE(plugin->moviePlayer());
    EXPECT_EQ(plugin->moviePlayer()->contentURL(), "file://" + tmp + "/a%20b%231.mp4");
}

TEST_F(StreamingMediaTest, BadInputAnswersWithoutTouchingTheOpenPlayer)
{
    play("playVideo", "http://example.org/v.mp4", nullptr, "Open");
    auto open = plugin->moviePlayer();
    plat::LogCapture log;
    const HLNValue bad[] = {HLNValue::array(), HLNValue::array({nullptr}), HLNValue::array({42, nullptr}),
                            HLNValue::array({HLNValue::object(), nullptr})};
    int round = 0;
    for (const auto& arguments : bad) {
        SCOPED_TRACE(arguments.dump());
        const std::string id = "Bad" + std::to_string(++round);
        fixture->call("StreamingMedia", "playAudio", arguments, id);
        EXPECT_EQ(answers(id), (std::vector<std::pair<int, HLNValue>> {{9, HLNValue("Unknown error.")}}));
        EXPECT_EQ(plugin->moviePlayer(), open);
    }
    EXPECT_TRUE(log.contains("Playback failed: Unknown error."));
    EXPECT_TRUE(answers("Open").empty());
    EXPECT_TRUE(open->isActive());
}

TEST(MoviePlayerTest, TimeTextAndControls)
{
    struct Case {
        double position;
        std::optional<double> duration;
        const char* text;
    };
    for (const auto& c : {Case {0, std::nullopt, "0:00"}, Case {9.9, 75, "0:09 / 1:15"}, Case {3600, 3661, "60:00 / 61:01"},
                          Case {-3, 0, "0:00 / 0:00"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(plat::MoviePlayer::timeText(c.position, c.duration), c.text);
    }
    auto player = plat::MoviePlayer::create("http://example.org/v.mp4");
    player->view()->setFrame({0, 0, 640, 360});
    EXPECT_EQ(player->videoView()->bounds().size.width, 640);
    EXPECT_FALSE(player->playPauseButton()->isEnabled());
    player->play();
    EXPECT_EQ(player->playPauseButton()->currentTitle(), "Pause");
    EXPECT_TRUE(player->playPauseButton()->tap());
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->playPauseButton()->currentTitle(), "Play");
    player->playPauseButton()->tap();
    EXPECT_TRUE(player->isPlaying());
    // Without a screen to present over, full screen is refused and the view stays.
    player->setFullscreen(true);
    EXPECT_FALSE(player->isFullscreen());
    int finishes = 0;
    player->setFinishHandler([&](MovieFinishReason reason, const std::optional<std::string>&) {
        ++finishes;
        EXPECT_EQ(reason, MovieFinishReason::UserExited);
    });
    player->stop();
    player->stop();
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(player->playPauseButton()->isEnabled());
}

}  // namespace
