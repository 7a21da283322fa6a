// The capture plugin's hook: its class, and on the desktop the GStreamer media it captures
// and reads with: the devices (or the run's test sources), the camera pipeline of its
// pictures and movies, the audio recorder and the inspector of its format data.
#include "HollinLib/HLNPluginInstallation.h"
#include "Plugins/media-capture/HLNCapture.h"
#include "platform/media/MediaBackend.h"

void HLNCapture::install(HLNPluginInstallation& installation)
{
    if (auto* registry = installation.registry())
        registry->registerClass<HLNCapture>(kClassName);
    if (auto* desktop = installation.desktop()) {
        using plat::GStreamerMedia;
        desktop->atEnd(plat::installGStreamerMedia(
            {GStreamerMedia::Devices, GStreamerMedia::Camera, GStreamerMedia::Recorder, GStreamerMedia::Inspector}));
    }
}
