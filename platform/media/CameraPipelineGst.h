#pragma once
// The GStreamer camera pipeline (see CameraPipelineGst.cpp); CameraPipeline's factory on
// the desktop. Main thread.
#include <memory>

#include "platform/media/CameraPipeline.h"

namespace plat {

std::unique_ptr<CameraPipeline> makeGstCameraPipeline();

}  // namespace plat
