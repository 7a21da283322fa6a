#pragma once
// The cameras and microphones the host may capture from, and the test sources that stand
// in for them.
//
// A test source is a GStreamer bin description ("videotestsrc is-live=true pattern=smpte",
// "audiotestsrc is-live=true wave=sine") configured by the run: the desktop reads
// HOLLIN_TEST_VIDEO_SOURCE and HOLLIN_TEST_AUDIO_SOURCE with its backend
// (readTestSourcesFromEnvironment), tests set them directly. A configured test source
// counts as a device of its kind and is used in place of every real one.
//
// Real devices come from the installed Backend (the GStreamer device monitor, which the
// plugins that capture install on the desktop, see MediaBackend.h); without one the model
// answers what a test set with setAvailableForTesting() (nothing by default). The same
// holds for the elements a recording needs (canRecordMovies, canRecordAudio).
//
// Process-wide; main thread. reset() forgets the backend, the sources and the test answers.
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Service.h"

namespace plat {

enum class MediaKind { Video, Audio };

class MediaDevices {
public:
    class Backend {
    public:
        virtual ~Backend() = default;
        // A device of the kind is there (a "Video/Source" or "Audio/Source").
        virtual bool hasDevice(MediaKind kind) = 0;
        // The elements named are all installed.
        virtual bool hasElements(std::initializer_list<const char*> factories) = 0;
        // Runs a probe (the two questions above) where it keeps the main thread free; this
        // default runs it at once.
        virtual void runProbe(std::function<void()> probe) { probe(); }
    };

    struct CameraAvailability {
        bool camera = false;  // isAvailable(MediaKind::Video)
        bool movies = false;  // canRecordMovies()
    };

    static MediaDevices& shared();

    void setBackend(std::shared_ptr<Backend> backend);
    // Makes `backend` the backend until the undo runs, which puts back the backend and the
    // test sources there were before (the sources a run reads with its backend). A second
    // install stacks on the first.
    [[nodiscard]] ServiceUndo installBackend(std::shared_ptr<Backend> backend);
    const std::shared_ptr<Backend>& backend() const { return m_backend; }

    // The test source of a kind ("" when none).
    void setTestSource(MediaKind kind, std::string description);
    const std::string& testSource(MediaKind kind) const;
    // Reads HOLLIN_TEST_VIDEO_SOURCE and HOLLIN_TEST_AUDIO_SOURCE (unset or empty: none).
    void readTestSourcesFromEnvironment();

    // A camera (Video) or a microphone (Audio) is there: a test source, else the backend's
    // device, else the test's answer.
    bool isAvailable(MediaKind kind);
    // Movies can be recorded (the QuickTime chain is installed) / audio can be recorded as
    // WAV (wavenc is installed).
    bool canRecordMovies();
    bool canRecordAudio();
    // The camera's two answers, probed by the backend's runProbe() (the device monitor
    // takes up to a second or more) and handed to `done` on the main queue; without a
    // backend `done` runs at once with the test's answers.
    void probeCamera(std::function<void(const CameraAvailability&)> done);

    // Answers without a backend (tests of the model).
    void setAvailableForTesting(MediaKind kind, bool available);
    void setCanRecordForTesting(bool movies, bool audio);

    void reset();

private:
    std::shared_ptr<Backend> m_backend;
    std::string m_testSources[2];
    bool m_testAvailable[2] = {false, false};
    bool m_testCanRecordMovies = false;
    bool m_testCanRecordAudio = false;
};

}  // namespace plat
