#pragma once
// The GStreamer movie playback (see MoviePlayerGst.cpp); the movie player's backend on
// the desktop. Main thread.
#include <memory>

#include "platform/media/MoviePlayback.h"

namespace plat {

std::unique_ptr<MoviePlayback> makeGstMoviePlayback();

}  // namespace plat
