// The streaming media plugin's hook: its class, and on the desktop the GStreamer playback
// its movie players play with.
#include "HollinLib/HLNPluginInstallation.h"
#include "Plugins/streaming-media/StreamingMedia.h"
#include "platform/media/MediaBackend.h"

void StreamingMedia::install(HLNPluginInstallation& installation)
{
    if (auto* registry = installation.registry())
        registry->registerClass<StreamingMedia>(kClassName);
    if (auto* desktop = installation.desktop())
        desktop->atEnd(plat::installGStreamerMedia({plat::GStreamerMedia::Playback}));
}
