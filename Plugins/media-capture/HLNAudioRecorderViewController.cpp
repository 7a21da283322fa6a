/*
 * Runs the audio recorder screen that captureAudio presents: the constructor only stores settings,
 * loadView builds the layout, and viewDidLoad reserves an empty numbered WAV file and creates the
 * recorder. The record button goes through processButton, the microphone permission answer and
 * startRecording. The recorder's delegate callbacks end a recording through stopRecordingCleanup.
 * dismissAudioView is the only place that sends the plugin result; m_closed, set there first,
 * makes every later button press, timer tick, permission answer or recorder event return at once.
 * A file that never received a recording is removed on close or destruction, and only while it is
 * still empty.
 */
#include "Plugins/media-capture/HLNAudioRecorderViewController.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNViewController.h"
#include "Plugins/media-capture/HLNCapture.h"
#include "Plugins/media-capture/HLNCapturePictures.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NumberedFile.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Screen.h"

namespace {

constexpr plat::Duration kTimeLabelInterval {0.5};
constexpr plat::Duration kAnnouncementDelay {0.5};

// The file the screen took as it opened, when no recording went into it: removed while it
// is still empty (whatever holds bytes stays).
void removeUnrecordedFile(const std::string& path)
{
    // A missing file or failed size query sets `error`, so only a file that exists and measures 0
    // bytes is removed.
    std::error_code error;
    if (std::filesystem::file_size(path, error) == 0 && !error)
        std::filesystem::remove(path, error);
}

// A missing picture gives a zero size, so its band in loadView gets height 0 rather than failing.
plat::Size sizeOf(const std::shared_ptr<const plat::Image>& image)
{
    return image ? image->size() : plat::Size {};
}

}  // namespace

plat::InterfaceOrientationMask HLNAudioNavigationController::supportedInterfaceOrientations() const
{
    // An empty stack falls back to the base class's default mask.
    auto top = topViewController();
    return top ? top->supportedInterfaceOrientations() : plat::NavigationController::supportedInterfaceOrientations();
}

// A duration of 0 or below becomes "none", so m_isTimed is false and the recorder runs without a
// limit. The error code starts at NoMediaFiles, which is the answer when Done is pressed before
// anything was recorded. The status bar style is captured here so dismissAudioView can restore it
// after viewWillAppear changes it.
HLNAudioRecorderViewController::HLNAudioRecorderViewController(std::shared_ptr<HLNCapture> capture,
                                                               std::optional<double> duration, HLNCallbackId callbackId)
    : m_errorCode(HLNCapture::NoMediaFiles)
    , m_callbackId(std::move(callbackId))
    , m_duration(duration && *duration > 0 ? duration : std::nullopt)
    , m_capture(std::move(capture))
    , m_isTimed(m_duration.has_value())
    , m_previousStatusBarStyle(plat::Application::shared()->statusBarStyle())
{
}

HLNAudioRecorderViewController::~HLNAudioRecorderViewController()
{
    // The timer holds only a weak reference to the screen, but cancelling it stops further
    // scheduled ticks. dismissAudioView resets m_recorder, so this cleanup runs only when the
    // screen was destroyed without being closed.
    stopTimer();
    // Taken down without its close (the application quitting over it): the file it took
    // goes too while nothing was recorded into it.
    if (m_recorder && !m_recordingStarted)
        removeUnrecordedFile(m_recorder->path());
}

std::shared_ptr<HLNAudioNavigationController> HLNAudioRecorderViewController::inNavigationController(
    std::shared_ptr<HLNAudioRecorderViewController> recorder)
{
    auto navigation = std::make_shared<HLNAudioNavigationController>();
    // Pushed without animation, so the screen is already the root when the navigation controller
    // is presented.
    navigation->pushViewController(std::move(recorder), false);
    return navigation;
}

