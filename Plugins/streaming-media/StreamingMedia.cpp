/*
 * Plays a URL in a movie player laid over the host view and answers the page once, when playback
 * ends, fails, is stopped or is replaced. A play resolves the page's URL, closes any open or
 * pending play, and parses the options. For audio with a bgImage it loads the image first, locally
 * or over http on the client's worker, and then calls startPlayer. A serial number turns any start
 * whose play was since cleaned up or replaced into a no-op. The one open callback id lives in
 * m_callbackId and answer takes it out. cleanup resets the play state and detaches, stops and
 * removes the player.
 */
#include "Plugins/streaming-media/StreamingMedia.h"

#include <mutex>
#include <utility>

#include "HollinLib/HLNBase64.h"
#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNInvokedUrlCommand.h"
#include "HollinLib/HLNViewController.h"
#include "HollinLib/HLNWebViewEngineProtocol.h"
#include "Plugins/file/HLNFile.h"
#include "Plugins/file/HLNFilesystemURL.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/UrlRequest.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/View.h"

namespace {

// A background image is at most this large, and waited for at most this long.
constexpr std::size_t kMaximumImageBytes = 32 * 1024 * 1024;
constexpr auto kImageTimeout = std::chrono::seconds(10);

// Collects an http answer's body on the client's worker and hands the bytes (none on any
// failure) to the main queue once.
class ImageDownload final : public plat::HttpTaskDelegate {
public:
    explicit ImageDownload(std::function<void(std::optional<plat::Bytes>)> done)
        : m_done(std::move(done))
    {
    }
    bool didReceiveResponse(const plat::HttpResponse& response) override
    {
        // A declared length above 32 MiB is refused before any body arrives. The status is kept
        // for the check at completion.
        m_status = response.status;
        return response.expectedLength <= static_cast<std::int64_t>(kMaximumImageBytes);
    }
    bool didReceiveData(const char* data, std::size_t size) override
    {
        // The bytes that actually arrive are counted too, so a body with no declared length is
        // still cut off at the cap.
        if (m_bytes.size() + size > kMaximumImageBytes)
            return false;
        m_bytes.insert(m_bytes.end(), data, data + size);
        return true;
    }
    void didComplete(const plat::HttpCompletion& completion) override
    {
        std::optional<plat::Bytes> bytes;
        // Bytes are passed on only for a finished transfer with a 2xx status. A 404 body, a
        // cut-off transfer or a timeout yields none, and the log gives the status or the error
        // text.
        if (completion.outcome == plat::HttpCompletion::Outcome::Finished && m_status >= 200 && m_status <= 299)
            bytes = std::move(m_bytes);
        else
            plat::log("StreamingMedia: the background image could not be loaded: "
                      + (completion.errorText.empty() ? "status " + std::to_string(m_status)
                                                      : plat::textForLog(completion.errorText)));
        // The callback is posted to the main queue with or without bytes, so a failed image still
        // lets the player start.
        plat::mainQueue().post([done = std::move(m_done), bytes = std::move(bytes)]() mutable { done(std::move(bytes)); });
    }

private:
    std::function<void(std::optional<plat::Bytes>)> m_done;
    long m_status = 0;
    plat::Bytes m_bytes;
};

bool hasUpSegment(const std::string& path)
{
    // Matches ".." only as a whole path segment. "..", "../a", "a/../b" and "a/.." match, while
    // "a..b" and "..a" do not.
    return path == ".." || plat::startsWith(path, "../") || path.find("/../") != std::string::npos
        || plat::endsWith(path, "/..");
}

}  // namespace

StreamingMedia::StreamingMedia()
{
    addAction("playVideo", &StreamingMedia::playVideo);
    addAction("playAudio", &StreamingMedia::playAudio);
    addAction("stopAudio", &StreamingMedia::stopAudio);
}

