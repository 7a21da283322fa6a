/*
 * Passes inspect() to whatever backend the process-wide slot holds; when the slot is empty, it
 * returns an Unreadable error naming the path instead of making a call.
 */
#include "platform/media/MediaInspector.h"

namespace plat {

namespace {
constinit ServiceSlot<MediaInspector::Backend> g_backend("MediaInspector", ServiceThreads::AnyLocked,
                                                         service_order::kMedia + 40);
}

ServiceSlot<MediaInspector::Backend>& MediaInspector::service() { return g_backend; }

ErrorOr<MediaFormat> MediaInspector::inspect(const std::string& path)
{
    auto backend = g_backend.get();
    if (!backend)
        return Error::fromCode(MediaInspectorError::Unreadable, "cannot read the format of " + path + ": no media layer");
    return backend(path);
}

}  // namespace plat