std::shared_ptr<const plat::Image> HLNAudioRecorderViewController::bundleImage(const std::string& name) const
{
    // A null capture plugin or a missing resource falls through to the drawn fallback, so the
    // result depends on HLNCapturePictures::drawn alone.
    if (auto own = m_capture ? m_capture->pluginImageResource(name) : nullptr)
        return own;
    return HLNCapturePictures::drawn(name);
}

std::string HLNAudioRecorderViewController::localizedString(const std::string& key) const
{
    return (m_capture ? m_capture->pluginLocalizedString(key) : std::nullopt).value_or(key);
}

std::shared_ptr<HLNAudioRecorderViewController> HLNAudioRecorderViewController::self()
{
    // shared_from_this requires the screen to be owned by a shared_ptr; captureAudio creates it
    // with make_shared.
    return std::static_pointer_cast<HLNAudioRecorderViewController>(shared_from_this());
}

std::string HLNAudioRecorderViewController::formatTime(int seconds)
{
    char text[32];
    // Example: 42 gives "0:42"; 75 gives 60 and 15, so "1:15"; 3600 gives "60:00".
    if (seconds <= 59)
        std::snprintf(text, sizeof text, "0:%02d", seconds);
    else
        std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    return text;
}

plat::ErrorOr<void> HLNAudioRecorderViewController::loadView()
{
    const auto screen = plat::Screen::main();
    const plat::Rect frame = screen->bounds();
    const double width = frame.size.width;
    // A 320×568 screen has a taller microphone of its own.
    const bool tall = (frame.size.width == 320 && frame.size.height == 568)
                      || (frame.size.width == 568 && frame.size.height == 320);
    const auto microphone = bundleImage(tall ? "microphone-568h" : "microphone");
    const auto controls = bundleImage("controls_bg");
    const auto recording = bundleImage("recording_bg");
    m_recordImage = bundleImage("record_button");
    m_stopRecordImage = bundleImage("stop_button");
    const double micHeight = sizeOf(microphone).height;
    const double controlsHeight = sizeOf(controls).height;
    const double recordingHeight = sizeOf(recording).height;

    auto root = std::make_shared<plat::View>(frame);
    // Full-width parts follow the window's width; the button stays centred.
    auto band = [&](const plat::Rect& rect, std::shared_ptr<const plat::Image> pattern) {
        auto view = std::make_shared<plat::View>(rect);
        view->setBackgroundPatternImage(std::move(pattern));
        view->setUserInteractionEnabled(false);
        view->setIsAccessibilityElement(false);
        view->setAutoresizingMask(plat::kAutoresizingFlexibleWidth);
        root->addSubview(view);
        return view;
    };
    // The microphone band starts at y 0 and the control strip sits directly below it at micHeight.
    band({0, 0, width, micHeight}, microphone);
    band({0, micHeight, width, controlsHeight}, controls);
    // The recording band uses the same origin as the microphone band, so when shown it covers the
    // top of the microphone picture.
    m_recordingView = band({0, 0, width, recordingHeight}, recording);
    m_recordingView->setHidden(true);

    m_timerLabel = std::make_shared<plat::Label>(plat::Rect(0, 0, width, recordingHeight));
    m_timerLabel->setBackgroundColor(plat::Color(0, 0, 0, 0));
    m_timerLabel->setTextColor(plat::Color(1, 1, 1, 1));
    m_timerLabel->setTextAlignment(plat::TextAlignment::Center);
    m_timerLabel->setText("0:00");
    m_timerLabel->setAccessibilityHint(localizedString("recorded time in minutes and seconds"));
    // The label is marked as updating frequently and no longer as static text, so assistive
    // technology treats the running time as changing content.
    m_timerLabel->setAccessibilityTraits(
        (m_timerLabel->accessibilityTraits() | plat::kAccessibilityTraitUpdatesFrequently)
        & ~plat::kAccessibilityTraitStaticText);
    m_timerLabel->setAutoresizingMask(plat::kAutoresizingFlexibleWidth);
    root->addSubview(m_timerLabel);

    const plat::Size button = sizeOf(m_recordImage);
    // The button is centred in the control strip. Example: width 320, a 75×75 button, micHeight
    // 400 and controlsHeight 96 give x = 122.5 and y = 400 + 10.5 = 410.5.
    m_recordButton = std::make_shared<plat::Button>(plat::Rect((width - button.width) * 0.5,
                                                               micHeight + (controlsHeight - button.height) * 0.5,
                                                               button.width, button.height));
    m_recordButton->setImage(m_recordImage);
    m_recordButton->setAccessibilityLabel(localizedString("toggle audio recording"));
    m_recordButton->setAutoresizingMask(plat::kAutoresizingFlexibleLeftMargin | plat::kAutoresizingFlexibleRightMargin);
    m_recordButton->setEnabled(false);  // until the recorder is there
    // The actions capture a weak pointer: the screen owns the button, so a strong capture would
    // form a cycle that keeps the screen alive.
    std::weak_ptr<HLNAudioRecorderViewController> weak = self();
    m_recordButton->setAction([weak] {
        if (auto screen = weak.lock())
            screen->processButton();
    });
    root->addSubview(m_recordButton);

    m_doneButton = plat::BarButtonItem::withSystemItem(plat::BarButtonSystemItem::Done, [weak] {
        if (auto screen = weak.lock())
            screen->dismissAudioView();
    });
    m_doneButton->setStyle(plat::BarButtonItemStyle::Done);
    // Done stays disabled until viewDidLoad has a recorder, so closing before that point happens
    // only through the failure path.
    m_doneButton->setEnabled(false);
    navigationItem()->setRightBarButtonItem(m_doneButton);
    setView(root);
    return {};
}