StreamingMedia::~StreamingMedia()
{
    // The handlers are cleared before the player leaves full screen, so this teardown reports
    // nothing back into the plugin.
    if (m_moviePlayer) {
        m_moviePlayer->setFinishHandler(nullptr);
        m_moviePlayer->setWillExitFullscreenHandler(nullptr);
        m_moviePlayer->setFullscreen(false);
        m_moviePlayer->view()->removeFromSuperview();
    }
}

void StreamingMedia::sendResult(const HLNCallbackId& callbackId, HLNPluginResult result)
{
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(std::move(result), callbackId);
}

void StreamingMedia::answer(HLNPluginResult result)
{
    // The id is taken out before sending, so a second answer for the same play finds none and
    // sends nothing.
    if (auto callbackId = std::exchange(m_callbackId, std::nullopt))
        sendResult(*callbackId, std::move(result));
}

// --- actions ---

void StreamingMedia::playVideo(const HLNInvokedUrlCommand& command)
{
    play(command, PlayType::Video);
}

void StreamingMedia::playAudio(const HLNInvokedUrlCommand& command)
{
    play(command, PlayType::Audio);
}

void StreamingMedia::stopAudio(const HLNInvokedUrlCommand& command)
{
    // The stop's callback replaces the play's, so whatever answers next uses the stop's id. With
    // neither a player nor a pending play, nothing answers it here.
    m_callbackId = command.callbackId();
    if (m_moviePlayer) {
        m_moviePlayer->stop();
    } else if (m_startPending) {
        // A play still waiting for its background picture never starts.
        cleanup();
        // Cleaning up a pending play bumps the serial, so its image callback starts nothing.
        answer(HLNPluginResult::resultWithStatusMessageAsBool(HLNResultStatus::OK, true));
    }
}

void StreamingMedia::play(const HLNInvokedUrlCommand& command, PlayType type)
{
    // A play the host cannot start changes nothing of the one open.
    const HLNValue url = command.argumentAtIndex(0);
    // A non-text URL fails with the unknown-error message. Only this command is answered, and the
    // open play keeps its callback.
    if (!url.is_string()) {
        plat::log(std::string("Playback failed: ") + kUnknownError);
        sendResult(command.callbackId(), HLNPluginResult::resultWithStatusMessageAsString(HLNResultStatus::Error,
                                                                                           kUnknownError));
        return;
    }
    PlayableURL playable = playableURL(url.get<std::string>());
    // playableURL signals a refusal with an empty url. The page gets the URL as it gave it, and
    // the log gets the redacted form.
    if (playable.url.empty()) {
        plat::log("Playback failed: " + playable.logged);
        sendResult(command.callbackId(),
                   HLNPluginResult::resultWithStatusMessageAsString(HLNResultStatus::Error, playable.error));
        return;
    }
    // The open player is closed first and its play answered, as a stop would.
    if (m_moviePlayer || m_startPending) {
        auto earlier = std::exchange(m_callbackId, std::nullopt);
        cleanup();
        if (earlier)
            sendResult(*earlier, HLNPluginResult::resultWithStatusMessageAsBool(HLNResultStatus::OK, true));
    }
    m_callbackId = command.callbackId();
    // The start closure compares this serial, so a start from an earlier play, such as one whose
    // image arrived late, finds a newer serial and returns.
    const std::uint64_t serial = ++m_playSerial;
    HLNValue options = command.argumentAtIndex(1);
    // Non-object options become null, so parseOptions uses its defaults and the bgImage branch
    // below is skipped.
    if (!options.is_object())
        options = nullptr;
    // The defaults are reset for each play before parseOptions overrides them. Resetting the image
    // view keeps startPlayer from reusing an earlier play's image.
    m_shouldAutoClose = true;
    m_initFullscreen = true;
    m_imageView.reset();
    parseOptions(options, type);
    m_startPending = true;
    // The start runs only if the plugin still exists and no cleanup or newer play happened in
    // between.
    auto start = [weakSelf = weakFromThis(this), serial, target = std::move(playable.url)] {
        auto self = weakSelf.lock();
        if (!self || self->m_playSerial != serial)
            return;
        self->m_startPending = false;
        self->startPlayer(target);
    };
    // Only audio with a bgImage waits for the image. bgImageScale falls back to "center" when it
    // is missing or not text.
    if (type == PlayType::Audio && options.is_object() && options.contains("bgImage")) {
        const bool scaleIsText = options.contains("bgImageScale") && options["bgImageScale"].is_string();
        setImage(options["bgImage"], scaleIsText ? options["bgImageScale"].get<std::string>() : "center",
                 std::move(start));
        return;
    }
    start();
}

