#include "platform/media/MoviePlayback.h"

#include <utility>

#include "platform/foundation/Service.h"

namespace plat {

namespace {

MoviePlayback::Factory& installedFactory()
{
    static MoviePlayback::Factory factory;
    return factory;
}

}  // namespace

void MoviePlayback::setFactory(Factory factory)
{
    installedFactory() = std::move(factory);
}

namespace {
[[maybe_unused]] const bool g_resetEnrolled =
    enrolServiceReset(service_order::kMedia + 50, "MoviePlayback", [] { installedFactory() = nullptr; });
}

std::unique_ptr<MoviePlayback> MoviePlayback::make()
{
    return installedFactory() ? installedFactory()() : nullptr;
}

}  // namespace plat
