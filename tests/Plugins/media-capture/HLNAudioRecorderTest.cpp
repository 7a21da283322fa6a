// The audio recorder screen on the model recorder and the fake clock: the time label, every
// way the screen closes with its one answer, the file of a screen taken down without its
// close, the recorder that cannot be made, timed and hand-stopped recordings with their
// accessibility notifications, the busy guard (which the camera's permission alert leaves
// alone), the orientations and the taller microphone picture.
#include <filesystem>

#include <gtest/gtest.h>

#include "Plugins/file/HLNFile.h"
#include "Plugins/media-capture/HLNAudioRecorderViewController.h"
#include "Plugins/media-capture/HLNCapture.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/Log.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/AudioSession.h"
#include "platform/media/CaptureAuthorization.h"
#include "platform/media/MediaDevices.h"
#include "platform/screens/ImagePickerController.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScriptedAlertPresenter.h"
#include "tests/Plugins/media-capture/CaptureHostTest.h"
#include "tests/support/HostViewControllerFixture.h"
#include "tests/support/PlatformFixture.h"

namespace {

namespace fs = std::filesystem;
using plat::AccessibilityNotification;

// Capture host test with audio marked available. open() presents the recorder for a captureAudio
// call and returns its screen, modelOf() reaches the model recorder behind a screen, and advance()
// moves the main queue's fake clock.
class HLNAudioRecorderTest : public hln::test::CaptureHostTest {
protected:
    // Runs before each test, so every screen opened here finds an audio device available.
    void prepare() override
    {
        plat::MediaDevices::shared().setAvailableForTesting(plat::MediaKind::Audio, true);
        plat::MediaDevices::shared().setCanRecordForTesting(false, true);
    }

    // Presents the recorder for a captureAudio call; the screen, or null when none shows.
    std::shared_ptr<HLNAudioRecorderViewController> open(HLNValue options = nullptr,
                                                         const std::string& callbackId = "Capture1")
    {
        // The options go in as the single element of the argument array; by default they are null.
        fixture->call("Capture", "captureAudio", HLNValue::array({options}), callbackId);
        // The screen is only found as the top view controller of an audio navigation controller at
        // the top of the host. Any other top screen, or none, gives null.
        auto navigation = std::dynamic_pointer_cast<HLNAudioNavigationController>(topScreen());
        return navigation ? std::dynamic_pointer_cast<HLNAudioRecorderViewController>(navigation->topViewController())
                          : nullptr;
    }

    static std::shared_ptr<plat::AudioRecorderModel> modelOf(const HLNAudioRecorderViewController& screen)
    {
        // Null when the screen's recorder is not the model recorder.
        return std::dynamic_pointer_cast<plat::AudioRecorderModel>(screen.recorder());
    }

