#pragma once
// What the GStreamer backends share (only *Gst.cpp files include this header):
// - ensureGStreamer(): initialises GStreamer once, on first use (never at process start);
// - runOnMediaWorker(): the worker thread that builds pipelines off the main thread;
// - ownership helpers for GStreamer's mini objects and objects;
// - BusRelay: a pipeline's bus messages handed to a handler on plat::MainQueue through a
//   sync handler (no GLib bus watch: unit tests run no GLib loop);
// - makeSourceElement(): the configured test source or the first device of a kind;
// - makeFrameSink(): a bin that converts and scales video to BGRA at a size and hands the
//   latest frame to a MediaView on the main queue (older frames are dropped, never queued);
//   closeFrameSink() ends that when the pipeline stops.
// Main thread unless said otherwise.
#include <gst/gst.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/GRef.h"
#include "platform/foundation/GUniquePtr.h"
#include "platform/media/MediaDevices.h"
#include "platform/ui/Size.h"

HOLLIN_DEFINE_GUNIQUE_DELETER(GstCaps, gst_caps_unref)
HOLLIN_DEFINE_GUNIQUE_DELETER(GstSample, gst_sample_unref)
HOLLIN_DEFINE_GUNIQUE_DELETER(GstMessage, gst_message_unref)
HOLLIN_DEFINE_GUNIQUE_DELETER(GstBuffer, gst_buffer_unref)
HOLLIN_DEFINE_GUNIQUE_DELETER(GstEvent, gst_event_unref)

namespace plat {

class MediaView;

enum class GStreamerError {
    Init = 1,  // GStreamer could not be initialised
    Element,  // an element is missing or a description does not parse
    NoDevice,  // no test source and no device of the kind
    State,  // a pipeline refused a state change
};
// A recording limit longer than this (about 31 years) is no limit: a page may ask for any
// number, and nanoseconds or samples past it would not fit the clock's integers.
constexpr double kLongestRecordingLimitSeconds = 1e9;

constexpr const char* errorDomain(GStreamerError)
{
    return "gstreamer";
}

// Runs `task` on the media layer's worker thread: one thread, tasks in the order given,
// started on first use and kept for the process (never joined). Building a pipeline the
// first time (GStreamer's start, its registry, the plugins a pipeline loads, the audio
// output opened) takes a few hundred milliseconds: that work goes here, never on the main
// thread. Any thread.
void runOnMediaWorker(std::function<void()> task);

// Initialises GStreamer the first time it is called (from any thread); the same answer
// afterwards.
ErrorOr<void> ensureGStreamer();

// Takes over a floating or full reference to a GstObject (sinks a floating one).
template<typename T>
GRef<T> adoptGstObject(T* object)
{
    return object ? adoptGRef(static_cast<T*>(gst_object_ref_sink(object))) : GRef<T>();
}

// Hands a pipeline's bus messages to `handler` on the main queue, in order, until the
// relay is destroyed (messages still queued then are dropped). The pipeline must outlive
// the relay or be stopped first.
class BusRelay {
public:
    BusRelay(GstElement* pipeline, std::function<void(GstMessage*)> handler);
    ~BusRelay();
    BusRelay(const BusRelay&) = delete;
    BusRelay& operator=(const BusRelay&) = delete;

    // The text of the last error the bus carried ("" when none); any thread.
    std::string lastErrorText() const;

    struct State;

private:
    GRef<GstBus> m_bus;
    std::shared_ptr<State> m_state;
};

// The text of an error message ("<element>: <message>" is left to the caller).
std::string errorText(GstMessage* message);

// The configured test source of the kind (a bin with a source pad) or the first device's
// source element; floating.
ErrorOr<GstElement*> makeSourceElement(MediaKind kind);

// A bin with a sink pad: converts and scales to BGRA at `pixelSize` (proportions kept,
// bordered) and shows each frame in `view` on the main queue. `sync`: frames are handed
// over at their time (playback, preview) or as fast as they come (benchmarks). Floating.
ErrorOr<GstElement*> makeFrameSink(std::weak_ptr<MediaView> view, Size pixelSize, bool sync = true);

// Detaches the frame sink inside `pipeline` (stopped) from its view: a frame handed over
// before and still queued on the main queue is not shown. Queued bus messages hold the
// pipeline's elements, so the sink's own end may come later than the stop.
void closeFrameSink(GstElement* pipeline);

// Sets the state and waits for it (live pipelines answer at once); an error names `what`.
ErrorOr<void> setPipelineState(GstElement* pipeline, GstState state, const std::string& what);

}  // namespace plat
