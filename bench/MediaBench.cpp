// Video playback's cost. A 1080p30 H.264/AAC clip is made here (x264enc and avenc_aac
// into QuickTime; --seconds N, 60 by default), then:
// - decoded as fast as possible through the player's road (playbin, the frame sink's
//   conversion and scaling to BGRA at 1920x1080, each frame handed to a MediaView on the
//   main queue, audio into a fake sink) against gst-launch-1.0 doing the same decoding and
//   conversion into fakesink sync=false, in alternating rounds; frames per second as
//   medians and their ratio (goal: at least 0.9x);
// - played in real time through the same road with clock-synced sinks for 10 s: frames
//   shown by the view against frames decoded (a figure, no goal) and the resident peak
//   above the start (goal: within 100 MB: frames are dropped, never queued).
#include <gst/gst.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/Figures.h"
#include "platform/foundation/MainQueue.h"
#include "platform/media/GStreamerSupport.h"
#include "platform/ui/MediaView.h"

namespace {

constexpr int kRounds = 3;
const plat::Size kFrameSize {1920, 1080};

[[noreturn]] void die(const std::string& why)
{
    std::fprintf(stderr, "MediaBench: %s\n", why.c_str());
    std::exit(1);
}

struct Road {
    std::uint64_t decoded = 0;  // frames that reached the frame sink
    std::uint64_t shown = 0;  // frames the view was handed
    double seconds = 0;
};

GstPadProbeReturn countBuffer(GstPad*, GstPadProbeInfo*, gpointer counter)
{
    static_cast<std::atomic<std::uint64_t>*>(counter)->fetch_add(1, std::memory_order_relaxed);
    return GST_PAD_PROBE_OK;
}

// Plays `uri` through playbin into a media view, the main queue pumped meanwhile, until
// the end (or `limit` seconds, 0: none).
Road playThroughTheView(const std::string& uri, bool realTime, double limit = 0)
{
    auto view = std::make_shared<plat::MediaView>(plat::Rect(0, 0, kFrameSize.width, kFrameSize.height));
    plat::GRef<GstElement> playbin = plat::adoptGstObject(gst_element_factory_make("playbin", nullptr));
    auto sink = plat::makeFrameSink(view, kFrameSize, realTime);
    if (!playbin || sink.isError())
        die("cannot make the player's road");
    std::atomic<std::uint64_t> decoded {0};
    GstPad* pad = gst_element_get_static_pad(*sink, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, countBuffer, &decoded, nullptr);
    gst_object_unref(pad);
    GstElement* audio = gst_element_factory_make(realTime ? "autoaudiosink" : "fakesink", nullptr);
    if (!realTime)
        g_object_set(audio, "sync", FALSE, nullptr);
    g_object_set(playbin.get(), "uri", uri.c_str(), "video-sink", *sink, "audio-sink", audio, nullptr);
    bool ended = false;
    std::string error;
    auto relay = std::make_unique<plat::BusRelay>(playbin.get(), [&](GstMessage* message) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS)
            ended = true;
        else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
            error = plat::errorText(message);
    });
    const auto start = bench::Clock::now();
    gst_element_set_state(playbin.get(), GST_STATE_PLAYING);
    while (!ended && error.empty() && (limit <= 0 || bench::seconds(bench::Clock::now() - start) < limit)) {
        if (plat::mainQueue().runOnePass() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    Road road;
    road.seconds = bench::seconds(bench::Clock::now() - start);
    gst_element_set_state(playbin.get(), GST_STATE_NULL);
    plat::closeFrameSink(playbin.get());
    relay.reset();
    plat::mainQueue().runUntilIdle();
    if (!error.empty())
        die("playback failed: " + error);
    road.decoded = decoded.load();
    road.shown = view->frameCount();
    return road;
}

}  // namespace

int main(int argc, char** argv)
{
    int clipSeconds = 60;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            clipSeconds = std::max(1, std::atoi(argv[i + 1]));
    }
    if (auto ready = plat::ensureGStreamer(); ready.isError())
        die(ready.error().reason());
    plat::mainQueue();  // bound to this thread

    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "hollin-media-bench";
    std::filesystem::create_directories(folder);
    const std::string clip = (folder / "clip-1080p30.mov").string();
    const int frames = clipSeconds * 30;
    // gst-launch-1.0 takes the description word by word (a word with a blank is one value).
    const std::vector<std::string> make = {
        "-q", "-e", "videotestsrc", "num-buffers=" + std::to_string(frames), "pattern=ball", "!",
        "video/x-raw,width=1920,height=1080,framerate=30/1", "!", "x264enc", "speed-preset=veryfast", "!", "queue", "!",
        "qtmux", "name=mux", "!", "filesink", "location=" + clip, "audiotestsrc",
        "num-buffers=" + std::to_string(clipSeconds * 44100 / 1024), "samplesperbuffer=1024", "!",
        "audio/x-raw,rate=44100,channels=2", "!", "audioconvert", "!", "avenc_aac", "!", "queue", "!", "mux."};
    std::printf("making a %d s 1080p30 H.264/AAC clip...\n", clipSeconds);
    std::fflush(stdout);
    if (bench::timeProgram("/usr/bin/gst-launch-1.0", make) <= 0 || !std::filesystem::exists(clip))
        die("cannot make the clip (x264enc, avenc_aac and qtmux are needed)");
    plat::GUniquePtr<char> uri(g_filename_to_uri(clip.c_str(), nullptr, nullptr));

    const std::vector<std::string> baseline = {
        "-q", "filesrc", "location=" + clip, "!", "decodebin", "name=d", "d.", "!", "queue", "!", "videoconvertscale",
        "!", "video/x-raw,format=BGRA,width=1920,height=1080", "!", "fakesink", "sync=false", "d.", "!", "queue", "!",
        "fakesink", "sync=false"};
    std::vector<double> ours;
    std::vector<double> theirs;
    Road last;
    for (int round = 0; round < kRounds; ++round) {
        last = playThroughTheView(uri.get(), false);
        ours.push_back(double(last.decoded) / last.seconds);
        const double seconds = bench::timeProgram("/usr/bin/gst-launch-1.0", baseline);
        if (seconds <= 0)
            die("gst-launch-1.0 failed on the clip");
        theirs.push_back(frames / seconds);
    }
    const double oursFps = bench::median(ours);
    const double theirsFps = bench::median(theirs);
    std::printf("decoding as fast as possible (%d frames, median of %d rounds):\n", frames, kRounds);
    std::printf("  player's road     %8.1f frames/s (frames decoded %llu, handed to the view %llu in the last round)\n",
                oursFps, static_cast<unsigned long long>(last.decoded), static_cast<unsigned long long>(last.shown));
    std::printf("  gst-launch-1.0    %8.1f frames/s (process start included)\n", theirsFps);
    std::printf("  ratio             %8.2fx (goal: at least 0.9x)\n", oursFps / theirsFps);

    bench::resetPeak();
    const std::uint64_t before = bench::statusKiB("VmRSS:");
    const Road live = playThroughTheView(uri.get(), true, 10);
    const std::uint64_t peak = bench::statusKiB("VmHWM:");
    std::printf("in real time for %.1f s: %llu frames decoded, %llu shown by the view (%.1f%%)\n", live.seconds,
                static_cast<unsigned long long>(live.decoded), static_cast<unsigned long long>(live.shown),
                live.decoded ? 100.0 * double(live.shown) / double(live.decoded) : 0.0);
    std::printf("  resident peak %.1f MB above the start (goal: within 100 MB)\n",
                double(peak > before ? peak - before : 0) / 1024);
    std::filesystem::remove_all(folder);
    return 0;
}
