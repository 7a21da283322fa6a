#pragma once
// The GStreamer audio recorder (see AudioRecorderGst.cpp); AudioRecorder's factory on the
// desktop. Main thread.
#include <memory>
#include <string>

#include "platform/media/AudioRecorder.h"

namespace plat {

ErrorOr<std::shared_ptr<AudioRecorder>> makeGstAudioRecorder(const std::string& path);

}  // namespace plat
