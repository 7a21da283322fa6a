#pragma once
// Reads the format of a video or audio file: its duration, the first video stream's size
// and the first audio stream's bit rate. The GStreamer backend (GstDiscoverer, which the
// capture plugin installs on the desktop, see MediaBackend.h) does the reading; without a
// backend every file is unreadable. inspect() blocks (up to a few seconds for a broken file): call it off the
// main thread. Any thread.
#include <functional>
#include <string>
#include <utility>

#include "platform/foundation/Error.h"
#include "platform/foundation/ServiceSlot.h"

namespace plat {

struct MediaFormat {
    double duration = 0;  // seconds
    bool hasVideo = false;
    int width = 0;  // of the first video stream
    int height = 0;
    bool hasAudio = false;
    unsigned bitrate = 0;  // of the first audio stream (bits per second; 0: unknown)
};

enum class MediaInspectorError {
    Unreadable = 1,  // not found, not media, or no backend
};
constexpr const char* errorDomain(MediaInspectorError)
{
    return "media-inspector";
}

class MediaInspector {
public:
    using Backend = std::function<ErrorOr<MediaFormat>(const std::string& path)>;
    // The installed backend (any thread; an inspection in progress keeps the one it began
    // with); setBackend() replaces it for good.
    static ServiceSlot<Backend>& service();
    static void setBackend(Backend backend) { service().replace(std::move(backend)); }

    static ErrorOr<MediaFormat> inspect(const std::string& path);
};

}  // namespace plat
