#pragma once
// The GStreamer media layer, in parts. Each plugin that uses a part installs it from its
// desktop hook (the camera: the devices and the camera pipeline; capture: those, the
// recorder and the inspector; streaming media: the playback), so a part installed by two
// plugins stacks: the later install's undo puts back the earlier one's. GStreamer itself
// starts on the first use of any part. Main thread.
#include <initializer_list>

#include "platform/foundation/Service.h"

namespace plat {

enum class GStreamerMedia {
    Devices,  // MediaDevices: the device monitor, and the test sources the run configures
              // (HOLLIN_TEST_VIDEO_SOURCE, HOLLIN_TEST_AUDIO_SOURCE) in place of the devices
    Camera,  // CameraPipeline's factory
    Recorder,  // AudioRecorder's factory
    Inspector,  // MediaInspector's backend (GstDiscoverer)
    Playback,  // MoviePlayback's factory (playbin)
};

// Installs the parts named; the undo takes them down again, the last first.
[[nodiscard]] ServiceUndo installGStreamerMedia(std::initializer_list<GStreamerMedia> parts);

// Every part, kept until the services are reset: the tests of the real pipelines, which set
// their test sources afterwards.
void installGStreamerMediaBackend();

}  // namespace plat
