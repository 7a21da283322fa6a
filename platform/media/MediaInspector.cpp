#include "platform/media/MediaInspector.h"

#include <utility>

#include "platform/foundation/Service.h"

namespace plat {

namespace {

MediaInspector::Backend& installedBackend()
{
    static MediaInspector::Backend backend;
    return backend;
}

}  // namespace

void MediaInspector::setBackend(Backend backend)
{
    installedBackend() = std::move(backend);
}

namespace {
[[maybe_unused]] const bool g_resetEnrolled =
    enrolServiceReset(service_order::kMedia + 40, "MediaInspector", [] { installedBackend() = nullptr; });
}

ErrorOr<MediaFormat> MediaInspector::inspect(const std::string& path)
{
    if (!installedBackend())
        return Error::fromCode(MediaInspectorError::Unreadable, "cannot read the format of " + path + ": no media layer");
    return installedBackend()(path);
}

}  // namespace plat
