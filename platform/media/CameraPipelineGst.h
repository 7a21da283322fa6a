#pragma once
// The GStreamer camera pipeline (see CameraPipelineGst.cpp); CameraPipeline's factory on
// the desktop. Main thread.
#include <memory>

#include "platform/media/CameraPipeline.h"

namespace plat {

// How movies are encoded: H.264 and AAC when both encoders are installed, otherwise (or
// when asked) Motion JPEG and raw 16-bit sound, still in a QuickTime file.
enum class MovieEncoders { Best, Fallback };

std::unique_ptr<CameraPipeline> makeGstCameraPipeline(MovieEncoders encoders = MovieEncoders::Best);

}  // namespace plat