    // Moves the shared main queue's clock forward by the given seconds; the timer label and timed
    // stops below depend on this.
    static void advance(double seconds) { plat::MainQueue::shared().advance(plat::Duration(seconds)); }
};

HLNValue errorObject(int code)
{
    // Error answers compare equal to an object holding only the code.
    return {{"code", code}};
}

TEST(HLNAudioRecorderTime, FormatsMinutesAndSeconds)
{
    // Minutes are not padded and seconds are padded to two digits: 75 gives 1:15 and 9 gives 0:09.
    // Minutes never roll over into hours, so 3600 gives 60:00.
    const std::pair<int, const char*> cases[] = {
        {0, "0:00"}, {9, "0:09"}, {59, "0:59"}, {60, "1:00"}, {75, "1:15"}, {3600, "60:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(HLNAudioRecorderViewController::formatTime(seconds), text) << seconds;
}

TEST_F(HLNAudioRecorderTest, EveryWayTheScreenClosesAnswersOnce)
{
    // The six ways to the screen's close: Done before recording, a full record, stop and Done, a
    // recording the recorder ends unsuccessfully, a recorder failure, a refused microphone, and an
    // audio session that fails to start.
    enum class Road { DoneAtOnce, RecordStopDone, UnsuccessfulThenDone, EncodeError, PermissionRefused, SessionFails };
    struct Case {
        const char* name;
        Road road;
        int status;
        HLNValue message;  // null: one media record
        const char* logLine;
        bool keepsFile;  // the screen's file stays once a recording went into it
    } cases[] = {
        {"done before recording", Road::DoneAtOnce, 9, errorObject(3), "", false},
        {"record, stop, done", Road::RecordStopDone, 1, nullptr, "", true},
        {"unsuccessful finish", Road::UnsuccessfulThenDone, 6, errorObject(0), "", true},
        {"encoding error", Road::EncodeError, 6, errorObject(0), "error recording audio", true},
        {"microphone refused", Road::PermissionRefused, 9, errorObject(0),
         "Error creating audio session, microphone permission denied.", false},
        {"session fails", Road::SessionFails, 9, errorObject(0), "the audio session failed", false},
    };
    // The file every screen here is expected to take. It is removed at the end of each case, so
    // the next screen gets the same name again.
    const std::string file = dirs->temporaryDirectory() + "/audio_001.wav";
    int call = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The shared session is reset so that a held permission or an activation error from one
        // case does not carry into the next.
        plat::AudioSession::shared().resetForTesting();
        plat::LogCapture log;
        // A fresh callback id per case means messagesFor counts only this case's answers.
        const std::string callbackId = "Capture" + std::to_string(++call);
        auto screen = open(nullptr, callbackId);
        ASSERT_TRUE(screen);
        EXPECT_TRUE(plugin->inUse());
        ASSERT_TRUE(screen->recordButton()->isEnabled());
        ASSERT_TRUE(screen->doneButton()->isEnabled());
        auto recorder = modelOf(*screen);
        ASSERT_TRUE(recorder);
        // The screen's file already exists once the screen is open, before any recording.
        EXPECT_TRUE(fs::exists(file));
        switch (c.road) {
        case Road::DoneAtOnce:
            break;
        case Road::PermissionRefused:
            // With the permission held, the tap only asks for it; answering false then refuses the
            // microphone.
            plat::AudioSession::shared().setHoldsPermissionForTesting(true);
            screen->recordButton()->tap();
            plat::AudioSession::shared().answerPendingPermission(false);
            break;
        case Road::SessionFails:
            // Session activation is set to fail, so the record tap cannot start a recording.
            plat::AudioSession::shared().setActivationErrorForTesting(true);
            screen->recordButton()->tap();
            break;
        default:
            screen->recordButton()->tap();
            plat::MainQueue::shared().runUntilIdle();
            ASSERT_TRUE(recorder->isRecording());
            // While recording, Done is off, the button shows the stop image and the recording view
            // is visible.
            EXPECT_FALSE(screen->doneButton()->isEnabled());
            EXPECT_EQ(screen->recordButton()->image(plat::ControlState::Normal), screen->stopRecordImage());
            EXPECT_FALSE(screen->recordingView()->isHidden());
            // A recording of 1.5 seconds is then ended by a second tap, by an unsuccessful finish,
            // or by a recorder failure.
            advance(1.5);
            if (c.road == Road::RecordStopDone)
                screen->recordButton()->tap();
            else if (c.road == Road::UnsuccessfulThenDone)
                recorder->finishUnsuccessfullyForTesting();
            else
                recorder->failForTesting("the disk is full");
            break;
        }
        // Draining the queue lets the end of the recording, or the failure, reach the screen
        // before it is checked.
        plat::MainQueue::shared().runUntilIdle();
        // A screen still open after its road is back in its idle look and has sent no answer; the
        // answer only comes with Done.
        if (!screen->isClosed()) {
            EXPECT_EQ(screen->recordButton()->image(plat::ControlState::Normal), screen->recordImage());
            EXPECT_TRUE(screen->recordingView()->isHidden());
            EXPECT_TRUE(fixture->messagesFor(callbackId).empty());  // the answer waits for Done
            // tap() reports whether the tap took effect, so a disabled Done fails here.
            ASSERT_TRUE(screen->doneButton()->tap());
        }
        plat::MainQueue::shared().runUntilIdle();
        EXPECT_TRUE(screen->isClosed());
        // After the close the plugin is free again and nothing is left presented over the host.
        EXPECT_FALSE(plugin->inUse());
        EXPECT_EQ(std::static_pointer_cast<plat::ViewController>(fixture->host().shared_from_this())->presentedViewController(),
                  nullptr);
        // The status is read from the page's last callback, and exactly one message must exist for
        // this id.
        const auto& page = fixture->engine().page().callbacks();
        const auto messages = fixture->messagesFor(callbackId);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(page.back().status, c.status);
        // A null expected message means a successful recording: one record for audio_001.wav in
        // the temporary folder, with its hlnfile URL and full path.
        if (c.message.is_null()) {
            ASSERT_TRUE(messages[0].is_array() && messages[0].size() == 1) << messages[0].dump();
            const HLNValue& record = messages[0][0];
            EXPECT_EQ(record["name"], "audio_001.wav");
            EXPECT_EQ(record["type"], "audio/wav");
            EXPECT_EQ(record["localURL"], "hlnfile://localhost/temporary/audio_001.wav");
            EXPECT_EQ(record["fullPath"], dirs->temporaryDirectory() + "/audio_001.wav");
        } else {
            EXPECT_EQ(messages[0], c.message);
        }
        // An empty log line means no log line is checked for the case.
        if (*c.logLine) {
            EXPECT_TRUE(log.contains(c.logLine));
        }
        // The file stays only when a recording went into it; roads that never recorded leave no
        // file behind.
        EXPECT_EQ(fs::exists(file), c.keepsFile);
        fs::remove(file);
    }
}

TEST_F(HLNAudioRecorderTest, LateEventsAfterTheScreenClosedChangeNothing)
{
    auto& session = plat::AudioSession::shared();
    // Holding the permission leaves the record tap's request pending, so the screen is still
    // waiting on it when it closes.
    session.setHoldsPermissionForTesting(true);
    auto screen = open();
    ASSERT_TRUE(screen);
    auto recorder = modelOf(*screen);
    screen->recordButton()->tap();
    ASSERT_TRUE(session.hasPendingPermission());
    // Done is off while the permission is asked.
    EXPECT_FALSE(screen->doneButton()->isEnabled());
    EXPECT_FALSE(screen->doneButton()->tap());
    // The screen closes anyway (as the host could close it); the late consent is ignored.
    screen->dismissAudioView();
    // The consent arrives after the close. Even with the queue drained and two more seconds
    // passed, no recording starts.
    session.answerPendingPermission(true);
    plat::MainQueue::shared().runUntilIdle();
    advance(2);
    EXPECT_FALSE(recorder->isRecording());
    // The only answer is the one the close sent, code 3.
    EXPECT_EQ(fixture->messagesFor("Capture1"), std::vector<HLNValue>({errorObject(3)}));
    // A second dismiss sends nothing more.
    screen->dismissAudioView();
    EXPECT_EQ(fixture->messagesFor("Capture1").size(), 1u);
}

TEST_F(HLNAudioRecorderTest, ARecorderThatCannotBeMadeAnswersAndLeavesNothingInTheWindow)
{
    // Nowhere to record; then a folder, but no recorder for the file taken (which goes).
    const std::string tmp = dirs->temporaryDirectory();
    // With the temporary folder gone, the first open cannot make its recorder.
    fs::remove_all(tmp);
    // The first pass fails for lack of a folder. Its end restores the folder and makes the
    // recorder factory fail, so the second pass fails in the factory instead.
    for (const char* callbackId : {"Capture1", "Capture2"}) {
        SCOPED_TRACE(callbackId);
        const auto before = fixture->window().subviews().size();
        plat::LogCapture log;
        // open() returns null because no recorder screen reaches the top.
        EXPECT_FALSE(open(nullptr, callbackId));
        EXPECT_TRUE(log.contains("Failed to initialize AVAudioRecorder: "));
        EXPECT_EQ(fixture->messagesFor(callbackId), std::vector<HLNValue>({errorObject(0)}));
        // The failed attempt leaves no view in the window, and the plugin is not left busy.
        EXPECT_EQ(fixture->window().subviews().size(), before);
        EXPECT_FALSE(plugin->inUse());
        fs::create_directories(tmp);
        plat::AudioRecorder::setFactory([](const std::string&) -> plat::ErrorOr<std::shared_ptr<plat::AudioRecorder>> {
            return plat::Error::fromCode(plat::AudioRecorderError::NotStarted, "no microphone pipeline");
        });
    }
    // The file taken by the second attempt has been deleted again, leaving the folder empty.
    EXPECT_TRUE(fs::is_empty(tmp));
}

TEST_F(HLNAudioRecorderTest, AScreenTakenDownWithoutItsCloseLeavesNoEmptyFile)
{
    const std::string file = dirs->temporaryDirectory() + "/audio_001.wav";
    auto host = std::static_pointer_cast<plat::ViewController>(fixture->host().shared_from_this());
    // Runs twice: once with no recording, and once with a one-second recording stopped by hand.
    for (const bool recorded : {false, true}) {
        SCOPED_TRACE(recorded ? "recorded" : "never recorded");
        auto screen = open();
        ASSERT_TRUE(screen);
        ASSERT_TRUE(fs::exists(file));
        if (recorded) {
            screen->recordButton()->tap();
            plat::MainQueue::shared().runUntilIdle();
            advance(1);
            screen->recordButton()->tap();
        }
        // The host dismisses the screen directly, not through Done, and dropping the last strong
        // reference destroys it.
        host->dismissViewControllerAnimated(false);
        std::weak_ptr<HLNAudioRecorderViewController> gone = screen;
        screen.reset();
        plat::MainQueue::shared().runUntilIdle();
        // The weak pointer shows the screen is really gone before the file is checked.
        ASSERT_TRUE(gone.expired());
        // The file that never got a recording is removed; a recorded one stays.
        EXPECT_EQ(fs::exists(file), recorded);
        // The busy flag is cleared by hand because no close ran; otherwise the next open would be
        // refused as busy.
        plugin->setInUse(false);
    }
}

TEST_F(HLNAudioRecorderTest, ATimedRecordingEndsByItselfAndIsAnnouncedHalfASecondLater)
{
    // A duration of 5 reaches the model recorder as its limit.
    auto screen = open({{"duration", 5}});
    ASSERT_TRUE(screen);
    auto recorder = modelOf(*screen);
    screen->recordButton()->tap();
    plat::MainQueue::shared().runUntilIdle();
    ASSERT_TRUE(recorder->isRecording());
    EXPECT_EQ(recorder->duration(), 5);
    // At 2.5 seconds the label shows whole seconds, 0:02.
    advance(2.5);
    EXPECT_EQ(screen->timerLabel()->text(), "0:02");
    // Posted notifications are cleared so that only the ones after this point are compared.
    plat::Accessibility::resetForTesting();
    // At 5 seconds the recording stops by itself and the screen returns to idle with Done on, but
    // nothing is announced yet.
    advance(2.5);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(screen->recordButton()->image(plat::ControlState::Normal), screen->recordImage());
    EXPECT_TRUE(screen->doneButton()->isEnabled());
    EXPECT_TRUE(plat::Accessibility::posted().empty());
    // Half a second after the stop, the announcement is posted.
    advance(0.5);
    EXPECT_EQ(plat::Accessibility::posted(), std::vector<plat::PostedAccessibilityNotification>(
                                                 {{AccessibilityNotification::Announcement, "timed recording complete"}}));
    screen->doneButton()->tap();
    const auto messages = fixture->messagesFor("Capture1");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0][0]["type"], "audio/wav");

