/*
 * Builds a movie player's view tree with overlay control bars, drives a MoviePlayback backend
 * through play, pause, seek and stop, and moves the view between its embedding superview and a
 * presented full-screen screen. Players must be made through create() so that shared_from_this()
 * works while buildViews() wires the controls through weak pointers. The m_started, m_finished and
 * m_playing flags form a one-shot lifecycle: startPlayback() runs once, and finish() runs the
 * handler at most once. After each change, updateControls() derives every control's visibility and
 * enabled state again from those flags. A repeating half-second timer refreshes the time label and
 * seek bar while a backend exists.
 */
#include "platform/screens/MoviePlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/MediaView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/ViewController.h"

namespace plat {

namespace {

// The controls' layout, in points: a bar on top (Done, full screen only) and one at the
// bottom (play/pause, time, seek bar, full-screen button).
constexpr double kBarHeight = 44;
constexpr double kButtonHeight = 36;
constexpr double kTimeWidth = 112;
const Color kBarColor {0, 0, 0, 0.6};
const Color kWhite {1, 1, 1, 1};

std::string minutesAndSeconds(double seconds)
{
    // Non-finite, negative or zero seconds show as 0:00, and fractions are truncated, so 125.9
    // gives "2:05".
    const long whole = std::isfinite(seconds) && seconds > 0 ? long(seconds) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// The full-screen screen: black, holding the player's view over its whole bounds.
class FullscreenScreen final : public ViewController {
public:
    explicit FullscreenScreen(std::shared_ptr<View> playerView)
        : m_playerView(std::move(playerView))
    {
    }

    void loadView() override
    {
        ViewController::loadView();
        auto view = this->view();
        view->setBackgroundColor(Color {0, 0, 0, 1});
        // The player's view is detached from its embedding superview before it moves here;
        // setFullscreen() remembers that superview so it can put the view back.
        m_playerView->removeFromSuperview();
        m_playerView->setFrame(view->bounds());
        m_playerView->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
        view->addSubview(m_playerView);
    }

    bool prefersStatusBarHidden() const override { return true; }

private:
    std::shared_ptr<View> m_playerView;
};

template<typename Self>
std::weak_ptr<Self> weakOf(Self* self)
{
    // Casts the object's own shared_ptr to the derived type to get a weak reference for callbacks,
    // so the object must already be owned by a shared_ptr.
    return std::static_pointer_cast<Self>(self->shared_from_this());
}

}  // namespace

std::shared_ptr<MoviePlayer> MoviePlayer::create(std::string contentURL)
{
    // Uses new because the constructor is private; buildViews() runs only once ownership exists,
    // because it reaches shared_from_this() through weakOf().
    std::shared_ptr<MoviePlayer> player(new MoviePlayer(std::move(contentURL)));
    player->buildViews();
    return player;
}

MoviePlayer::MoviePlayer(std::string contentURL)
    : m_contentURL(std::move(contentURL))
{
}

MoviePlayer::~MoviePlayer()
{
    // The repeating refresh is cancelled first, and a full-screen screen that is still presented
    // is dismissed without animation.
    stopTimer();
    if (m_playback)
        m_playback->stop();
    if (m_fullscreenScreen && m_fullscreenScreen->presentingViewController())
        m_fullscreenScreen->dismissViewControllerAnimated(false);
}

std::string MoviePlayer::timeText(double position, std::optional<double> duration)
{
    if (!duration)
        return minutesAndSeconds(position);
    return minutesAndSeconds(position) + " / " + minutesAndSeconds(*duration);
}

// --- views ---

void MoviePlayer::buildViews()
{
    // The views start at a 320 by 240 placeholder size, and the autoresizing masks make every
    // child follow whatever frame the caller sets later.
    const double width = 320;
    const double height = 240;
    constexpr AutoresizingMask kFill = kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight;
    m_view = std::make_shared<View>(Rect(0, 0, width, height));
    m_view->setAutoresizingMask(kFill);

    m_backgroundView = std::make_shared<View>(m_view->bounds());
    m_backgroundView->setAutoresizingMask(kFill);
    m_backgroundView->setBackgroundColor(Color {0, 0, 0, 1});
    m_view->addSubview(m_backgroundView);

    // The video sits between the two bars: at height 240 it starts at y 44 and is 152 tall.
    m_videoView = std::make_shared<MediaView>(Rect(0, kBarHeight, width, height - 2 * kBarHeight));
    m_videoView->setAutoresizingMask(kFill);
    m_view->addSubview(m_videoView);

    std::weak_ptr<MoviePlayer> weakSelf = weakOf(this);
    // Centres the 36-point buttons in the 44-point bars, giving a top inset of 4.
    const double buttonTop = (kBarHeight - kButtonHeight) / 2;

    m_topBar = std::make_shared<View>(Rect(0, 0, width, kBarHeight));
    m_topBar->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleBottomMargin);
    m_topBar->setBackgroundColor(kBarColor);
    m_doneButton = std::make_shared<Button>(Rect(8, buttonTop, 72, kButtonHeight));
    m_doneButton->setTitle("Done");
    m_doneButton->setKeyEquivalent("Escape");
    // Every control action captures a weak pointer, so the views the player owns never keep the
    // player alive, and a tap after the player is gone does nothing.
    m_doneButton->setAction([weakSelf] {
        if (auto self = weakSelf.lock())
            self->exitFullscreen();
    });
    m_topBar->addSubview(m_doneButton);
    m_view->addSubview(m_topBar);

