#pragma once
// The recorder screen's pictures as the host draws them (with cairo, each once, on first
// use), for an application whose "HLNCapture.bundle" does not carry its own (the plugin
// looks there first, through HLNPlugin::pluginImageResource): "microphone" (and
// "microphone-568h" for a 320×568 screen), "controls_bg", "recording_bg",
// "record_button", "stop_button". Each is kept as cairo drew it, a decoded image the
// renderer shows without decoding. Main thread.
#include <memory>
#include <string>

#include "platform/ui/Image.h"

namespace HLNCapturePictures {

// The drawing of that name, or null for a name the recorder screen does not use.
std::shared_ptr<const plat::Image> drawn(const std::string& name);

}  // namespace HLNCapturePictures
