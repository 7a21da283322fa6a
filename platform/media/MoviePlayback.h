#pragma once
// The decoding road behind a movie player: one playback of one URL, its video into a
// MediaView. The installed factory makes each player's playback (the GStreamer one, which
// the streaming media plugin installs on the desktop, see MediaBackend.h: playbin, video
// into the MediaView, audio to the desktop's sink); without one a player is the model and
// nothing plays. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/foundation/ServiceSlot.h"
#include "platform/ui/Size.h"

namespace plat {

class MediaView;

// Events arrive on the main thread through the callbacks given to start(), never inside
// start() itself.
class MoviePlayback {
public:
    struct Events {
        std::function<void()> ended;
        std::function<void(const std::string& error)> failed;
    };
    using Factory = std::function<std::unique_ptr<MoviePlayback>()>;

    // The backend every new player uses (none: the model); setFactory() replaces it for good.
    static ServiceSlot<Factory>& service();
    static void setFactory(Factory factory) { service().replace(std::move(factory)); }
    // A playback from the installed factory; null without one.
    static std::unique_ptr<MoviePlayback> make();

    virtual ~MoviePlayback() = default;
    // Starts playing `url` with its video (if any) into `video`, frames scaled to
    // `pixelSize`. A failure to start is reported through events.failed too.
    virtual void start(const std::string& url, std::weak_ptr<MediaView> video, Size pixelSize, Events events) = 0;
    virtual void setPaused(bool paused) = 0;
    virtual void seek(double seconds) = 0;
    // Seconds; none while unknown.
    virtual std::optional<double> position() const = 0;
    virtual std::optional<double> duration() const = 0;
    // Stops for good (idempotent); no event follows.
    virtual void stop() = 0;
};

}  // namespace plat
