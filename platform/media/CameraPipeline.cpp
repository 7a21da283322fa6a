#include "platform/media/CameraPipeline.h"

#include <utility>

namespace plat {

namespace {

CameraPipeline::Factory& installedFactory()
{
    static CameraPipeline::Factory factory;
    return factory;
}

}  // namespace

void CameraPipeline::setFactory(Factory factory)
{
    installedFactory() = std::move(factory);
}

std::unique_ptr<CameraPipeline> CameraPipeline::create()
{
    return installedFactory() ? installedFactory()() : nullptr;
}

void CameraPipeline::resetForTesting()
{
    installedFactory() = nullptr;
}

}  // namespace plat
