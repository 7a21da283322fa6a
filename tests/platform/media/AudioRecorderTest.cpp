// The audio recorder's model on the fake clock and the audio session: a timed recording
// ends by itself at its duration, a stopped one on the next pass; the file is made at
// creation; the session activates only with a microphone and answers the permission on
// the main queue.
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "platform/foundation/MainQueue.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/AudioSession.h"
#include "platform/media/CaptureAuthorization.h"
#include "platform/media/MediaDevices.h"
#include "tests/support/PlatformFixture.h"

namespace {

// Records the delegate's calls: finished stays empty until the recorder reports an end, then holds
// its success flag; error keeps the reason of the last encode error.
struct Ending : plat::AudioRecorderDelegate {
    std::optional<bool> finished;
    std::string error;
    void audioRecorderDidFinishRecording(plat::AudioRecorder&, bool successfully) override { finished = successfully; }
    void audioRecorderEncodeErrorDidOccur(plat::AudioRecorder&, const plat::Error& e) override { error = e.reason(); }
};

TEST(AudioRecorderModel, ATimedRecordingEndsAtItsDurationAndAStoppedOneOnTheNextPass)
{
    const std::string folder = hln::test::makeTempDir();
    // create makes the file at once, before any recording starts.
    auto made = plat::AudioRecorder::create(folder + "/audio_001.wav");
    ASSERT_FALSE(made.isError());
    auto recorder = *made;
    EXPECT_TRUE(std::filesystem::exists(folder + "/audio_001.wav"));
    auto ending = std::make_shared<Ending>();
    recorder->setDelegate(ending);

    // Time moves only when the test advances the clock, and running the main queue lets the
    // recorder act on it.
    ASSERT_FALSE(recorder->recordForDuration(5).isError());
    hln::test::fakeClock().advance(plat::Duration(2.5));
    plat::MainQueue::shared().runUntilIdle();
    // Halfway through, it is still recording and the current time equals the elapsed 2.5 s.
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_DOUBLE_EQ(recorder->currentTime(), 2.5);
    // Another 2.5 s reaches the 5 s duration, so the next pass ends it successfully and the time
    // stops at 5.
    hln::test::fakeClock().advance(plat::Duration(2.5));
    plat::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(ending->finished, std::optional<bool>(true));
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_DOUBLE_EQ(recorder->currentTime(), 5);

    // Clears the earlier report so the next ending is seen on its own.
    ending->finished.reset();
    ASSERT_FALSE(recorder->record().isError());
    hln::test::fakeClock().advance(plat::Duration(1.25));
    // Stopping at 1.25 s ends recording at once, but the delegate is told only when the main queue
    // runs.
    recorder->stop();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(ending->finished);  // told on the next pass
    plat::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(ending->finished, std::optional<bool>(true));
    EXPECT_DOUBLE_EQ(recorder->currentTime(), 1.25);

    // A missing parent folder makes creation fail with NotCreated; it does not create the folder.
    auto gone = plat::AudioRecorder::create(folder + "/gone/audio_001.wav");
    ASSERT_TRUE(gone.isError());
    EXPECT_TRUE(gone.error().is(plat::AudioRecorderError::NotCreated));
}

TEST(AudioSession, ActivatesOnlyWithAMicrophoneAndAnswersThePermissionOnTheMainQueue)
{
    auto& session = plat::AudioSession::shared();
    // With no audio device available yet, activation fails until one is marked available.
    EXPECT_TRUE(session.setActive(true).isError());  // no microphone
    plat::MediaDevices::shared().setAvailableForTesting(plat::MediaKind::Audio, true);
    EXPECT_FALSE(session.setActive(true).isError());
    EXPECT_TRUE(session.isActive());
    // A forced activation error makes the next activation fail, while deactivating still succeeds.
    session.setActivationErrorForTesting(true);
    EXPECT_TRUE(session.setActive(true).isError());
    EXPECT_FALSE(session.setActive(false).isError());

    // NotDetermined is answered as granted, like Authorized; only Denied answers false, and each
    // answer waits for the main queue.
    struct Case {
        const char* name;
        plat::CaptureAuthorization::Status status;
        bool granted;
    } cases[] = {
        {"authorized", plat::CaptureAuthorization::Authorized, true},
        {"not determined", plat::CaptureAuthorization::NotDetermined, true},
        {"denied", plat::CaptureAuthorization::Denied, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::CaptureAuthorization::setStatus(plat::CaptureAuthorization::MediaType::Audio, c.status);
        std::optional<bool> answer;
        session.requestRecordPermission([&](bool granted) { answer = granted; });
        EXPECT_FALSE(answer);
        plat::MainQueue::shared().runUntilIdle();
        EXPECT_EQ(answer, std::optional<bool>(c.granted));
    }

    // Holding keeps a request unanswered through a queue run until answerPendingPermission
    // supplies the value, which the next run delivers.
    session.setHoldsPermissionForTesting(true);
    std::optional<bool> held;
    session.requestRecordPermission([&](bool granted) { held = granted; });
    plat::MainQueue::shared().runUntilIdle();
    EXPECT_FALSE(held);
    EXPECT_TRUE(session.hasPendingPermission());
    session.answerPendingPermission(false);
    plat::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(held, std::optional<bool>(false));
}

}  // namespace
