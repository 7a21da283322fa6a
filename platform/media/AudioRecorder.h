#pragma once
// Records sound into a WAV file: RIFF/WAVE, 16-bit signed little-endian PCM, 44.1 kHz,
// mono. The sound comes from the configured test source, else the first microphone the
// device monitor lists (MediaDevices).
//
// create() creates the file at once (a folder that cannot take it is an error then, never
// a silent recording into nothing), then makes a recorder for it through the installed
// factory (the GStreamer recorder, which the capture plugin installs on the desktop, see
// MediaBackend.h); without one it makes the model (AudioRecorderModel), which tests drive on
// the fake clock.
//
// A recording runs until stop(), or, started with recordForDuration(), until exactly that
// many seconds of sound are in the file. The end is told to the delegate on the main
// thread: finished (successfully when sound was written), or an encoding error (the
// recording stopped). Recording again overwrites the file.
//
// Ownership: the caller holds the recorder; the delegate is a weak link. Destroying a
// recorder stops it without telling the delegate. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/ServiceSlot.h"

namespace plat {

class AudioRecorder;

enum class AudioRecorderError {
    NotCreated = 1,  // the file cannot be created
    NotStarted,  // the recording did not start (no source, a pipeline refused)
    Encoding,  // the running recording failed
};
constexpr const char* errorDomain(AudioRecorderError)
{
    return "audio-recorder";
}

class AudioRecorderDelegate {
public:
    virtual ~AudioRecorderDelegate() = default;
    virtual void audioRecorderDidFinishRecording(AudioRecorder& recorder, bool successfully) = 0;
    virtual void audioRecorderEncodeErrorDidOccur(AudioRecorder& recorder, const Error& error) = 0;
};

class AudioRecorder {
public:
    // Makes the recorder for a file create() made.
    using Factory = std::function<ErrorOr<std::shared_ptr<AudioRecorder>>(const std::string& path)>;
    // The installed factory (main thread); setFactory() replaces it for good.
    static ServiceSlot<Factory>& service();
    static void setFactory(Factory factory) { service().replace(std::move(factory)); }
    // A recorder for `path` (created empty now), or why there is none.
    static ErrorOr<std::shared_ptr<AudioRecorder>> create(const std::string& path);

    virtual ~AudioRecorder() = default;

    const std::string& path() const { return m_path; }
    void setDelegate(std::weak_ptr<AudioRecorderDelegate> delegate) { m_delegate = std::move(delegate); }

    // Starts a recording (while one runs: nothing). An error leaves the recorder idle.
    virtual ErrorOr<void> record() = 0;
    // Starts a recording that ends by itself after `seconds` of sound.
    virtual ErrorOr<void> recordForDuration(double seconds) = 0;
    // Ends the recording; the delegate hears the finish afterwards. Idle: nothing.
    virtual void stop() = 0;
    virtual bool isRecording() const = 0;
    // Seconds of sound recorded so far (the last recording's length once it ended).
    virtual double currentTime() const = 0;

protected:
    explicit AudioRecorder(std::string path) : m_path(std::move(path)) {}
    void tellFinished(bool successfully);
    void tellEncodeError(const Error& error);

private:
    std::string m_path;
    std::weak_ptr<AudioRecorderDelegate> m_delegate;
};

// The model: time passes on the current clock; a timed recording ends by itself at its
// duration (a main-queue timer), a stopped one finishes on the next pass. Tests end a
// recording as a failure would.
class AudioRecorderModel final : public AudioRecorder, public std::enable_shared_from_this<AudioRecorderModel> {
public:
    explicit AudioRecorderModel(std::string path) : AudioRecorder(std::move(path)) {}
    ~AudioRecorderModel() override;

    ErrorOr<void> record() override { return start(0); }
    ErrorOr<void> recordForDuration(double seconds) override { return start(seconds); }
    void stop() override;
    bool isRecording() const override { return m_recording; }
    double currentTime() const override;

    // The limit of the running recording (0: none).
    double duration() const { return m_duration; }
    // The recording ends unsuccessfully / with an encoding error (told on the next pass).
    void finishUnsuccessfullyForTesting();
    void failForTesting(const std::string& reason);

private:
    ErrorOr<void> start(double seconds);
    // Ends the recording and tells the delegate on the next pass.
    void end(std::function<void(AudioRecorderModel&)> tell);

    bool m_recording = false;
    double m_duration = 0;
    TimePoint m_started;
    double m_recorded = 0;
    std::uint64_t m_timer = 0;
};

}  // namespace plat
