#pragma once
// StreamingMedia (service "StreamingMedia"): plays a video or an audio stream in a movie
// player over the host's view, full screen by default, and answers each play once.
// - playVideo(url, options) / playAudio(url, options): options {"shouldAutoClose" (true),
//   "bgColor" ("#RRGGBB" or one of the one-word colour names in any case; else black),
//   "initFullscreen" (true); audio only: "bgImage" (http(s), "www/" in the app, file URL,
//   data URL or plain path) and "bgImageScale" ("stretch", "fit", else centred)}; options
//   that are not an object count as none. Answers: status 1 true when the playback ends
//   (with auto close) or a person leaves full screen (Done, Escape); status 9 with the
//   error's text when it fails (closed even without auto close). Without auto close the
//   end sends nothing: the player stays on its last frame until Done.
// - stopAudio(): the answer of the playback still open goes to this call's callback id;
//   the player stops (an auto-closing one then answers status 1 true).
// URLs: http and https play as they are; a URL of the app's own origin, an hlnfile URL, a
// file URL and an absolute path play the local file they name; any other scheme, and a
// missing or non-text URL ("Unknown error."), answer status 9 at once and start nothing.
// A play while another is open closes the open one first and answers its callback with
// status 1 true; its late events change nothing.
// Created and owned by the host; main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "HollinLib/HLNPlugin.h"
#include "HollinLib/HLNPluginResult.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/screens/MoviePlayer.h"
#include "platform/ui/Color.h"
#include "platform/ui/ImageView.h"

class HLNPluginInstallation;

namespace plat {
class HttpClient;
}

class StreamingMedia : public HLNPlugin {
public:
    static constexpr const char* kClassName = "StreamingMedia";
    static constexpr const char* kUnknownError = "Unknown error.";
    // The plugin folder's hook (HLNPluginInstallation.h); defined with its GStreamer backend.
    static void install(HLNPluginInstallation& installation);

    StreamingMedia();
    ~StreamingMedia() override;
    std::string className() const override { return kClassName; }

    void playVideo(const HLNInvokedUrlCommand& command);
    void playAudio(const HLNInvokedUrlCommand& command);
    void stopAudio(const HLNInvokedUrlCommand& command);

    // The colour of a bgColor text: "#" and hex digits (the hex reading the status bar
    // uses), else a one-word colour name in any case; black for anything else.
    static plat::Color colorFromString(const std::string& text);
    // The content mode of a bgImageScale text.
    static plat::ContentMode contentModeForScale(const std::string& scale);

    // What a play's URL text plays: a URL for the player, or the reason it is refused.
    struct PlayableURL {
        std::string url;  // empty when refused
        std::string error;  // the page's answer, with the page's own text
        std::string logged;  // the same refusal as log lines show it (plat::urlForLog)
    };
    PlayableURL playableURL(const std::string& text) const;

    // --- state, for tests ---
    const std::shared_ptr<plat::MoviePlayer>& moviePlayer() const { return m_moviePlayer; }
    bool shouldAutoClose() const { return m_shouldAutoClose; }
    bool initFullscreen() const { return m_initFullscreen; }
    const std::optional<plat::Color>& backgroundColor() const { return m_backgroundColor; }
    const std::shared_ptr<plat::ImageView>& imageView() const { return m_imageView; }

private:
    enum class PlayType { Video, Audio };

    void play(const HLNInvokedUrlCommand& command, PlayType type);
    void parseOptions(const HLNValue& options, PlayType type);
    void setBackgroundColor(const HLNValue& value);
    // Makes the image view now; its picture arrives through `then` (at once, or after an
    // http fetch).
    void setImage(const HLNValue& source, const std::string& scale, std::function<void()> then);
    std::shared_ptr<const plat::Image> localImage(const std::string& source) const;
    void startPlayer(const std::string& url);
    void moviePlayBackDidFinish(plat::MovieFinishReason reason, const std::optional<std::string>& error);
    void doneButtonClick();
    void orientationChanged();
    void cleanup();
    // Sends a result to the stored callback id once; later answers go nowhere until the
    // next play or stop stores another.
    void answer(HLNPluginResult result);
    void sendResult(const HLNCallbackId& callbackId, HLNPluginResult result);

    std::optional<HLNCallbackId> m_callbackId;
    std::shared_ptr<plat::MoviePlayer> m_moviePlayer;
    bool m_shouldAutoClose = true;
    std::optional<plat::Color> m_backgroundColor;
    std::shared_ptr<plat::ImageView> m_imageView;
    bool m_initFullscreen = true;
    plat::ObserverToken m_orientationToken;
    // Each play's number: a background image fetched for an earlier play is dropped.
    std::uint64_t m_playSerial = 0;
    bool m_startPending = false;  // a play waits for its background image
    std::shared_ptr<plat::HttpClient> m_http;
};