void HLNAudioRecorderViewController::viewDidLoad()
{
    plat::ViewController::viewDidLoad();
    plat::Accessibility::post(plat::AccessibilityNotification::ScreenChanged);
    // The first free audio_NNN.wav, taken now (made empty, never replacing a file).
    auto dirs = plat::AppDirs::current();
    // Without app directories, an ENOENT error takes the place of the path and flows into the same
    // failure branch as a recorder that cannot be made.
    auto path = dirs ? plat::writeNumberedFile(dirs->temporaryDirectory(), "audio_", "wav", {})
                     : plat::ErrorOr<std::string>(plat::Error::fromErrno(ENOENT, "no temporary folder"));
    auto made = path.isError() ? plat::ErrorOr<std::shared_ptr<plat::AudioRecorder>>(path.releaseError())
                               : plat::AudioRecorder::create(*path);
    if (made.isError()) {
        // The numbered file was already created, so when only the recorder failed, the empty file
        // is removed.
        if (!path.isError())
            removeUnrecordedFile(*path);
        plat::log("Failed to initialize AVAudioRecorder: " + made.error().reason() + "\n");
        m_errorCode = HLNCapture::InternalError;
        // This closes the screen while it is still loading; the answer sent is the error object
        // carrying InternalError.
        dismissAudioView();
        return;
    }
    m_recorder = *made;
    // The screen receives the recorder's finish and encode-error events; dismissAudioView clears
    // this again.
    m_recorder->setDelegate(std::static_pointer_cast<plat::AudioRecorderDelegate>(self()));
    m_recordButton->setEnabled(true);
    m_doneButton->setEnabled(true);
}

void HLNAudioRecorderViewController::viewWillAppear(bool animated)
{
    // The style is set before the base call, and dismissAudioView puts back the style captured in
    // the constructor.
    plat::Application::shared()->setStatusBarStyle(preferredStatusBarStyle());
    plat::ViewController::viewWillAppear(animated);
}

void HLNAudioRecorderViewController::viewDidAppear(bool animated)
{
    plat::ViewController::viewDidAppear(animated);
    plat::log("Capture: the audio recorder is showing.");
}