    // Stopped by hand, a timed recording is not announced: its layout changed.
    screen = open({{"duration", 5}}, "Capture2");
    ASSERT_TRUE(screen);
    // The second screen takes audio_002.wav because audio_001.wav still holds the first recording.
    EXPECT_EQ(screen->recorder()->path(), dirs->temporaryDirectory() + "/audio_002.wav");
    screen->recordButton()->tap();
    plat::MainQueue::shared().runUntilIdle();
    advance(1);
    plat::Accessibility::resetForTesting();
    // A stop by hand posts a layout-changed notification with empty text instead of the
    // announcement.
    screen->recordButton()->tap();
    advance(1);
    EXPECT_EQ(plat::Accessibility::posted(),
              std::vector<plat::PostedAccessibilityNotification>({{AccessibilityNotification::LayoutChanged, ""}}));
}

TEST_F(HLNAudioRecorderTest, ASecondCallWhileUpIsBusyAndZeroMeansNoLimit)
{
    auto screen = open({{"duration", 0}});
    ASSERT_TRUE(screen);
    // Opening the screen posts a screen-changed notification first.
    EXPECT_EQ(plat::Accessibility::posted().front().kind, AccessibilityNotification::ScreenChanged);
    // While the screen is up, a second captureAudio is answered with code 1.
    fixture->call("Capture", "captureAudio", HLNValue::array({nullptr}), "Capture2");
    EXPECT_EQ(fixture->messagesFor("Capture2"), std::vector<HLNValue>({errorObject(1)}));
    screen->recordButton()->tap();
    plat::MainQueue::shared().runUntilIdle();
    auto recorder = modelOf(*screen);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(recorder->duration(), 0);
    // After 75 seconds with a duration of 0 it is still recording, and the label reads 1:15.
    advance(75);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(screen->timerLabel()->text(), "1:15");

    // What assistive technology is told about the screen's parts.
    EXPECT_EQ(screen->recordButton()->accessibilityLabel(), "toggle audio recording");
    EXPECT_EQ(screen->timerLabel()->accessibilityHint(), "recorded time in minutes and seconds");
    EXPECT_EQ(screen->timerLabel()->accessibilityTraits(), plat::kAccessibilityTraitUpdatesFrequently);
    EXPECT_FALSE(screen->recordingView()->isAccessibilityElement());
}

