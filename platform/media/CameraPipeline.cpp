/*
 * Holds the camera pipeline factory slot. create() yields null without a factory, and the base
 * startRecording() refuses every movie, so a subclass that records must override it.
 */
#include "platform/media/CameraPipeline.h"

namespace plat {

namespace {
constinit ServiceSlot<CameraPipeline::Factory> g_factory("CameraPipeline", ServiceThreads::Main,
                                                         service_order::kMedia + 30);
}

ServiceSlot<CameraPipeline::Factory>& CameraPipeline::service() { return g_factory; }

std::unique_ptr<CameraPipeline> CameraPipeline::create()
{
    auto factory = g_factory.get();
    return factory ? factory() : nullptr;
}

ErrorOr<void> CameraPipeline::startRecording(const std::string&, double, RecordingDone)
{
    return Error::fromCode(CameraError::Recording, "this camera records no movies");
}

}  // namespace plat
