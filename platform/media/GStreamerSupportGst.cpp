/*
 * Implements the shared GStreamer helpers: one detached worker thread fed by a deque,
 * initialisation done once, bus relaying, source lookup and the frame sink. The bus and frame
 * paths follow one pattern: a streaming thread hands data to MainQueue through state held by a
 * shared_ptr. A flag set on teardown (alive, closed) makes anything still queued do nothing. Bus
 * messages are posted and then dropped from the bus, and a frame sink keeps at most one hand-over
 * queued, replacing the pending frame rather than queueing frames.
 */
#include "platform/media/GStreamerSupport.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/MediaView.h"

namespace plat {

void runOnMediaWorker(std::function<void()> task)
{
    struct Worker {
        std::mutex lock;
        std::condition_variable wake;
        std::deque<std::function<void()>> tasks;
    };
    // Leaked on purpose: the thread outlives every caller and may still run at exit.
    static Worker* worker = [] {
        auto* made = new Worker;
        std::thread([made] {
            for (;;) {
                std::function<void()> next;
                {
                    std::unique_lock guard(made->lock);
                    // The predicate covers spurious wakeups and tasks pushed before the thread
                    // first waited.
                    made->wake.wait(guard, [made] { return !made->tasks.empty(); });
                    next = std::move(made->tasks.front());
                    made->tasks.pop_front();
                }
                // Runs outside the lock, so a task may call runOnMediaWorker itself without
                // deadlocking.
                next();
            }
        }).detach();
        return made;
    }();
    {
        std::lock_guard guard(worker->lock);
        worker->tasks.push_back(std::move(task));
    }
    // One notify is enough: there is only one worker thread.
    worker->wake.notify_one();
}

ErrorOr<void> ensureGStreamer()
{
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        GUniqueOutPtr<GError> error;
        // The failure text is stored once, and every later call returns the same error without
        // trying to initialise again.
        if (!gst_init_check(nullptr, nullptr, error.outPtr()))
            failure = std::string("cannot initialise GStreamer: ") + (error ? error->message : "unknown error");
    });
    // Reading failure after call_once needs no lock: call_once orders the initialiser's write
    // before every return.
    if (!failure.empty())
        return Error::fromCode(GStreamerError::Init, failure);
    return {};
}

std::string errorText(GstMessage* message)
{
    GUniqueOutPtr<GError> error;
    GUniqueOutPtr<char> debug;
    // The debug string is parsed only to be freed; only the GError's message is returned.
    gst_message_parse_error(message, error.outPtr(), debug.outPtr());
    return error ? error->message : "unknown error";
}

// --- BusRelay ---

struct BusRelay::State {
    std::function<void(GstMessage*)> handler;  // main thread only
    // Written by the destructor and read by posted tasks, both on the main thread, so it needs no
    // lock.
    bool alive = true;  // main thread only
    mutable std::mutex lock;
    std::string lastError;  // under lock
};

namespace {

GstBusSyncReply relayMessage(GstBus*, GstMessage* message, gpointer data)
{
    // The copy lets each posted task keep State alive after the relay and the handler's data are
    // gone.
    auto state = *static_cast<std::shared_ptr<BusRelay::State>*>(data);
    // The error text is recorded here, before the main queue runs the handler, so a caller
    // checking lastErrorText right after a failed state change already sees it.
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        std::string text = errorText(message);
        std::lock_guard guard(state->lock);
        state->lastError = std::move(text);
    }
    // Returning GST_BUS_DROP leaves the unref to this handler; the message is freed once the
    // posted task has run or been dropped.
    GUniquePtr<GstMessage> owned(message);  // the sync handler owns a dropped message
    std::shared_ptr<GstMessage> shared(owned.release(), gst_message_unref);
    MainQueue::shared().post([state, shared] {
        if (state->alive && state->handler)
            state->handler(shared.get());
    });
    // The message never reaches the bus's own queue, so no GLib watch or pop is needed.
    return GST_BUS_DROP;
}

}  // namespace