TEST_F(HLNAudioRecorderTest, TheCameraPermissionAlertAnswersCodeFourAndLeavesTheRecorderBusy)
{
    // Alerts go to a scripted presenter so that the test can read them and tap their buttons.
    auto alerts = std::make_shared<plat::ScriptedAlertPresenter>();
    plat::AlertPresenter::setShared(alerts);
    // The camera is available but video access is denied, so captureImage raises the permission
    // alert over the picker.
    plat::ImagePickerController::setSourceTypeAvailable(int(plat::ImagePickerSourceType::Camera), true);
    plat::CaptureAuthorization::setStatus(plat::CaptureAuthorization::MediaType::Video,
                                          plat::CaptureAuthorization::Denied);
    auto screen = open();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(plugin->inUse());
    struct Case {
        const char* name;
        std::size_t button;
        bool opensSettings;
    } cases[] = {{"OK", 0, false}, {"Settings", 1, true}};
    // Starts at 1 so the first id is Capture2, because Capture1 belongs to the recorder.
    int call = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string callbackId = "Capture" + std::to_string(++call);
        fixture->call("Capture", "captureImage", HLNValue::array({nullptr}), callbackId);
        // The picker shows over the recorder, the alert over it.
        ASSERT_TRUE(std::dynamic_pointer_cast<plat::ImagePickerController>(topScreen()));
        ASSERT_EQ(alerts->openAlerts().size(), 1u);
        const plat::Alert& alert = alerts->shown().back();
        EXPECT_EQ(alert.message,
                  "Access to the camera has been prohibited; please enable it in the Settings app to continue.");
        EXPECT_EQ(alert.buttonTitles(), (std::vector<std::string> {"OK", "Settings"}));
        ASSERT_TRUE(alerts->tap(c.button));
        plat::MainQueue::shared().runUntilIdle();
        EXPECT_EQ(fixture->messagesFor(callbackId), std::vector<HLNValue>({errorObject(4)}));
        const auto& opened = plat::Application::shared()->openedURLs();
        // Only the Settings button leads to the app-settings URL being opened.
        EXPECT_EQ(!opened.empty() && opened.back().absoluteString() == "app-settings:", c.opensSettings);
        // The recorder stays in use through each alert, and the picker is gone once the alert is
        // answered.
        EXPECT_TRUE(plugin->inUse());
        EXPECT_FALSE(std::dynamic_pointer_cast<plat::ImagePickerController>(topScreen()));
    }
    // The recorder is still up: a second recording is refused.
    fixture->call("Capture", "captureAudio", HLNValue::array({nullptr}), "Capture9");
    EXPECT_EQ(fixture->messagesFor("Capture9"), std::vector<HLNValue>({errorObject(1)}));

    // The recorder closing takes down what was put over it since.
    plat::CaptureAuthorization::setStatus(plat::CaptureAuthorization::MediaType::Video,
                                          plat::CaptureAuthorization::Authorized);
    // The record tap leaves the microphone question pending while a picker is put over the
    // recorder; refusing it then closes the recorder.
    plat::AudioSession::shared().setHoldsPermissionForTesting(true);
    screen->recordButton()->tap();
    fixture->call("Capture", "captureImage", HLNValue::array({nullptr}), "Capture10");
    ASSERT_TRUE(std::dynamic_pointer_cast<plat::ImagePickerController>(topScreen()));
    plat::AudioSession::shared().answerPendingPermission(false);
    plat::MainQueue::shared().runUntilIdle();
    // The recorder answers code 0, and its close also takes down the picker, leaving the host
    // itself on top.
    EXPECT_EQ(fixture->messagesFor("Capture1"), std::vector<HLNValue>({errorObject(0)}));
    EXPECT_EQ(topScreen().get(), static_cast<plat::ViewController*>(&fixture->host()));
}