plat::InterfaceOrientationMask HLNAudioRecorderViewController::supportedInterfaceOrientations() const
{
    auto host = m_capture ? m_capture->hostViewController() : nullptr;
    const plat::InterfaceOrientationMask hostMask = host ? host->supportedInterfaceOrientations() : 0;
    // Portrait is always included; upside down is added only when the host's own mask contains it.
    // With no host, the result is portrait alone.
    return (hostMask & plat::kInterfaceOrientationMaskPortraitUpsideDown) | plat::kInterfaceOrientationMaskPortrait;
}

void HLNAudioRecorderViewController::processButton()
{
    if (m_closed || !m_recorder)
        return;
    if (m_recorder->isRecording()) {
        // Stopping leads to the recorder's finish callback, which runs the cleanup and stores the
        // result. Clearing m_isTimed makes that cleanup post LayoutChanged instead of the delayed
        // timed-recording announcement.
        m_recorder->stop();
        m_isTimed = false;  // stopped by hand: not a timed ending
        return;
    }
    // The stop image and the recording band appear before permission is answered; a refusal closes
    // the screen, and a start failure reaches stopRecordingCleanup, which restores both.
    m_recordButton->setImage(m_stopRecordImage);
    m_recordingView->setHidden(false);
    // Done waits for the answer: closing meanwhile would leave it to act on a closed screen.
    m_doneButton->setEnabled(false);
    std::weak_ptr<HLNAudioRecorderViewController> weak = self();
    plat::AudioSession::shared().requestRecordPermission([weak](bool granted) {
        auto screen = weak.lock();
        // The answer can arrive after the screen was closed or released; either case ends here.
        if (!screen || screen->m_closed)
            return;
        if (!granted) {
            plat::log("Error creating audio session, microphone permission denied.");
            screen->m_errorCode = HLNCapture::InternalError;
            screen->dismissAudioView();
            return;
        }
        screen->startRecording();
    });
}

void HLNAudioRecorderViewController::startRecording()
{
    auto& session = plat::AudioSession::shared();
    // Activation is attempted only after the category has been set; the first error skips the rest
    // and closes the screen.
    auto ready = session.setCategory(plat::AudioSession::Category::Record);
    if (!ready.isError())
        ready = session.setActive(true);
    if (ready.isError()) {
        plat::log("Capture: the audio session failed: " + ready.error().reason());
        m_errorCode = HLNCapture::InternalError;
        dismissAudioView();
    } else {
        // Reset on each start, because a manual stop cleared it and a later recording under the
        // same limit is timed again.
        m_isTimed = m_duration.has_value();
        auto started = m_duration ? m_recorder->recordForDuration(*m_duration) : m_recorder->record();
        if (started.isError()) {
            // A recording that cannot start is the recorder's failure.
            audioRecorderEncodeErrorDidOccur(*m_recorder, started.error());
        } else {
            m_recordingStarted = true;
            plat::log("Capture: recording into " + m_recorder->path());
            m_timerLabel->setText("0:00");
            std::weak_ptr<HLNAudioRecorderViewController> weak = self();
            // Any earlier timer is cancelled first, so only one ticking timer exists per
            // recording.
            stopTimer();
            m_timer = plat::MainQueue::shared().scheduleRepeating(kTimeLabelInterval, [weak] {
                if (auto screen = weak.lock())
                    screen->updateTime();
            });
            m_doneButton->setEnabled(false);
        }
    }
    // Posted on every branch, including after a failure has already closed the screen.
    plat::Accessibility::post(plat::AccessibilityNotification::LayoutChanged);
}

void HLNAudioRecorderViewController::updateTime()
{
    if (m_closed || !m_recorder)
        return;
    // Seconds are truncated, not rounded: 61.7 s shows "1:01".
    m_timerLabel->setText(formatTime(int(std::trunc(m_recorder->currentTime()))));
}

void HLNAudioRecorderViewController::stopTimer()
{
    if (m_timer)
        plat::MainQueue::shared().cancel(std::exchange(m_timer, 0));
}

