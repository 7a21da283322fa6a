#include "platform/media/CameraPipeline.h"

#include <utility>

#include "platform/foundation/Service.h"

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

ErrorOr<void> CameraPipeline::startRecording(const std::string&, double, RecordingDone)
{
    return Error::fromCode(CameraError::Recording, "this camera records no movies");
}

namespace {
[[maybe_unused]] const bool g_resetEnrolled =
    enrolServiceReset(service_order::kMedia + 30, "CameraPipeline", [] { installedFactory() = nullptr; });
}

}  // namespace plat