BusRelay::BusRelay(GstElement* pipeline, std::function<void(GstMessage*)> handler)
    : m_bus(adoptGRef(gst_element_get_bus(pipeline)))
    , m_state(std::make_shared<State>())
{
    m_state->handler = std::move(handler);
    // A heap copy of the shared_ptr serves as the handler's data; the destroy notify deletes it
    // when the handler is replaced.
    gst_bus_set_sync_handler(m_bus.get(), relayMessage, new std::shared_ptr<State>(m_state),
                             [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
}

BusRelay::~BusRelay()
{
    // Cleared before unhooking, so messages already posted find alive false and are ignored.
    m_state->alive = false;
    // Replacing the handler with null runs the destroy notify, freeing the heap copy.
    gst_bus_set_sync_handler(m_bus.get(), nullptr, nullptr, nullptr);
}

std::string BusRelay::lastErrorText() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->lastError;
}

// --- sources ---

ErrorOr<GstElement*> makeSourceElement(MediaKind kind)
{
    TRY(ensureGStreamer());
    const std::string& description = MediaDevices::shared().testSource(kind);
    if (!description.empty()) {
        GUniqueOutPtr<GError> error;
        // TRUE ghosts the description's unlinked pads, giving the bin the source pad the caller
        // links from.
        GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, error.outPtr());
        if (!bin)
            return Error::fromCode(GStreamerError::Element, "cannot make the test source \"" + description
                                                                 + "\": " + (error ? error->message : "unknown error"));
        return bin;
    }
    const char* deviceClass = kind == MediaKind::Video ? "Video/Source" : "Audio/Source";
    GRef<GstDeviceMonitor> monitor = adoptGRef(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), deviceClass, nullptr);
    GList* devices = gst_device_monitor_get_devices(monitor.get());
    // Only the first device the monitor lists is used; an empty list gives null and the NoDevice
    // error.
    GstElement* element = devices ? gst_device_create_element(GST_DEVICE(devices->data), nullptr) : nullptr;
    // The device references are dropped here; only the created element is returned.
    g_list_free_full(devices, gst_object_unref);
    if (!element)
        return Error::fromCode(GStreamerError::NoDevice, std::string("no ") + deviceClass + " device");
    return element;
}

// --- frames to a media view ---

namespace {

// Shared by the appsink's streaming thread and the main queue: the latest frame waits
// here until the main thread takes it; at most one hand-over is queued at a time. Once
// the sink is gone (its pipeline stopped and dropped), a hand-over still queued shows
// nothing: a stopped camera never draws over what the view shows next.
struct FrameHandOff {
    std::weak_ptr<MediaView> view;
    std::mutex lock;
    VideoFrame latest;  // under lock
    bool posted = false;  // under lock
    bool closed = false;  // under lock
};

struct MappedFrame {
    GstVideoFrame frame;
    ~MappedFrame() { gst_video_frame_unmap(&frame); }
};

GstFlowReturn onNewSample(GstAppSink* sink, gpointer data)
{
    const auto& handOff = *static_cast<std::shared_ptr<FrameHandOff>*>(data);
    GUniquePtr<GstSample> sample(gst_app_sink_pull_sample(sink));
    // A missing sample, unreadable caps or a failed map skips that frame while the stream goes on.
    if (!sample)
        return GST_FLOW_OK;
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get())))
        return GST_FLOW_OK;
    // Held by shared_ptr so the aliasing pixels pointer below keeps the mapping alive.
    auto mapped = std::make_shared<MappedFrame>();
    if (!gst_video_frame_map(&mapped->frame, &info, gst_sample_get_buffer(sample.get()), GST_MAP_READ))
        return GST_FLOW_OK;
    VideoFrame frame;
    frame.width = GST_VIDEO_FRAME_WIDTH(&mapped->frame);
    frame.height = GST_VIDEO_FRAME_HEIGHT(&mapped->frame);
    frame.stride = std::size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&mapped->frame, 0));
    // The mapping (and the buffer it holds) lives as long as the pixels are shown.
    frame.pixels = std::shared_ptr<const std::uint8_t>(
        mapped, static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped->frame, 0)));
    std::lock_guard guard(handOff->lock);
    handOff->latest = std::move(frame);
    // A hand-over already queued will pick up this newer frame, so frames in between are replaced,
    // never queued.
    if (handOff->posted)
        return GST_FLOW_OK;
    handOff->posted = true;
    MainQueue::shared().post([handOff] {
        VideoFrame latest;
        {
            std::lock_guard guard(handOff->lock);
            // Clearing posted under the lock lets the next sample post a new hand-over.
            latest = std::exchange(handOff->latest, {});
            handOff->posted = false;
            // A closed sink shows nothing; the frame taken is released when the task returns.
            if (handOff->closed)
                return;
        }
        // A view already destroyed simply gets no frame.
        if (auto view = handOff->view.lock())
            view->showFrame(std::move(latest));
    });
    return GST_FLOW_OK;
}

}  // namespace