    m_controlBar = std::make_shared<View>(Rect(0, height - kBarHeight, width, kBarHeight));
    m_controlBar->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleTopMargin);
    m_controlBar->setBackgroundColor(kBarColor);
    m_playPause = std::make_shared<Button>(Rect(8, buttonTop, 64, kButtonHeight));
    m_playPause->setAction([weakSelf] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (self->m_playing)
            self->pause();
        else
            self->play();
    });
    m_controlBar->addSubview(m_playPause);
    m_timeLabel = std::make_shared<Label>(Rect(80, buttonTop, kTimeWidth, kButtonHeight));
    m_timeLabel->setTextColor(kWhite);
    m_timeLabel->setFontSize(13);
    m_controlBar->addSubview(m_timeLabel);
    // The seek bar starts after the time label, at x 200, and leaves 112 points on the right for
    // the full-screen button. At width 320 it is 8 wide, and its width is clamped at 0 for
    // narrower views.
    const double seekLeft = 80 + kTimeWidth + 8;
    m_seekBar = std::make_shared<Slider>(Rect(seekLeft, buttonTop, std::max(0.0, width - seekLeft - 112), kButtonHeight));
    m_seekBar->setAutoresizingMask(kAutoresizingFlexibleWidth);
    m_seekBar->setAction([weakSelf](double seconds) {
        if (auto self = weakSelf.lock())
            self->seek(seconds);
    });
    m_controlBar->addSubview(m_seekBar);
    // At width 320 this gives x 216, ending 8 points from the right edge; the flexible left margin
    // keeps it pinned there.
    m_fullscreenButton = std::make_shared<Button>(Rect(width - 104, buttonTop, 96, kButtonHeight));
    m_fullscreenButton->setTitle("Full Screen");
    m_fullscreenButton->setAutoresizingMask(kAutoresizingFlexibleLeftMargin);
    m_fullscreenButton->setAction([weakSelf] {
        if (auto self = weakSelf.lock())
            self->toggleFullscreenFromButton();
    });
    m_controlBar->addSubview(m_fullscreenButton);
    m_view->addSubview(m_controlBar);
    // Sets titles and enabled states before any playback exists: Play is shown, and play/pause and
    // seek are disabled because nothing is active.
    updateControls();
    refreshTime();
}

void MoviePlayer::setControlStyle(MovieControlStyle style)
{
    m_controlStyle = style;
    updateControls();
}