TEST_F(HLNAudioRecorderTest, OrientationsStatusBarAndTheTallerMicrophone)
{
    using plat::InterfaceOrientation;
    // The screen's mask does not follow the host: a landscape-only host still gets portrait, and a
    // host that includes upside down gets both portrait masks.
    struct Case {
        const char* name;
        std::vector<InterfaceOrientation> host;
        plat::InterfaceOrientationMask mask;
    } cases[] = {
        {"landscape only", {InterfaceOrientation::LandscapeLeft, InterfaceOrientation::LandscapeRight},
         plat::kInterfaceOrientationMaskPortrait},
        {"with upside down", {InterfaceOrientation::Portrait, InterfaceOrientation::PortraitUpsideDown},
         plat::kInterfaceOrientationMaskPortrait | plat::kInterfaceOrientationMaskPortraitUpsideDown},
    };
    // The status-bar style is the screen's while it shows, the earlier one after.
    plat::Application::shared()->setStatusBarStyle(plat::StatusBarStyle::LightContent);
    auto screen = open();
    ASSERT_TRUE(screen);
    // While the screen shows, the status bar style is Default; Done restores LightContent.
    EXPECT_EQ(plat::Application::shared()->statusBarStyle(), plat::StatusBarStyle::Default);
    auto navigation = screen->navigationController();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture->host().setSupportedOrientations(c.host);
        EXPECT_EQ(screen->supportedInterfaceOrientations(), c.mask);
        EXPECT_EQ(navigation->supportedInterfaceOrientations(), c.mask);
    }
    // The microphone picture is the background pattern of the screen's first subview, 390 by 600
    // on the default main screen.
    const auto microphone = screen->view()->subviews().front()->backgroundPatternImage();
    ASSERT_TRUE(microphone);
    EXPECT_EQ(microphone->size(), plat::Size(390, 600));
    EXPECT_TRUE(microphone->isDecoded());  // drawn by cairo, shown as drawn
    screen->doneButton()->tap();
    EXPECT_EQ(plat::Application::shared()->statusBarStyle(), plat::StatusBarStyle::LightContent);

    // A 320 by 568 main screen gives the next screen a microphone 436 points tall.
    auto small = std::make_shared<plat::Screen>();
    small->setBounds({0, 0, 320, 568});
    plat::Screen::setMain(small);
    screen = open(nullptr, "Capture2");
    ASSERT_TRUE(screen);
    const auto tall = screen->view()->subviews().front()->backgroundPatternImage();
    ASSERT_TRUE(tall);
    EXPECT_EQ(tall->size(), plat::Size(320, 436));
    // The button sits in the middle of the control strip below the microphone, centred in
    // whatever width the window gives the screen.
    const plat::Rect button = screen->recordButton()->frame();
    EXPECT_EQ(button.size, plat::Size(96, 96));
    // The button's top sits 52 points below the microphone's bottom at 436, so y is 488.
    EXPECT_EQ(button.origin.y, 436 + 52);
    EXPECT_EQ(button.center().x, screen->view()->bounds().size.width / 2);
}

}  // namespace
