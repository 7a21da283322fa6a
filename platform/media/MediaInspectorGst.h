#pragma once
// The media inspector's GStreamer backend (GstDiscoverer). Any thread; blocks.
#include <string>

#include "platform/media/MediaInspector.h"

namespace plat {

ErrorOr<MediaFormat> inspectWithDiscoverer(const std::string& path);

}  // namespace plat