void MoviePlayer::updateControls()
{
    const bool controls = m_controlStyle != MovieControlStyle::None;
    // The top bar with Done shows only when controls are on and the player is full screen. The
    // full-screen button hides in full screen whatever the style.
    m_topBar->setHidden(!controls || !m_fullscreen);
    m_controlBar->setHidden(!controls);
    m_fullscreenButton->setHidden(m_fullscreen);
    m_playPause->setTitle(m_playing ? "Pause" : "Play");
    m_playPause->setEnabled(isActive());
    // Seeking needs a known positive duration; refreshTime() applies the same rule again once the
    // duration becomes known.
    m_seekBar->setEnabled(isActive() && duration() > 0);
}

void MoviePlayer::refreshTime()
{
    std::optional<double> position = m_playback ? m_playback->position() : std::nullopt;
    std::optional<double> length = m_playback ? m_playback->duration() : std::nullopt;
    // Without a backend, or while the duration is unknown, the range collapses to 0..0 and the
    // label shows the position alone.
    m_seekBar->setRange(0, length.value_or(0));
    m_seekBar->setValue(position.value_or(0));
    m_timeLabel->setText(timeText(position.value_or(0), length));
    m_seekBar->setEnabled(isActive() && length.value_or(0) > 0);
}

// --- playback ---

void MoviePlayer::startPlayback()
{
    // The flags are set before the backend is made, so a player without a backend still counts as
    // started and playing and can be finished by a test.
    m_started = true;
    m_playing = true;
    // When make() returns null, no events, seek or timer are set up.
    m_playback = MoviePlayback::make();
    if (m_playback) {
        std::weak_ptr<MoviePlayer> weakSelf = weakOf(this);
        MoviePlayback::Events events;
        // Backend events reach the player through weak pointers and become finish(), which ignores
        // every end after the first.
        events.ended = [weakSelf] {
            if (auto self = weakSelf.lock())
                self->finish(MovieFinishReason::PlaybackEnded);
        };
        events.failed = [weakSelf](const std::string& error) {
            if (auto self = weakSelf.lock())
                self->finish(MovieFinishReason::PlaybackError, error);
        };
        m_playback->start(m_contentURL, m_videoView, m_videoView->pixelSize(), std::move(events));
        // The initial time applies only here, at the single start; 0 or less starts from the
        // beginning.
        if (m_initialPlaybackTime > 0)
            m_playback->seek(m_initialPlaybackTime);
        m_timer = mainQueue().scheduleRepeating(std::chrono::milliseconds(500), [weakSelf] {
            if (auto self = weakSelf.lock())
                self->refreshTime();
        });
    }
    updateControls();
}

void MoviePlayer::play()
{
    assertMainThread("MoviePlayer::play");
    // A finished player cannot start again; the first call starts the backend, and later calls
    // only resume it.
    if (m_finished)
        return;
    if (!m_started) {
        startPlayback();
        return;
    }
    if (m_playing)
        return;
    m_playing = true;
    if (m_playback)
        m_playback->setPaused(false);
    updateControls();
}

void MoviePlayer::pause()
{
    assertMainThread("MoviePlayer::pause");
    // Pausing before the start or after the finish does nothing.
    if (!isActive() || !m_playing)
        return;
    m_playing = false;
    if (m_playback)
        m_playback->setPaused(true);
    updateControls();
}

void MoviePlayer::seek(double seconds)
{
    // Negative positions are clamped, so -3 seeks to 0; a seek before the start or after the
    // finish is ignored.
    if (m_playback && isActive())
        m_playback->seek(std::max(0.0, seconds));
}

double MoviePlayer::currentPlaybackTime() const
{
    return m_playback ? m_playback->position().value_or(0) : 0;
}

double MoviePlayer::duration() const
{
    return m_playback ? m_playback->duration().value_or(0) : 0;
}

void MoviePlayer::stopTimer()
{
    if (m_timer)
        mainQueue().cancel(std::exchange(m_timer, 0));
}

void MoviePlayer::stop()
{
    assertMainThread("MoviePlayer::stop");
    // Read before the backend is stopped. A player that never started, or has already finished,
    // stops silently without a finish event.
    const bool running = isActive();
    if (m_playback)
        m_playback->stop();
    stopTimer();
    if (running)
        finish(MovieFinishReason::UserExited);
}