// --- options ---

void StreamingMedia::parseOptions(const HLNValue& options, PlayType type)
{
    // A missing key, or a value for which boolValueOf gives no answer, counts as true.
    auto flag = [&](const char* key) {
        if (!options.is_object() || !options.contains(key))
            return true;
        return HLNInvokedUrlCommand::boolValueOf(options[key]).value_or(true);
    };
    // A missing bgColor gives opaque black. For audio the same choice is applied a second time,
    // after a log line.
    const bool hasColor = options.is_object() && options.contains("bgColor");
    m_shouldAutoClose = flag("shouldAutoClose");
    if (hasColor)
        setBackgroundColor(options["bgColor"]);
    else
        m_backgroundColor = plat::Color {0, 0, 0, 1};
    m_initFullscreen = flag("initFullscreen");
    if (type == PlayType::Audio) {
        if (hasColor) {
            plat::log("Found option for bgColor");
            setBackgroundColor(options["bgColor"]);
        } else {
            m_backgroundColor = plat::Color {0, 0, 0, 1};
        }
    }
}

plat::Color StreamingMedia::colorFromString(const std::string& text)
{
    // Text starting with "#" is read as hex. Any name that fails the lookup falls back to opaque
    // black.
    if (plat::startsWith(text, "#"))
        return plat::Color::fromHexString(text);
    // Names are looked up lowered, so only the one-word names match (not darkGray).
    return plat::Color::named(plat::lowercase(text)).value_or(plat::Color {0, 0, 0, 1});
}

void StreamingMedia::setBackgroundColor(const HLNValue& value)
{
    // A non-text value gives opaque black.
    m_backgroundColor = value.is_string() ? colorFromString(value.get<std::string>()) : plat::Color {0, 0, 0, 1};
}

plat::ContentMode StreamingMedia::contentModeForScale(const std::string& scale)
{
    // Any scale other than "stretch" or "fit", including "fill", is centred.
    if (scale == "stretch")
        return plat::ContentMode::ScaleToFill;
    if (scale == "fit")
        return plat::ContentMode::ScaleAspectFit;
    return plat::ContentMode::Center;
}

void StreamingMedia::setImage(const HLNValue& source, const std::string& scale, std::function<void()> then)
{
    auto host = hostView();
    // The view is sized to the host now and fitted again to the player's background view in
    // startPlayer.
    m_imageView = std::make_shared<plat::ImageView>(host ? host->bounds() : plat::Rect());
    m_imageView->setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleHeight);
    m_imageView->setContentMode(contentModeForScale(scale));
    const std::string text = source.is_string() ? source.get<std::string>() : std::string();
    // Non-text sources and text not starting with "http" are loaded locally and synchronously,
    // giving a null image when nothing is found, and the player starts at once.
    if (!source.is_string() || !plat::startsWith(text, "http")) {
        m_imageView->setImage(source.is_string() ? localImage(text) : nullptr);
        then();
        return;
    }
    auto url = plat::Url::parse(text);
    if (!url || (url->scheme() != "http" && url->scheme() != "https")) {
        plat::log("StreamingMedia: the background image URL is not one: " + plat::urlForLog(text));
        then();
        return;
    }
    // Fetched on the client's worker; the player starts once the image is there (or not).
    if (!m_http)
        m_http = std::make_shared<plat::HttpClient>();
    plat::HttpTaskOptions options;
    options.timeouts = plat::HttpTimeouts {kImageTimeout, kImageTimeout};
    // Cookies are not sent, and the request ignores locally cached data.
    options.useCookieJar = false;
    // The callback holds this view rather than the member. An image arriving after cleanup fills a
    // view that is no longer shown, and the serial check in the start stops the player from
    // starting.
    auto imageView = m_imageView;
    m_http->start(plat::UrlRequest(*url, plat::UrlRequest::CachePolicy::ReloadIgnoringLocalCacheData),
                  std::move(options),
                  std::make_shared<ImageDownload>([imageView, then = std::move(then)](std::optional<plat::Bytes> bytes) {
                      if (bytes)
                          imageView->setImage(plat::Image::fromData(std::move(*bytes)));
                      then();
                  }));
}