ErrorOr<GstElement*> makeFrameSink(std::weak_ptr<MediaView> view, Size pixelSize, bool sync)
{
    TRY(ensureGStreamer());
    // Clamping keeps the caps valid for an empty size: 0×480 becomes 1×480.
    const int width = std::max(1, int(pixelSize.width));
    const int height = std::max(1, int(pixelSize.height));
    // max-buffers=1 drop=true leaves only the newest frame in the appsink; sync decides whether it
    // waits for the buffer's time.
    std::string description = "videoconvertscale ! video/x-raw,format=BGRA,width=" + std::to_string(width)
                              + ",height=" + std::to_string(height)
                              + ",pixel-aspect-ratio=1/1 ! appsink name=frames max-buffers=1 drop=true sync="
                              + (sync ? "true" : "false");
    GUniqueOutPtr<GError> error;
    GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, error.outPtr());
    if (!bin)
        return Error::fromCode(GStreamerError::Element,
                               std::string("cannot make the frame sink: ") + (error ? error->message : "unknown error"));
    GRef<GstElement> appsink = adoptGRef(gst_bin_get_by_name(GST_BIN(bin), "frames"));
    auto handOff = std::make_shared<FrameHandOff>();
    handOff->view = std::move(view);
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = onNewSample;
    // Each sink gets its own heap shared_ptr as callback data. Its destroy notify marks the
    // hand-off closed and drops the pending frame under the lock, then deletes that copy, so a
    // hand-over still queued shows nothing.
    gst_app_sink_set_callbacks(GST_APP_SINK(appsink.get()), &callbacks, new std::shared_ptr<FrameHandOff>(handOff),
                               [](gpointer data) {
                                   auto* handOff = static_cast<std::shared_ptr<FrameHandOff>*>(data);
                                   {
                                       std::lock_guard guard((*handOff)->lock);
                                       (*handOff)->closed = true;
                                       (*handOff)->latest = {};
                                   }
                                   delete handOff;
                               });
    return bin;
}

void closeFrameSink(GstElement* pipeline)
{
    // gst_bin_get_by_name searches child bins too, so the sink is found inside the branch bin; a
    // pipeline without one is left alone.
    GRef<GstElement> appsink = adoptGRef(gst_bin_get_by_name(GST_BIN(pipeline), "frames"));
    if (!appsink)
        return;
    // Replacing the callbacks runs the hand-off's end now.
    GstAppSinkCallbacks none {};
    // Empty callbacks with null data make the old destroy notify run at once, closing the
    // hand-off.
    gst_app_sink_set_callbacks(GST_APP_SINK(appsink.get()), &none, nullptr, nullptr);
}

ErrorOr<void> setPipelineState(GstElement* pipeline, GstState state, const std::string& what)
{
    GstStateChangeReturn result = gst_element_set_state(pipeline, state);
    // Waits up to ten seconds; only FAILURE becomes an error, so a change still ASYNC after the
    // wait returns without error.
    if (result == GST_STATE_CHANGE_ASYNC)
        result = gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
    if (result == GST_STATE_CHANGE_FAILURE)
        return Error::fromCode(GStreamerError::State, "cannot " + what);
    return {};
}

}  // namespace plat
