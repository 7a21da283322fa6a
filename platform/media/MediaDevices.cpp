/*
 * Gives a process-wide answer to whether a camera, a microphone, and the encoders for movies or
 * audio are present. Each query goes to the installed backend; without one it falls back to flags
 * set for testing, and a configured test source counts as a device either way. A service-reset
 * hook clears everything back to no backend and no test state.
 */
#include "platform/media/MediaDevices.h"

#include <cstdlib>
#include <utility>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Service.h"

namespace plat {

namespace {

int index(MediaKind kind)
{
    // Video uses slot 0 and any other kind uses slot 1 of the two-slot arrays.
    return kind == MediaKind::Video ? 0 : 1;
}

}  // namespace

// Enrolled during static initialisation so that a services reset also clears this singleton.
[[maybe_unused]] const bool g_resetEnrolled =
    enrolServiceReset(service_order::kMedia + 20, "MediaDevices", [] { MediaDevices::shared().reset(); });

MediaDevices& MediaDevices::shared()
{
    static MediaDevices devices;
    return devices;
}

void MediaDevices::setBackend(std::shared_ptr<Backend> backend)
{
    m_backend = std::move(backend);
}

ServiceUndo MediaDevices::installBackend(std::shared_ptr<Backend> backend)
{
    assertMainThread("MediaDevices::installBackend");
    auto previous = std::exchange(m_backend, std::move(backend));
    // The undo restores the previous backend and the test sources as they were at install, so any
    // sources read after the install are dropped again.
    return ServiceUndo([this, previous = std::move(previous), video = m_testSources[index(MediaKind::Video)],
                        audio = m_testSources[index(MediaKind::Audio)]]() mutable {
        m_backend = std::move(previous);
        setTestSource(MediaKind::Video, std::move(video));
        setTestSource(MediaKind::Audio, std::move(audio));
    });
}

void MediaDevices::setTestSource(MediaKind kind, std::string description)
{
    m_testSources[index(kind)] = std::move(description);
}

const std::string& MediaDevices::testSource(MediaKind kind) const
{
    return m_testSources[index(kind)];
}

void MediaDevices::readTestSourcesFromEnvironment()
{
    const char* video = std::getenv("HOLLIN_TEST_VIDEO_SOURCE");
    const char* audio = std::getenv("HOLLIN_TEST_AUDIO_SOURCE");
    setTestSource(MediaKind::Video, video ? video : "");
    setTestSource(MediaKind::Audio, audio ? audio : "");
}

bool MediaDevices::isAvailable(MediaKind kind)
{
    assertMainThread("MediaDevices::isAvailable");
    // A test source makes the kind available, whatever the backend says.
    if (!testSource(kind).empty())
        return true;
    if (m_backend)
        return m_backend->hasDevice(kind);
    return m_testAvailable[index(kind)];
}

namespace {

bool backendCanRecordMovies(MediaDevices::Backend& backend)
{
    // Movies need the qtmux muxer plus either of the two encoders.
    return backend.hasElements({"qtmux"}) && (backend.hasElements({"x264enc"}) || backend.hasElements({"jpegenc"}));
}

}  // namespace

bool MediaDevices::canRecordMovies()
{
    if (m_backend)
        return backendCanRecordMovies(*m_backend);
    return m_testCanRecordMovies;
}

void MediaDevices::probeCamera(std::function<void(const CameraAvailability&)> done)
{
    assertMainThread("MediaDevices::probeCamera");
    // A copy of the pointer keeps the backend alive on the worker, even if another backend is
    // installed meanwhile.
    auto backend = m_backend;
    if (!backend) {
        done({isAvailable(MediaKind::Video), canRecordMovies()});
        return;
    }
    // The test source is read here on the main thread; the probe only receives the result.
    const bool testSource = !this->testSource(MediaKind::Video).empty();
    backend->runProbe([backend, testSource, done = std::move(done)]() mutable {
        const CameraAvailability found {testSource || backend->hasDevice(MediaKind::Video),
                                        backendCanRecordMovies(*backend)};
        // The answer is posted back so that `done` runs on the main queue.
        mainQueue().post([found, done = std::move(done)] { done(found); });
    });
}

bool MediaDevices::canRecordAudio()
{
    // All three elements must exist.
    if (m_backend)
        return m_backend->hasElements({"wavenc", "audioconvert", "audioresample"});
    return m_testCanRecordAudio;
}

void MediaDevices::setAvailableForTesting(MediaKind kind, bool available)
{
    m_testAvailable[index(kind)] = available;
}

void MediaDevices::setCanRecordForTesting(bool movies, bool audio)
{
    m_testCanRecordMovies = movies;
    m_testCanRecordAudio = audio;
}

// Clears the backend, the test sources and every testing flag.
void MediaDevices::reset()
{
    m_backend.reset();
    for (auto& source : m_testSources)
        source.clear();
    m_testAvailable[0] = m_testAvailable[1] = false;
    m_testCanRecordMovies = m_testCanRecordAudio = false;
}

}  // namespace plat
