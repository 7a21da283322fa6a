// The model's devices: a configured test source counts as a device of its kind, read from
// the run's environment; without a backend the test's answers hold.
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "platform/foundation/MainQueue.h"
#include "platform/media/MediaDevices.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

using plat::MediaDevices;
using plat::MediaKind;

// MediaDevices::shared() is one instance for the whole process, so the test expects the reset
// state on entry and resets again before it ends.
TEST(MediaDevices, TestSourcesFromTheEnvironmentStandInForDevices)
{
    auto& devices = MediaDevices::shared();
    EXPECT_FALSE(devices.isAvailable(MediaKind::Video));
    EXPECT_FALSE(devices.isAvailable(MediaKind::Audio));

    hln::test::ScopedEnvironment environment;
    environment.set("HOLLIN_TEST_VIDEO_SOURCE", "videotestsrc is-live=true pattern=smpte");
    environment.set("HOLLIN_TEST_AUDIO_SOURCE", "");
    // Test sources are taken from the environment by this call; an empty value leaves that kind
    // without a source.
    devices.readTestSourcesFromEnvironment();
    EXPECT_EQ(devices.testSource(MediaKind::Video), "videotestsrc is-live=true pattern=smpte");
    EXPECT_EQ(devices.testSource(MediaKind::Audio), "");  // empty: none
    // A video test source alone makes video count as available.
    EXPECT_TRUE(devices.isAvailable(MediaKind::Video));
    EXPECT_FALSE(devices.isAvailable(MediaKind::Audio));

    // Test answers set availability and the movie and audio recording answers directly.
    devices.setAvailableForTesting(MediaKind::Audio, true);
    devices.setCanRecordForTesting(/*movies=*/false, /*audio=*/true);
    EXPECT_TRUE(devices.isAvailable(MediaKind::Audio));
    EXPECT_FALSE(devices.canRecordMovies());
    EXPECT_TRUE(devices.canRecordAudio());

    // reset clears the test sources and the test answers alike, so video, available only through
    // its source, is off again.
    devices.reset();
    EXPECT_FALSE(devices.isAvailable(MediaKind::Video));
    EXPECT_FALSE(devices.isAvailable(MediaKind::Audio));
    EXPECT_FALSE(devices.canRecordAudio());
}

// A backend that keeps its probe until the test runs it on a thread of its own.
class DeferredBackend final : public MediaDevices::Backend {
public:
    // Counts each question and notes whether any came on the thread that built the backend; only
    // video is reported present, and only while camera is set.
    bool hasDevice(MediaKind kind) override
    {
        ++deviceQuestions;
        onMainThread = onMainThread || std::this_thread::get_id() == mainThread;
        return kind == MediaKind::Video && camera;
    }
    // Answers movies for any request that includes qtmux, and true for every other set of
    // elements.
    bool hasElements(std::initializer_list<const char*> factories) override
    {
        for (const char* name : factories) {
            if (std::string(name) == "qtmux")
                return movies;
        }
        return true;
    }
    // Keeps the probe instead of running it, so the test decides when, and on which thread, it
    // runs.
    void runProbe(std::function<void()> probe) override { kept = std::move(probe); }

    void runKeptProbe()
    {
        // std::exchange empties kept first, so a probe runs at most once; join waits for it to
        // finish before the test goes on.
        std::thread(std::exchange(kept, nullptr)).join();
    }

    // Captured at construction on the test's thread, which the test treats as the main thread.
    const std::thread::id mainThread = std::this_thread::get_id();
    bool camera = false;
    bool movies = false;
    int deviceQuestions = 0;
    bool onMainThread = false;
    std::function<void()> kept;
};

TEST(MediaDevices, TheCameraIsProbedWhereTheBackendSaysAndAnsweredOnTheMainQueue)
{
    auto& devices = MediaDevices::shared();
    std::optional<MediaDevices::CameraAvailability> answer;
    auto keep = [&](const MediaDevices::CameraAvailability& found) { answer = found; };

    // No backend: the test's answers, at once.
    devices.setAvailableForTesting(MediaKind::Video, true);
    devices.setCanRecordForTesting(/*movies=*/true, /*audio=*/false);
    devices.probeCamera(keep);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->camera);
    EXPECT_TRUE(answer->movies);

    struct Case {
        bool camera;
        bool movies;
        const char* testSource;
        bool expectCamera;
        int expectQuestions;
    };
    // A video test source makes the camera present without asking the backend, so hasDevice is
    // never called; movies still come from the backend.
    const Case cases[] = {
        {false, false, "", false, 1},
        {true, true, "", true, 1},
        {false, true, "videotestsrc", true, 0},  // a test source is a camera without asking
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.testSource);
        // Each case starts from reset and installs a fresh backend, so counts and kept probes
        // never carry over between cases.
        devices.reset();
        auto backend = std::make_shared<DeferredBackend>();
        backend->camera = c.camera;
        backend->movies = c.movies;
        devices.setBackend(backend);
        devices.setTestSource(MediaKind::Video, c.testSource);
        answer.reset();
        devices.probeCamera(keep);
        plat::mainQueue().runUntilIdle();
        EXPECT_FALSE(answer);  // nothing until the probe has run
        ASSERT_TRUE(backend->kept);
        backend->runKeptProbe();
        EXPECT_FALSE(answer);  // the answer waits for the main queue
        plat::mainQueue().runUntilIdle();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->camera, c.expectCamera);
        EXPECT_EQ(answer->movies, c.movies);
        EXPECT_EQ(backend->deviceQuestions, c.expectQuestions);
        // The probe ran only on the backend's own thread, never on the main thread.
        EXPECT_FALSE(backend->onMainThread);
    }
    // Leaves the shared instance reset for later tests.
    devices.reset();
}

}  // namespace
