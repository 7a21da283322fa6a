#pragma once
// A movie player for a URL (a local file's URL, or an http/https stream): its view
// (background view, the video in a MediaView, and controls: play/pause, seek bar, time,
// full-screen button, Done), embedded in a view of the caller's or full screen (a screen
// presented over the given view controller, covering the window), and the playback
// behind it.
//
// Playback goes through the installed backend (MoviePlayback, in the media layer).
// Without a backend the player is the model: nothing plays, and a test emits what a
// backend or a person would (finish(), exitFullscreen()).
//
// Events (main thread, to the handlers set): finished(reason, error text) once per
// playback (the end of the stream, an error, or stop()), and willExitFullscreen when a
// person leaves full screen (Done, or Escape on the full-screen screen). Handlers may
// drop the player.
//
// Ownership: the caller owns the player (shared, for the controls' weak links); dropping
// it stops playback. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/MainQueue.h"
#include "platform/media/MoviePlayback.h"

namespace plat {

class Button;
class Label;
class MediaView;
class Slider;
class View;
class ViewController;

enum class MovieFinishReason {
    PlaybackEnded = 0,
    PlaybackError = 1,
    UserExited = 2,
};

enum class MovieControlStyle {
    None = 0,
    Embedded = 1,
    Fullscreen = 2,
};

class MoviePlayer : public std::enable_shared_from_this<MoviePlayer> {
public:
    using FinishHandler = std::function<void(MovieFinishReason reason, const std::optional<std::string>& error)>;

    static std::shared_ptr<MoviePlayer> create(std::string contentURL);
    ~MoviePlayer();
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    const std::string& contentURL() const { return m_contentURL; }

    // --- views ---
    // The player's view: the background view, the video over it, the controls on top.
    // Its frame is the caller's; everything inside follows its size.
    const std::shared_ptr<View>& view() const { return m_view; }
    const std::shared_ptr<View>& backgroundView() const { return m_backgroundView; }
    const std::shared_ptr<MediaView>& videoView() const { return m_videoView; }
    const std::shared_ptr<Button>& playPauseButton() const { return m_playPause; }
    const std::shared_ptr<Slider>& seekBar() const { return m_seekBar; }
    const std::shared_ptr<Label>& timeLabel() const { return m_timeLabel; }
    const std::shared_ptr<Button>& fullscreenButton() const { return m_fullscreenButton; }
    const std::shared_ptr<Button>& doneButton() const { return m_doneButton; }

    MovieControlStyle controlStyle() const { return m_controlStyle; }
    // None hides the controls; Embedded shows the full-screen button, full screen shows
    // Done.
    void setControlStyle(MovieControlStyle style);

    // --- playback ---
    bool shouldAutoplay() const { return m_shouldAutoplay; }
    void setShouldAutoplay(bool autoplay) { m_shouldAutoplay = autoplay; }
    double initialPlaybackTime() const { return m_initialPlaybackTime; }
    // Where the next start begins (seconds; 0 or less: the beginning).
    void setInitialPlaybackTime(double seconds) { m_initialPlaybackTime = seconds; }

    // Starts the playback once (later calls resume a paused one). Done by
    // presentIn()/setFullscreen() when shouldAutoplay is on.
    void play();
    void pause();
    bool isPlaying() const { return m_playing; }
    // Whether a playback has started and not finished yet.
    bool isActive() const { return m_started && !m_finished; }
    // Stops the playback; a playback still running finishes with UserExited.
    void stop();
    // Seconds, as the backend reports them (0 while unknown, and on the model).
    double currentPlaybackTime() const;
    double duration() const;
    void seek(double seconds);

    // --- full screen ---
    bool isFullscreen() const { return m_fullscreen; }
    // The view controller full screen presents over (its top presented one at the time).
    void setPresentingViewController(std::weak_ptr<ViewController> presenter) { m_presenter = std::move(presenter); }
    // Entering presents a screen holding the player's view; leaving dismisses it and puts
    // the view back where it was embedded (if that view is still there). Autoplay starts
    // the playback. Without a presenter, entering is refused (logged).
    void setFullscreen(bool fullscreen);

    // --- events ---
    void setFinishHandler(FinishHandler handler) { m_finishHandler = std::move(handler); }
    void setWillExitFullscreenHandler(std::function<void()> handler) { m_willExitFullscreenHandler = std::move(handler); }
    // The end of the playback (the backend's, or a test's): runs the finish handler once
    // per playback; later ends are ignored.
    void finish(MovieFinishReason reason, const std::optional<std::string>& error = std::nullopt);
    // A person leaving full screen (Done, Escape, or a test): "will exit full screen",
    // then leaves it. Ignored when not full screen.
    void exitFullscreen();

    // The time label's text for a position and a duration: "m:ss / m:ss" ("m:ss" alone
    // while the duration is unknown).
    static std::string timeText(double position, std::optional<double> duration);

    // Reads the backend's position into the seek bar and the time label (every half
    // second while playing; tests call it).
    void refreshTime();

private:
    explicit MoviePlayer(std::string contentURL);
    void buildViews();
    void startPlayback();
    void stopTimer();
    void updateControls();
    void toggleFullscreenFromButton();

    std::string m_contentURL;
    std::shared_ptr<View> m_view;
    std::shared_ptr<View> m_backgroundView;
    std::shared_ptr<MediaView> m_videoView;
    std::shared_ptr<View> m_topBar;
    std::shared_ptr<View> m_controlBar;
    std::shared_ptr<Button> m_playPause;
    std::shared_ptr<Slider> m_seekBar;
    std::shared_ptr<Label> m_timeLabel;
    std::shared_ptr<Button> m_fullscreenButton;
    std::shared_ptr<Button> m_doneButton;

    MovieControlStyle m_controlStyle = MovieControlStyle::Embedded;
    bool m_shouldAutoplay = true;
    double m_initialPlaybackTime = 0;
    bool m_started = false;
    bool m_finished = false;
    bool m_playing = false;
    std::unique_ptr<MoviePlayback> m_playback;
    TimerId m_timer = 0;

    bool m_fullscreen = false;
    std::weak_ptr<ViewController> m_presenter;
    std::shared_ptr<ViewController> m_fullscreenScreen;
    std::weak_ptr<View> m_embeddedSuperview;

    FinishHandler m_finishHandler;
    std::function<void()> m_willExitFullscreenHandler;
};

}  // namespace plat
