/*
 * Connects GStreamer to the platform's media services. A device backend answers MediaDevices
 * through the device monitor and the element registry, and installPart registers one part's
 * factory in its service. installGStreamerMedia collects each part's undo into one undo that runs
 * them in reverse.
 */
#include "platform/media/MediaBackend.h"

#include <vector>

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
        // If GStreamer cannot start, no device is reported rather than an error.
        if (ensureGStreamer().isError())
            return false;
        GRef<GstDeviceMonitor> monitor = adoptGRef(gst_device_monitor_new());
        gst_device_monitor_add_filter(monitor.get(), kind == MediaKind::Video ? "Video/Source" : "Audio/Source",
                                      nullptr);
        GList* devices = gst_device_monitor_get_devices(monitor.get());
        const bool found = devices != nullptr;
        // Frees the list and drops each device's reference.
        g_list_free_full(devices, gst_object_unref);
        return found;
    }

    // The device monitor asks every device provider (a second or more without devices):
    // never on the main thread.
    void runProbe(std::function<void()> probe) override { runOnMediaWorker(std::move(probe)); }

    // Every named factory must be registered; an empty list answers true.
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

ServiceUndo installPart(GStreamerMedia part)
{
    switch (part) {
    case GStreamerMedia::Devices: {
        auto undo = MediaDevices::shared().installBackend(std::make_shared<GstDeviceBackend>());
        // installBackend has already captured the test sources, so undoing restores the ones from
        // before this environment read.
        MediaDevices::shared().readTestSourcesFromEnvironment();
        return undo;
    }
    case GStreamerMedia::Camera:
        return CameraPipeline::service().install([] { return makeGstCameraPipeline(); });
    case GStreamerMedia::Recorder:
        return AudioRecorder::service().install(makeGstAudioRecorder);
    case GStreamerMedia::Inspector:
        return MediaInspector::service().install(inspectWithDiscoverer);
    case GStreamerMedia::Playback:
        return MoviePlayback::service().install(makeGstMoviePlayback);
    }
    // Reached only for a value outside the enumeration, in which case an empty undo is returned.
    return {};
}

}  // namespace

ServiceUndo installGStreamerMedia(std::initializer_list<GStreamerMedia> parts)
{
    std::vector<ServiceUndo> undos;
    for (auto part : parts)
        undos.push_back(installPart(part));
    return ServiceUndo([undos = std::move(undos)] {
        // Runs in reverse order, so a part installed after another is taken down before it.
        for (auto undo = undos.rbegin(); undo != undos.rend(); ++undo)
            (*undo)();
    });
}

void installGStreamerMediaBackend()
{
    (void)installGStreamerMedia({GStreamerMedia::Devices, GStreamerMedia::Camera, GStreamerMedia::Recorder,
                                 GStreamerMedia::Inspector, GStreamerMedia::Playback});
}

}  // namespace plat
