/*
 * Keeps the process-wide, main-thread factory slot and makes each playback through it; an empty
 * slot yields null, so the player stays the model.
 */
#include "platform/media/MoviePlayback.h"

namespace plat {

namespace {
constinit ServiceSlot<MoviePlayback::Factory> g_factory("MoviePlayback", ServiceThreads::Main,
                                                        service_order::kMedia + 50);
}

ServiceSlot<MoviePlayback::Factory>& MoviePlayback::service() { return g_factory; }

std::unique_ptr<MoviePlayback> MoviePlayback::make()
{
    auto factory = g_factory.get();
    return factory ? factory() : nullptr;
}

}  // namespace plat
