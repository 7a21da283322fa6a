// The image picker's video capture mode: Record and Stop, the elapsed time, the movie
// recorded into tmp.
#include "platform/screens/ImagePickerController.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/foundation/AppDirs.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/media/CameraPipeline.h"
#include "platform/screens/ImagePickerSteps.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace plat {

using namespace imagepicker;

// Resets the UI after a recording. Clearing m_recordingStart stops showElapsed, and makes the next
// toggle start rather than stop.
void ImagePickerController::endRecording()
{
    if (m_elapsedTimer)
        mainQueue().cancel(std::exchange(m_elapsedTimer, 0));
    m_recordingStart.reset();
    if (auto record = m_record.lock()) {
        record->setTitle("Record");
        record->setEnabled(true);
    }
    if (auto elapsed = m_elapsed.lock())
        elapsed->setHidden(true);
}

std::string ImagePickerController::formatElapsed(double seconds)
{
    // Whole seconds only; zero or negative gives "0:00". For example, 125.7 gives "2:05", and
    // minutes are not capped (3700 gives "61:40").
    const long whole = seconds > 0 ? static_cast<long>(seconds) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

void ImagePickerController::toggleRecording()
{
    auto record = m_record.lock();
    if (m_hasOutcome || !m_camera || !record)
        return;
    if (m_recordingStart) {
        // The movie's end runs through the encoders and the file: the button waits for it.
        record->setEnabled(false);
        log("ImagePicker: stopping the movie");
        m_camera->stopRecording();
        return;
    }
    auto dirs = AppDirs::current();
    if (!dirs) {
        showMessage("The movie cannot be recorded: there is no folder for it");
        return;
    }
    std::weak_ptr<ImagePickerController> weakSelf = weakOf(this);
    // The finished path or error comes back through this callback, which is posted to the main
    // queue for movieRecorded.
    auto started = m_camera->startRecording(dirs->temporaryDirectory(), m_videoMaximumDuration,
                                            [weakSelf](ErrorOr<std::string> path) {
                                                // Heard after the pipeline's own work is done.
                                                mainQueue().post([weakSelf, path = std::move(path)]() mutable {
                                                    if (auto self = weakSelf.lock())
                                                        self->movieRecorded(std::move(path));
                                                });
                                            });
    if (started.isError()) {
        log("ImagePicker: " + started.error().reason());
        showMessage(started.error().reason());
        return;
    }
    // Clears any earlier message.
    showMessage({});
    log("ImagePicker: recording a movie");
    m_recordingStart = clock().now();
    // Reset so each whole second is logged once per recording.
    m_elapsedLogged = 0;
    record->setTitle("Stop");
    if (auto elapsed = m_elapsed.lock())
        elapsed->setHidden(false);
    showElapsed();
    // Ticks every half second, so the label lags by at most 0.5 s.
    m_elapsedTimer = mainQueue().scheduleRepeating(std::chrono::milliseconds(500), [weakSelf] {
        if (auto self = weakSelf.lock())
            self->showElapsed();
    });
}

void ImagePickerController::showElapsed()
{
    if (!m_recordingStart)
        return;
    const double seconds = Duration(clock().now() - *m_recordingStart).count();
    if (auto elapsed = m_elapsed.lock())
        elapsed->setText(formatElapsed(seconds));
    // Logs only when a new whole second has passed.
    if (static_cast<long>(seconds) > m_elapsedLogged) {
        m_elapsedLogged = static_cast<long>(seconds);
        log("ImagePicker: the movie has run " + std::to_string(m_elapsedLogged) + " s");
    }
}

void ImagePickerController::movieRecorded(ErrorOr<std::string> path)
{
    // Ignored unless a recording is running and no outcome exists.
    if (!m_recordingStart || m_hasOutcome)
        return;
    // The recording UI is reset whether the movie succeeded or failed.
    endRecording();
    if (path.isError()) {
        log("ImagePicker: " + path.error().reason());
        showMessage(path.error().reason());
        return;
    }
    ImagePickerInfo info;
    info.mediaType = offersMovies() ? kMediaTypeMovie : kMediaTypeVideo;
    info.mediaURL = std::move(path).value();
    finishPicking(std::move(info));
}

}  // namespace plat
