/*
 * Creates audio recorders. create() makes the target file immediately, then passes its path to the
 * factory installed in the service slot, or falls back to the clock-driven model when no factory
 * is installed. The model keeps a recording flag, a limit, a start time, the recorded seconds and
 * a main-queue timer id. start() fills them in; end() freezes the elapsed time and posts the
 * delegate notification; the timer ends a timed recording by itself. Notifications go through the
 * base's tellFinished/tellEncodeError, which drop them once the delegate is gone.
 */
#include "platform/media/AudioRecorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "platform/foundation/MainQueue.h"

namespace plat {

namespace {
// Main-thread slot for the recorder factory; while it stays empty, create() falls back to the
// model.
constinit ServiceSlot<AudioRecorder::Factory> g_factory("AudioRecorder", ServiceThreads::Main,
                                                        service_order::kMedia + 70);
}

ServiceSlot<AudioRecorder::Factory>& AudioRecorder::service() { return g_factory; }

ErrorOr<std::shared_ptr<AudioRecorder>> AudioRecorder::create(const std::string& path)
{
    assertMainThread("AudioRecorder::create");
    // The file is made now, whoever records into it: a folder that cannot take it is told
    // at once.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // O_TRUNC empties an existing file, and mode 0600 applies only when the file is new; a failure
    // keeps errno's reason under NotCreated. The descriptor is closed at once because the recorder
    // receives only the path.
    if (fd < 0)
        return Error::fromCode(AudioRecorderError::NotCreated,
                               Error::fromErrno("cannot create the recording " + path).reason());
    ::close(fd);
    // The factory's result, including its error, is returned as it is.
    if (auto factory = g_factory.get())
        return factory(path);
    return std::shared_ptr<AudioRecorder>(std::make_shared<AudioRecorderModel>(path));
}

void AudioRecorder::tellFinished(bool successfully)
{
    // The delegate is held weakly; once it has been released, the notification is dropped without
    // a trace.
    if (auto delegate = m_delegate.lock())
        delegate->audioRecorderDidFinishRecording(*this, successfully);
}

void AudioRecorder::tellEncodeError(const Error& error)
{
    if (auto delegate = m_delegate.lock())
        delegate->audioRecorderEncodeErrorDidOccur(*this, error);
}

// --- the model ---

AudioRecorderModel::~AudioRecorderModel()
{
    // Cancels a pending duration timer so that it never fires after the model is gone.
    if (m_timer)
        MainQueue::shared().cancel(m_timer);
}

ErrorOr<void> AudioRecorderModel::start(double seconds)
{
    assertMainThread("AudioRecorder::record");
    // A second start while recording succeeds without resetting the time, the limit or the timer.
    if (m_recording)
        return {};
    m_recording = true;
    // Zero or negative means no limit, so recordForDuration(-3) behaves like record().
    m_duration = seconds > 0 ? seconds : 0;
    m_started = clock().now();
    m_recorded = 0;
    if (m_duration > 0) {
        // shared_from_this needs the model to be owned by a shared_ptr, as create() arranges; the
        // weak capture keeps the timer from extending the model's life.
        std::weak_ptr<AudioRecorderModel> weak = shared_from_this();
        m_timer = MainQueue::shared().postAfter(Duration(m_duration), [weak] {
            if (auto self = weak.lock()) {
                // The id is cleared so that neither end() nor the destructor cancels a timer that
                // already fired. The recorded time is set to exactly the duration, not read from
                // the clock, so a 2 s recording reports 2.0.
                self->m_timer = 0;
                self->m_recording = false;
                self->m_recorded = self->m_duration;
                self->tellFinished(true);
            }
        });
    }
    return {};
}

double AudioRecorderModel::currentTime() const
{
    if (!m_recording)
        return m_recorded;
    // Seconds since start on the current clock: started at 10 s and read at 12.5 s, this gives
    // 2.5.
    return std::chrono::duration<double>(clock().now() - m_started).count();
}

void AudioRecorderModel::end(std::function<void(AudioRecorderModel&)> tell)
{
    if (!m_recording)
        return;
    // Must run before m_recording is cleared; otherwise currentTime() would return the stale
    // m_recorded.
    m_recorded = currentTime();
    m_recording = false;
    // std::exchange zeroes the id as it cancels, so the destructor does not cancel it again.
    if (m_timer)
        MainQueue::shared().cancel(std::exchange(m_timer, 0));
    std::weak_ptr<AudioRecorderModel> weak = shared_from_this();
    // The delegate hears on a later main-queue pass, after stop() has returned; the weak capture
    // drops the notice if the model is destroyed first.
    MainQueue::shared().post([weak, tell = std::move(tell)] {
        if (auto self = weak.lock())
            tell(*self);
    });
}

void AudioRecorderModel::stop()
{
    end([](AudioRecorderModel& self) { self.tellFinished(true); });
}

void AudioRecorderModel::finishUnsuccessfullyForTesting()
{
    end([](AudioRecorderModel& self) { self.tellFinished(false); });
}

void AudioRecorderModel::failForTesting(const std::string& reason)
{
    // The reason is copied into the task, and the Encoding error is built only when the task runs.
    end([reason](AudioRecorderModel& self) {
        self.tellEncodeError(Error::fromCode(AudioRecorderError::Encoding, reason));
    });
}

}  // namespace plat
