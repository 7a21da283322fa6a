#pragma once
// "HLNCapture.bundle": the recorder screen's pictures and texts. A picture is looked up as
// "HLNCapture.bundle/<name>" in the application's folder first (an application may carry
// a bundle of its own), else the host's own copy, drawn here on first use: "microphone"
// (and "microphone-568h" for a 320×568 screen), "controls_bg", "recording_bg",
// "record_button", "stop_button". The texts have no translations: each is its key.
// Main thread.
#include <memory>
#include <string>

#include "platform/ui/Image.h"

namespace HLNCaptureBundle {

// The picture of that name, or null for a name the bundle does not have.
std::shared_ptr<const plat::Image> image(const std::string& name);
std::string localizedString(const std::string& key);

}  // namespace HLNCaptureBundle