std::shared_ptr<const plat::Image> StreamingMedia::localImage(const std::string& source) const
{
    // "www/" paths are read from under the bundle's path. They are refused when the bundle has no
    // path or the text has a ".." segment, such as "www/../x.png".
    if (plat::startsWith(source, "www/")) {
        auto bundle = plat::Bundle::main();
        if (!bundle || bundle->path().empty() || hasUpSegment(source))
            return nullptr;
        return plat::Image::fromFile(bundle->path() + "/" + source);
    }
    if (plat::startsWith(source, "file://")) {
        // file URLs need a local path, data URLs are base64-decoded, and any other non-empty text
        // is opened as a file path as given.
        auto path = plat::Url::localPathForText(source);
        return path ? plat::Image::fromFile(*path) : nullptr;
    }
    if (plat::startsWith(source, "data:")) {
        auto bytes = HLNBase64::decodeDataUrl(source);
        return bytes ? plat::Image::fromData(plat::Bytes(bytes->begin(), bytes->end())) : nullptr;
    }
    return source.empty() ? nullptr : plat::Image::fromFile(source);
}

// --- URLs ---

StreamingMedia::PlayableURL StreamingMedia::playableURL(const std::string& text) const
{
    // The page hears its own text back; the log sees it without user info or query.
    auto refused = [&text](const std::string& why) -> PlayableURL {
        return {{}, "Cannot play \"" + text + "\": " + why, "Cannot play \"" + plat::urlForLog(text) + "\": " + why};
    };
    auto localFile = [](const std::string& path) -> PlayableURL {
        // A path that cannot become a file URL is refused, and the message names the path.
        auto url = plat::Url::fileUrl(path);
        if (!url) {
            const std::string error = "Cannot play \"" + path + "\": not a file path";
            return {{}, error, error};
        }
        return {url->absoluteString(), {}, {}};
    };
    // Text starting with "/" is treated as a file path without being parsed.
    if (plat::startsWith(text, "/"))
        return localFile(text);
    auto url = plat::Url::parse(text);
    if (!url)
        return refused("not a URL");
    const std::string& scheme = url->scheme();
    if (scheme == "file") {
        auto path = plat::Url::localPathForText(text);
        if (!path || (!url->host().empty() && url->host() != "localhost"))
            return refused("not a local file");
        return localFile(*path);
    }
    if (scheme == HLNFilesystemURL::kScheme) {
        // Without the file plugin, or without a path for the URL, the filesystem URL is refused.
        auto file = HLNFile::filePlugin();
        auto path = file ? file->filesystemPathForURL(HLNFilesystemURL::fileSystemURLWithString(text)) : std::nullopt;
        if (!path)
            return refused("no file system serves it");
        return localFile(*path);
    }
    if (scheme == "http" || scheme == "https") {
        // The app's own origin asks for a secret a player must not carry: play the file.
        if (auto engine = webViewEngine()) {
            if (auto path = engine->localFileForURL(*url))
                return localFile(*path);
        }
        return {url->absoluteString(), {}, {}};
    }
    // Any other scheme, such as "ftp", is refused, and the message names it.
    return refused("the \"" + scheme + "\" scheme is not played (only http, https and local files)");
}

// --- the player ---

