#pragma once
// The GStreamer movie playback (see MoviePlayerGst.cpp); MoviePlayer's backend on the
// desktop. Main thread.
#include <memory>

#include "platform/media/MoviePlayer.h"

namespace plat {

std::unique_ptr<MoviePlayback> makeGstMoviePlayback();

}  // namespace plat
