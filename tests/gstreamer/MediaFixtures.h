#pragma once
// Media fixtures made by the test with GStreamer pipelines from non-live test sources (a
// buffer count, no real time spent). Test thread.
#include <gst/gst.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/foundation/MainQueue.h"
#include "platform/media/GStreamerSupport.h"

namespace hln::test {

// Runs the main queue until `done` holds (10 s at most); tells whether it held.
inline bool pumpUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        if (plat::MainQueue::shared().runOnePass() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// Runs `description` to its end; the error text, or "" when it ended well.
inline std::string runPipelineToEnd(const std::string& description)
{
    if (auto started = plat::ensureGStreamer(); started.isError())
        return started.error().reason();
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        std::string text = error ? error->message : "cannot parse";
        g_clear_error(&error);
        return text;
    }
    g_clear_error(&error);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND,
                                                     GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    std::string result = !message ? "timed out"
                         : GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR ? plat::errorText(message)
                                                                          : "";
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return result;
}

// One second of a sine at 44.1 kHz, 16-bit mono WAV.
inline std::string makeWav(const std::string& path, double seconds = 1)
{
    return runPipelineToEnd("audiotestsrc num-buffers=" + std::to_string(int(seconds * 10))
                            + " samplesperbuffer=4410 ! audio/x-raw,format=S16LE,rate=44100,channels=1 ! wavenc ! filesink location=\""
                            + path + "\"");
}

// One second of 320×240 video at 30 frames a second in QuickTime (JPEG frames), of
// `pattern` (videotestsrc's properties). The encoder is handed RGB, or with `fullRangeYuv`
// the full-range YUV a JPEG holds (decoded as such too): videotestsrc's own YUV is limited,
// which jpegenc would store as it is.
inline std::string makeMov(const std::string& path, const std::string& pattern = "", bool fullRangeYuv = false)
{
    return runPipelineToEnd("videotestsrc num-buffers=30 " + pattern
                            + " ! video/x-raw,format=RGB,width=320,height=240,framerate=30/1 ! "
                            + (fullRangeYuv ? "videoconvert ! video/x-raw,format=I420,colorimetry=1:4:0:0 ! " : "")
                            + "jpegenc ! qtmux ! filesink location=\"" + path + "\"");
}

}  // namespace hln::test
