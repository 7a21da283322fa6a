#include "platform/media/MediaBackend.h"

#include "platform/media/AudioRecorderGst.h"
#include "platform/media/CameraPipelineGst.h"
#include "platform/media/GStreamerSupport.h"
#include "platform/media/MediaInspectorGst.h"
#include "platform/media/MoviePlayerGst.h"

namespace plat {

namespace {

// Devices through GStreamer's device monitor, asked each time (a camera may be plugged in
// while the host runs).
class GstDeviceBackend final : public MediaDevices::Backend {
public:
    bool hasDevice(MediaKind kind) override
    {
        if (ensureGStreamer().isError())
            return false;
        GRef<GstDeviceMonitor> monitor = adoptGRef(gst_device_monitor_new());
        gst_device_monitor_add_filter(monitor.get(), kind == MediaKind::Video ? "Video/Source" : "Audio/Source",
                                      nullptr);
        GList* devices = gst_device_monitor_get_devices(monitor.get());
        const bool found = devices != nullptr;
        g_list_free_full(devices, gst_object_unref);
        return found;
    }

    // The device monitor asks every device provider (a second or more without devices):
    // never on the main thread.
    void runProbe(std::function<void()> probe) override { runOnMediaWorker(std::move(probe)); }

    bool hasElements(std::initializer_list<const char*> factories) override
    {
        if (ensureGStreamer().isError())
            return false;
        for (const char* name : factories) {
            GRef<GstElementFactory> factory = adoptGRef(gst_element_factory_find(name));
            if (!factory)
                return false;
        }
        return true;
    }
};

}  // namespace

void installGStreamerMediaBackend()
{
    MediaDevices::shared().setBackend(std::make_shared<GstDeviceBackend>());
    CameraPipeline::setFactory([] { return makeGstCameraPipeline(); });
    MediaInspector::setBackend(inspectWithDiscoverer);
    MoviePlayback::setFactory(makeGstMoviePlayback);
    AudioRecorder::setFactory(makeGstAudioRecorder);
}

}  // namespace plat
