#include "platform/media/MoviePlayback.h"

#include <utility>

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

void MoviePlayback::resetForTesting()
{
    installedFactory() = nullptr;
}

std::unique_ptr<MoviePlayback> MoviePlayback::make()
{
    return installedFactory() ? installedFactory()() : nullptr;
}

}  // namespace plat