void HLNAudioRecorderViewController::audioRecorderDidFinishRecording(plat::AudioRecorder& recorder, bool successfully)
{
    if (m_closed)
        return;
    // The result is only stored here; it is sent when Done is pressed. A later recording replaces
    // it, and its file name is the same path each time.
    stopTimer();
    stopRecordingCleanup();
    char seconds[32];
    // Two decimals, for example 12.5 s logs "12.50".
    std::snprintf(seconds, sizeof seconds, "%.2f", recorder.currentTime());
    plat::log(std::string("Capture: the recording ended after ") + seconds + " s" + (successfully ? "" : ", unsuccessfully"));
    if (successfully)
        m_pluginResult = HLNPluginResult::resultWithStatusMessageAsArray(
            HLNResultStatus::OK, HLNValue::array({HLNCapture::mediaRecord(recorder.path(), "audio/wav")}));
    else
        m_pluginResult =
            HLNPluginResult::resultWithStatusMessageToErrorObject(HLNResultStatus::IOError, HLNCapture::InternalError);
}

void HLNAudioRecorderViewController::audioRecorderEncodeErrorDidOccur(plat::AudioRecorder&, const plat::Error& error)
{
    if (m_closed)
        return;
    stopTimer();
    stopRecordingCleanup();
    plat::log("error recording audio");
    plat::log("Capture: " + error.reason());
    m_pluginResult =
        HLNPluginResult::resultWithStatusMessageToErrorObject(HLNResultStatus::IOError, HLNCapture::InternalError);
    dismissAudioView();
}

void HLNAudioRecorderViewController::stopRecordingCleanup()
{
    // Still recording only on the encode-error path; after a normal finish the recorder has
    // already stopped.
    if (m_recorder && m_recorder->isRecording())
        m_recorder->stop();
    m_recordButton->setImage(m_recordImage);
    m_recordingView->setHidden(true);
    m_doneButton->setEnabled(true);
    auto& session = plat::AudioSession::shared();
    (void)session.setCategory(plat::AudioSession::Category::PlayAndRecord);
    (void)session.setActive(false);
    if (m_duration && m_isTimed) {
        // The text is captured by value, so the delayed post does not depend on the screen still
        // existing.
        plat::MainQueue::shared().postAfter(kAnnouncementDelay, [text = localizedString("timed recording complete")] {
            plat::Accessibility::post(plat::AccessibilityNotification::Announcement, text);
        });
    } else {
        plat::Accessibility::post(plat::AccessibilityNotification::LayoutChanged);
    }
}

void HLNAudioRecorderViewController::dismissAudioView()
{
    if (m_closed)
        return;  // one answer only
    // Set before anything else, so callbacks triggered while closing return at once.
    m_closed = true;
    stopTimer();
    // The presenter takes down the screen and whatever was put over it since; while the
    // screen is still being presented (it failed as it loaded) it asks not to be shown.
    if (auto presenter = presentingViewController())
        presenter->dismissViewControllerAnimated(true);
    else
        dismissViewControllerAnimated(true);
    if (!m_pluginResult)
        m_pluginResult = HLNPluginResult::resultWithStatusMessageToErrorObject(HLNResultStatus::Error, m_errorCode);
    if (m_recorder) {
        // Detaching the delegate before release keeps recorder events from reaching a closed
        // screen.
        m_recorder->setDelegate({});
        if (!m_recordingStarted)
            removeUnrecordedFile(m_recorder->path());
        m_recorder.reset();
    }
    auto& session = plat::AudioSession::shared();
    (void)session.setCategory(plat::AudioSession::Category::PlayAndRecord);
    (void)session.setActive(false);
    // This clears the busy flag that captureAudio checks, allowing a new capture.
    m_capture->setInUse(false);
    plat::Accessibility::post(plat::AccessibilityNotification::ScreenChanged);
    if (auto delegate = m_capture->commandDelegate())
        delegate->sendPluginResult(*m_pluginResult, m_callbackId);
    plat::Application::shared()->setStatusBarStyle(m_previousStatusBarStyle);
}