void StreamingMedia::startPlayer(const std::string& url)
{
    auto host = hostView();
    m_moviePlayer = plat::MoviePlayer::create(url);
    auto weakSelf = weakFromThis(this);
    // The finish handler locks a weak reference, so a player that outlives the plugin calls
    // nothing.
    m_moviePlayer->setFinishHandler([weakSelf](plat::MovieFinishReason reason, const std::optional<std::string>& error) {
        if (auto self = weakSelf.lock())
            self->moviePlayBackDidFinish(reason, error);
    });
    m_moviePlayer->setWillExitFullscreenHandler(weakCall<&StreamingMedia::doneButtonClick>());
    // The token is kept until cleanup resets it.
    m_orientationToken = plat::NotificationCenter::defaultCenter().addObserver(
        plat::DeviceOrientationDidChangeNotification, nullptr, weakCall<&StreamingMedia::orientationChanged>());
    m_moviePlayer->setControlStyle(plat::MovieControlStyle::Embedded);
    m_moviePlayer->setShouldAutoplay(true);
    // The background image is fitted to the player's background view, which resizes its subviews
    // with it.
    if (m_imageView) {
        m_moviePlayer->backgroundView()->setAutoresizesSubviews(true);
        m_imageView->setFrame(m_moviePlayer->backgroundView()->bounds());
        m_moviePlayer->backgroundView()->addSubview(m_imageView);
    }
    m_moviePlayer->backgroundView()->setBackgroundColor(m_backgroundColor);
    if (host) {
        m_moviePlayer->view()->setFrame(host->bounds());
        host->addSubview(m_moviePlayer->view());
    }
    if (auto controller = hostViewController())
        m_moviePlayer->setPresentingViewController(std::static_pointer_cast<plat::ViewController>(controller));
    // Full screen is requested as parsed (yes by default). play() is called directly only when the
    // player is not in full screen after that request.
    m_moviePlayer->setFullscreen(m_initFullscreen);
    // Embedded, or refused full screen: it plays where it is.
    if (m_moviePlayer && !m_moviePlayer->isFullscreen())
        m_moviePlayer->play();
}

void StreamingMedia::moviePlayBackDidFinish(plat::MovieFinishReason reason, const std::optional<std::string>& error)
{
    std::optional<std::string> message;
    if (reason == plat::MovieFinishReason::PlaybackError) {
        // An empty or missing error text falls back to kUnknownError.
        message = error && !error->empty() ? *error : std::string(kUnknownError);
        plat::log("Playback failed: " + plat::textForLog(*message));
    }
    // With auto-close off, a normal finish leaves the player open and the page unanswered. An
    // error always closes and answers.
    if (!m_shouldAutoClose && !message)
        return;
    cleanup();
    answer(message ? HLNPluginResult::resultWithStatusMessageAsString(HLNResultStatus::Error, *message)
                   : HLNPluginResult::resultWithStatusMessageAsBool(HLNResultStatus::OK, true));
}

void StreamingMedia::doneButtonClick()
{
    // The done button always closes and answers OK true, whatever auto-close is set to.
    cleanup();
    answer(HLNPluginResult::resultWithStatusMessageAsBool(HLNResultStatus::OK, true));
}

void StreamingMedia::orientationChanged()
{
    // The image view is fitted again to the background view's new bounds.
    if (m_imageView && m_moviePlayer)
        m_imageView->setFrame(m_moviePlayer->backgroundView()->bounds());
}

void StreamingMedia::cleanup()
{
    plat::log("Clean up");
    m_startPending = false;
    ++m_playSerial;  // a background image still on its way starts nothing
    m_imageView.reset();
    m_initFullscreen = false;
    // The colour is cleared here and set again by the next play's parseOptions.
    m_backgroundColor.reset();
    m_orientationToken = {};
    auto player = std::exchange(m_moviePlayer, nullptr);
    if (!player)
        return;
    // Detached first: the player's own stop reports nothing here.
    player->setFinishHandler(nullptr);
    player->setWillExitFullscreenHandler(nullptr);
    player->setFullscreen(false);
    player->setInitialPlaybackTime(-1);
    player->stop();
    player->setControlStyle(plat::MovieControlStyle::None);
    // The player's view leaves the host, and the member was already cleared above, so the next
    // play starts from no player.
    player->view()->removeFromSuperview();
}
