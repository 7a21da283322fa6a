#pragma once
// The audio recorder screen that captureAudio presents (inside an
// HLNAudioNavigationController, over the host's screens): a microphone picture, a control
// strip with one record/stop button, a running time label over a recording band, and
// Done in the navigation bar. It records <tmp>/audio_NNN.wav (the first free number,
// chosen when the screen loads; recording again overwrites it), with or without a limit
// in seconds, and answers the captureAudio call once, when it closes:
// - Done after a recording: status 1 with [the file's media record, "audio/wav"];
// - Done before any recording: {code 3};
// - the recorder cannot be made, the microphone is refused, the audio session fails:
//   {code 0} at once, the screen closing;
// - a recording that ends unsuccessfully: status 6 {code 0} on Done; an encoding error:
//   status 6 {code 0} at once.
// Done is disabled from the moment the microphone permission is asked until the
// recording ends. Once the screen is closed, late permission answers, timer ticks and
// recorder events are ignored. The time label is updated every 0.5 s; a timed recording
// ends exactly at its limit and is announced 0.5 s later ("timed recording complete").
// Accessibility texts and notifications are kept in the view model.
//
// Ownership: the navigation controller holds the screen; the screen holds the capture
// plugin and its recorder. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "HollinLib/HLNCallbackId.h"
#include "HollinLib/HLNPluginResult.h"
#include "HollinLib/HLNValue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/media/AudioRecorder.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

class HLNCapture;

class HLNAudioNavigationController : public plat::NavigationController {
public:
    // The top screen's orientations.
    plat::InterfaceOrientationMask supportedInterfaceOrientations() const override;
};

class HLNAudioRecorderViewController : public plat::ViewController, public plat::AudioRecorderDelegate {
public:
    // `duration`: seconds, none (or not above 0) for no limit.
    HLNAudioRecorderViewController(std::shared_ptr<HLNCapture> capture, std::optional<double> duration,
                                   HLNCallbackId callbackId);
    ~HLNAudioRecorderViewController() override;

    // The screen in its navigation controller, ready to present.
    static std::shared_ptr<HLNAudioNavigationController> inNavigationController(
        std::shared_ptr<HLNAudioRecorderViewController> recorder);

    // "0:SS" up to 59 s, then "M:SS" (minutes not capped).
    static std::string formatTime(int seconds);

    plat::ErrorOr<void> loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    // Portrait, and upside down when the host allows it.
    plat::InterfaceOrientationMask supportedInterfaceOrientations() const override;
    plat::StatusBarStyle preferredStatusBarStyle() const override { return plat::StatusBarStyle::Default; }

    // The record/stop button's action; Done's action.
    void processButton();
    void dismissAudioView();

    void audioRecorderDidFinishRecording(plat::AudioRecorder& recorder, bool successfully) override;
    void audioRecorderEncodeErrorDidOccur(plat::AudioRecorder& recorder, const plat::Error& error) override;

    // The screen's parts (tests read them; null before the view loads).
    const std::shared_ptr<plat::Button>& recordButton() const { return m_recordButton; }
    const std::shared_ptr<plat::Label>& timerLabel() const { return m_timerLabel; }
    const std::shared_ptr<plat::View>& recordingView() const { return m_recordingView; }
    const std::shared_ptr<plat::BarButtonItem>& doneButton() const { return m_doneButton; }
    const std::shared_ptr<const plat::Image>& recordImage() const { return m_recordImage; }
    const std::shared_ptr<const plat::Image>& stopRecordImage() const { return m_stopRecordImage; }
    const std::shared_ptr<plat::AudioRecorder>& recorder() const { return m_recorder; }
    bool isClosed() const { return m_closed; }

private:
    void startRecording();
    void stopRecordingCleanup();
    void updateTime();
    void stopTimer();
    std::shared_ptr<HLNAudioRecorderViewController> self();
    // The capture plugin's picture of that name ("HLNCapture.bundle" in the application),
    // else the host's own drawing of it.
    std::shared_ptr<const plat::Image> bundleImage(const std::string& name) const;
    // The text for `key` from the capture plugin's bundle; the key itself without one.
    std::string localizedString(const std::string& key) const;

    int m_errorCode;
    HLNCallbackId m_callbackId;
    std::optional<double> m_duration;
    std::shared_ptr<HLNCapture> m_capture;
    std::shared_ptr<plat::BarButtonItem> m_doneButton;
    std::shared_ptr<plat::View> m_recordingView;
    std::shared_ptr<plat::Button> m_recordButton;
    std::shared_ptr<const plat::Image> m_recordImage;
    std::shared_ptr<const plat::Image> m_stopRecordImage;
    std::shared_ptr<plat::Label> m_timerLabel;
    std::shared_ptr<plat::AudioRecorder> m_recorder;
    std::optional<HLNPluginResult> m_pluginResult;
    plat::TimerId m_timer = 0;
    bool m_isTimed;
    plat::StatusBarStyle m_previousStatusBarStyle;
    bool m_closed = false;
    bool m_recordingStarted = false;  // the file may hold sound: it stays
};
