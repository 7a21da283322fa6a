#pragma once
// A camera's pipeline: its live picture into a MediaView, a still picture on the shutter
// and (where the elements exist) a movie. The source is the test video source when one is
// configured, otherwise the first camera the device monitor lists (MediaDevices).
//
// create() makes one through the installed factory (the GStreamer backend's, which the
// camera and capture plugins install on the desktop, see MediaBackend.h); without one it
// answers null, as on a machine without a media layer. Tests of the model set a factory of
// their own.
//
// Ownership: the caller owns the pipeline; destroying it stops it. Main thread: frames
// and errors arrive through plat::MainQueue, never on the streaming threads.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/ServiceSlot.h"
#include "platform/ui/Size.h"

namespace plat {

class MediaView;

// A still picture from the camera, the right way up: rows of RGBA pixels (straight alpha,
// 255), packed (stride width × 4).
struct CapturedPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

enum class CameraError {
    NoCamera = 1,  // no test source and no camera listed
    NotStarted,  // the pipeline failed to start (the reason says why)
    NoPicture,  // the shutter found no picture yet
    Stream,  // the running pipeline reported an error
    Recording,  // a movie could not be recorded (the reason says why)
};
constexpr const char* errorDomain(CameraError)
{
    return "camera";
}

class CameraPipeline {
public:
    using Factory = std::function<std::unique_ptr<CameraPipeline>()>;
    // The installed factory (main thread); setFactory() replaces it for good.
    static ServiceSlot<Factory>& service();
    static void setFactory(Factory factory) { service().replace(std::move(factory)); }
    // A new pipeline, or null when no factory is installed.
    static std::unique_ptr<CameraPipeline> create();

    virtual ~CameraPipeline() = default;

    // Starts the live picture into `view` (kept weakly), frames scaled to `pixelSize`
    // (kept in proportion, bordered). A second start restarts.
    virtual ErrorOr<void> start(std::weak_ptr<MediaView> view, Size pixelSize) = 0;
    // Stops the picture; idempotent. The view keeps its last frame.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // The latest full-size picture, or CameraError::NoPicture before the first frame.
    virtual ErrorOr<CapturedPicture> takePicture() = 0;

    // --- movies ---
    // Records the live picture into a QuickTime movie, with the sound of the microphone
    // (or the test audio source) when there is one, else picture only: H.264 and AAC, or
    // Motion JPEG and raw sound where those encoders are missing. The pipeline is built
    // again for it (the view keeps its last frame meanwhile), and the picture keeps
    // showing while it records. The movie starts with its first picture and ends at
    // stopRecording() or, with `maximumSeconds` > 0, by itself at that much running time;
    // the camera has stopped once it is finished. `done` hears on the main thread, once, the finished
    // movie's path (`folder`/video_NNN.mov, the first free number, never replacing a file)
    // or the error. stop() abandons a recording: its file is removed, `done` not called.
    // The camera must be running; a second recording while one runs is refused.
    using RecordingDone = std::function<void(ErrorOr<std::string> path)>;
    virtual ErrorOr<void> startRecording(const std::string& folder, double maximumSeconds, RecordingDone done);
    // Ends the movie: its last frames reach the file, which is then finished and named.
    virtual void stopRecording() {}
    virtual bool isRecording() const { return false; }

    // Called on the main thread when the running pipeline fails (it has stopped then).
    void setErrorHandler(std::function<void(const Error&)> handler) { m_errorHandler = std::move(handler); }

protected:
    void reportError(const Error& error)
    {
        if (m_errorHandler)
            m_errorHandler(error);
    }

private:
    std::function<void(const Error&)> m_errorHandler;
};

}  // namespace plat