void MoviePlayer::finish(MovieFinishReason reason, const std::optional<std::string>& error)
{
    assertMainThread("MoviePlayer::finish");
    if (m_finished)
        return;
    auto keepAlive = shared_from_this();  // the handler may drop the player
    // Marked finished before logging and calling out, so a nested finish() from the handler or the
    // backend returns at once.
    m_finished = true;
    switch (reason) {
    case MovieFinishReason::PlaybackEnded: log("MoviePlayer: playback ended"); break;
    case MovieFinishReason::PlaybackError:
        log("MoviePlayer: playback failed: " + textForLog(error.value_or("no reason given")));
        break;
    case MovieFinishReason::UserExited: log("MoviePlayer: playback stopped"); break;
    }
    m_playing = false;
    stopTimer();
    // An ended stream leaves the backend alone and reads its final position once more, so the time
    // label shows the end. Errors and user stops stop the backend.
    if (m_playback && reason != MovieFinishReason::PlaybackEnded)
        m_playback->stop();
    else
        refreshTime();  // the end's position stays shown
    updateControls();
    // The handler is copied first, so the call stays valid even if the handler replaces itself or
    // drops the player.
    if (auto handler = m_finishHandler)
        handler(reason, error);
}

// --- full screen ---

void MoviePlayer::setFullscreen(bool fullscreen)
{
    assertMainThread("MoviePlayer::setFullscreen");
    // Asking for the current state again does nothing, except that asking for full screen again
    // still autoplays if nothing has started.
    if (fullscreen == m_fullscreen) {
        if (fullscreen && m_shouldAutoplay && !m_started)
            play();
        return;
    }
    if (fullscreen) {
        auto presenter = m_presenter.lock();
        if (!presenter) {
            log("MoviePlayer: no screen to show the player full screen over");
            return;
        }
        // The current superview is held weakly, so leaving full screen re-embeds the view only if
        // that superview still exists.
        m_embeddedSuperview = m_view->superview();
        m_fullscreenScreen = std::make_shared<FullscreenScreen>(m_view);
        presenter->topPresentedViewController()->presentViewController(m_fullscreenScreen, false);
        // Success is judged by whether the screen got a presenting controller. On failure the
        // screen is dropped, and the view is re-added to its old superview if loadView() had
        // already taken it out.
        m_fullscreen = m_fullscreenScreen->presentingViewController() != nullptr;
        if (!m_fullscreen) {
            m_fullscreenScreen.reset();
            if (auto superview = m_embeddedSuperview.lock(); superview && !m_view->superview())
                superview->addSubview(m_view);
        }
    } else {
        m_fullscreen = false;
        // The view is re-parented and resized to fill its old superview before the screen is
        // dismissed.
        auto screen = std::exchange(m_fullscreenScreen, nullptr);
        m_view->removeFromSuperview();
        if (auto superview = m_embeddedSuperview.lock()) {
            m_view->setFrame(superview->bounds());
            superview->addSubview(m_view);
        }
        if (screen && screen->presentingViewController())
            screen->dismissViewControllerAnimated(false);
    }
    updateControls();
    // Reached after any attempt that passes the presenter check, including a presentation that did
    // not take, so autoplay can start playback there.
    if (m_shouldAutoplay && !m_started)
        play();
}

void MoviePlayer::toggleFullscreenFromButton()
{
    // Leaving goes through exitFullscreen(), so the will-exit handler runs; only entering calls
    // setFullscreen() directly.
    if (m_fullscreen)
        exitFullscreen();
    else
        setFullscreen(true);
}

void MoviePlayer::exitFullscreen()
{
    assertMainThread("MoviePlayer::exitFullscreen");
    if (!m_fullscreen)
        return;
    auto keepAlive = shared_from_this();  // the handler may drop the player
    // The handler runs while the player is still full screen, before the view moves.
    if (auto handler = m_willExitFullscreenHandler)
        handler();
    setFullscreen(false);
}

}  // namespace plat
