/*
 * Takes a picture with the camera, or picks a picture or a movie from the library, and answers the
 * page for each request. takePicture checks the source in the background, then presents the picker
 * on the main thread; m_pickerController and the pending flag mark the current request. The picker
 * callbacks snapshot the request into a Request and do the heavy work in the background. Each
 * background outcome becomes a Formed, which is posted back to deliver on the main thread. When a
 * camera JPEG is geotagged, deliver parks the Request in m_locationRequest until a location, a
 * failure or the time-out finishes it, and only then answers.
 */
#include "Plugins/camera/HLNCamera.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>

#include "HollinLib/HLNBase64.h"
#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNViewController.h"
#include "HollinLib/HollinPreferences.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NumberedFile.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/foundation/Url.h"
#include "platform/media/AssetStore.h"
#include "platform/media/CaptureAuthorization.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImageDrawing.h"
#include "platform/media/ImageMetadata.h"
#include "platform/screens/CameraPermissionAlert.h"
#include "platform/ui/AlertPresenter.h"
#include "platform/ui/Application.h"

namespace {

// These texts are the messages of the ERROR answers. kNoCameraAccess and kNoAssetsAccess are also
// chosen on cancel, according to the permissions at that moment.
constexpr const char* kNoCamera = "No camera available";
constexpr const char* kNoCameraAccess = "has no access to camera";
constexpr const char* kNoAssetsAccess = "has no access to assets";
constexpr const char* kNoImageSelected = "no image selected";
constexpr const char* kUnreadable = "Could not read the picture";

// Every plain ERROR answer goes through here. IOError and InvalidAction answers build their
// results directly.
HLNPluginResult errorResult(const std::string& message)
{
    return HLNPluginResult::resultWithStatusMessageAsString(HLNResultStatus::Error, message);
}

// Gives seconds since the epoch, with the fraction kept. It is used only as the creation time of
// an album asset in saveToAlbum.
double now()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Returns an empty string when no app directories are current. Callers use that value as it is,
// both for new files and in cleanup.
std::string temporaryFolder()
{
    auto dirs = plat::AppDirs::current();
    return dirs ? dirs->temporaryDirectory() : std::string();
}

// The photo library's status: 3 (authorised) while the library grants access, else 2.
bool libraryAuthorized()
{
    return plat::AssetStore::shared()->accessGranted();
}

// --- the picture (background) ---

// The picture to encode: the picked one itself while nothing changes it. A picked file is
// decoded upright (its rows placed while decoding) when it would be redrawn upright anyway,
// and at a reduced scale when a target size is smaller; each redraw's input is let go once
// the result exists, so at most the needed full-size bitmaps are ever alive.
plat::ErrorOr<std::shared_ptr<const plat::Picture>> retrievePicture(const plat::ImagePickerInfo& info,
                                                                    const HLNPictureOptions& options)
{
    // The source is chosen in this order: the edited image (only when allowsEditing), then the
    // original image, then the raw original data decoded here. With none of the three, the result
    // is a Corrupt error.
    std::shared_ptr<const plat::Picture> picture;
    if (options.allowsEditing && info.editedImage) {
        picture = info.editedImage;
    } else if (info.originalImage) {
        picture = info.originalImage;
    } else if (info.originalImageData) {
        plat::ImageCodec::DecodeOptions decode;
        if (options.hasTargetSize()) {
            // Clamping to 65535 keeps the double inside the cast's range. For example, a
            // targetWidth of 100000 asks the decoder to fit within 65535.
            decode.fitWidth = static_cast<std::uint32_t>(std::min(options.targetWidth, 65535.0));
            decode.fitHeight = static_cast<std::uint32_t>(std::min(options.targetHeight, 65535.0));
        }
        // After an upright decode, the redraw below runs only if the decoded picture still reports
        // an orientation other than Up.
        decode.upright = options.correctOrientation || options.hasTargetSize();
        // A decode failure returns from the function. finishPicking then logs the reason and
        // answers kUnreadable.
        plat::Picture decoded = TRY(plat::ImageCodec::decodePicture(*info.originalImageData, decode));
        picture = std::make_shared<const plat::Picture>(std::move(decoded));
    } else {
        return plat::Error::fromCode(plat::ImageError::Corrupt, "the picker gave no picture");
    }
    // Replacing the pointer drops this function's hold on the unrotated picture, so it can be
    // freed once the picker info lets go of it too.
    if (options.correctOrientation && picture->orientation != plat::ImageOrientation::Up) {
        plat::Picture upright = TRY(plat::uprightPicture(*picture));
        picture = std::make_shared<const plat::Picture>(std::move(upright));
    }
    // A failed scale is not fatal: it is logged and the unscaled picture is encoded. The clamp to
    // 4e9 stays below the uint32 maximum. For example, a target of 320 by 480 asks scaledToFit for
    // 320 by 480.
    if (options.hasTargetSize()) {
        auto scaled = plat::scaledToFit(*picture, static_cast<std::uint32_t>(std::min(options.targetWidth, 4e9)),
                                        static_cast<std::uint32_t>(std::min(options.targetHeight, 4e9)));
        if (scaled)
            picture = std::make_shared<const plat::Picture>(std::move(scaled).value());
        else
            plat::log("could not scale image: " + scaled.error().reason());
    }
    return picture;
}

plat::ErrorOr<plat::Bytes> encodePicture(const plat::Picture& picture, const HLNPictureOptions& options)
{
    // encodePng takes only the bitmap and no orientation. A rotated picture is therefore redrawn
    // upright first, so the PNG shows the same way up.
    if (options.encodingType == HLNPictureOptions::Png) {
        if (picture.orientation == plat::ImageOrientation::Up)
            return plat::ImageCodec::encodePng(picture.bitmap);
        const plat::Picture upright = TRY(plat::uprightPicture(picture));
        return plat::ImageCodec::encodePng(upright.bitmap);
    }
    // Full quality (1.0) is used only when nothing reshapes the picture and either the quality is
    // 100 or the source is not the camera. For example, a library pick at quality 50 with no edit,
    // size or orientation change encodes at 1.0. A camera shot at quality 50 uses the option's
    // value out of 100.
    const bool fullQuality = !options.allowsEditing && options.targetWidth <= 0 && options.targetHeight <= 0
        && !options.correctOrientation
        && (options.qualityInteger() == 100 || options.sourceType != HLNPictureOptions::Camera);
    const double quality = fullQuality ? 1.0 : options.qualityNumber() / 100;
    // The JPEG keeps the picture's orientation, so a picture that was not redrawn still shows
    // upright.
    return plat::ImageCodec::encodeJpeg(picture.bitmap, quality, picture.orientation);
}

plat::ErrorOr<plat::Asset> saveToAlbum(const plat::Picture& picture)
{
    // The album copy is always a JPEG at kAlbumQuality, whatever the requested encoding. Its
    // metadata also carries the orientation as EXIF.
    const plat::Bytes jpeg = TRY(plat::ImageCodec::encodeJpeg(picture.bitmap, HLNCamera::kAlbumQuality, picture.orientation));
    std::string error;
    auto asset = plat::AssetStore::shared()->saveAsset(
        jpeg, "JPG", {"photo", now(), plat::exifFromOrientation(picture.orientation)}, &error);
    // The store's message is kept, but the error is reported as EACCES whatever the actual cause.
    if (!asset)
        return plat::Error(plat::Error::kErrnoDomain, EACCES, error);
    return *asset;
}

// Streams what is left of one descriptor into another.
plat::ErrorOr<void> copyAll(int from, int to)
{
    // A fixed 64 KiB stack buffer means a movie of any size is copied in chunks, never loaded
    // whole.
    char buffer[64 * 1024];
    while (true) {
        // A read interrupted by a signal is simply retried. A read of 0 bytes is the end of the
        // source and counts as success.
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return plat::Error::fromErrno("cannot read the movie");
        if (got == 0)
            return {};
        // Short writes are resumed from where they stopped. For example, if 65536 bytes were read
        // and write accepts 40000, the next write sends the remaining 25536 from offset 40000.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return plat::Error::fromErrno("cannot write the movie's copy");
            done += put;
        }
    }
}

// The extension follows encodingType: png for Png, jpg otherwise. The kTempPrefix name lets
// cleanup find the file later.
plat::ErrorOr<std::string> writeTemporary(const plat::Bytes& bytes, const HLNPictureOptions& options)
{
    return plat::writeNumberedFile(temporaryFolder(), HLNCamera::kTempPrefix,
                                   options.encodingType == HLNPictureOptions::Png ? "png" : "jpg", bytes);
}

}  // namespace

// A snapshot of one finished pick, shared by the background steps, deliver and the location timer.
// The picker is held weakly, so endRequest can tell whether this request still owns the current
// picker.
struct HLNCamera::Request {
    HLNCallbackId callbackId;
    HLNPictureOptions options;
    std::weak_ptr<HLNCameraPicker> picker;
    // While a location is asked for: the JPEG, the capture's EXIF, the provider.
    plat::Bytes data;
    plat::Value exif;
    std::shared_ptr<plat::LocationProvider> location;
    // A value of 0 means no time-out is scheduled. Both the timer and finishLocationRequest reset
    // it, so a timer that has already fired is never cancelled.
    plat::TimerId timeout = 0;
};

// The kind selects the status deliver sends. It defaults to Error with an empty message, and every
// background branch overwrites it before posting.
struct HLNCamera::Formed {
    enum class Kind { Text, File, Url, Error, IOError, Held };
    Formed(Kind k = Kind::Error, std::string v = {})
        : kind(k)
        , value(std::move(v))
    {
    }
    Kind kind;
    std::string value;  // the text, the file's path, the URL or the error's message
    plat::Bytes held;   // Held: the JPEG waiting for its location
};

// These three names are the actions the page can invoke on this plugin.
HLNCamera::HLNCamera()
{
    addAction("takePicture", &HLNCamera::takePicture);
    addAction("repositionPopover", &HLNCamera::repositionPopover);
    addAction("cleanup", &HLNCamera::cleanup);
}

// Falls back to false when there is no command delegate or the setting is missing. takePicture
// reads the same key through preferences() instead.
bool HLNCamera::usesGeolocation() const
{
    auto delegate = commandDelegate();
    if (!delegate)
        return false;
    return HollinPreferences::fromSettings(delegate->settings()).hollinBoolSettingForKey("CameraUsesGeolocation", false);
}

// Popovers are offered only on the Pad idiom. Without a shared application, the answer is false.
bool HLNCamera::popoverSupported() const
{
    auto application = plat::Application::shared();
    return application && application->userInterfaceIdiom() == plat::UserInterfaceIdiom::Pad;
}

// Without a command delegate the result is dropped, so the page gets no answer.
void HLNCamera::send(const HLNCallbackId& callbackId, const HLNPluginResult& result)
{
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, callbackId);
}

// A null picker (its weak pointer already expired) or one that is no longer current leaves the
// pending flag and the current picker untouched. This stops a late answer from ending a newer
// request.
void HLNCamera::endRequest(const std::shared_ptr<HLNCameraPicker>& picker)
{
    // A request whose picker is gone is no longer current (the plugin holds the current one).
    if (!picker || m_pickerController != picker)
        return;
    m_pickerController.reset();
    setHasPendingOperation(false);
}

std::string HLNCamera::transformedUrl(const std::string& url) const
{
    auto delegate = commandDelegate();
    auto transformer = delegate ? delegate->urlTransformer() : nullptr;
    auto parsed = plat::Url::parse(url);
    if (!transformer || !parsed)
        return url;
    return transformer(*parsed).absoluteString();
}

// --- takePicture ---

void HLNCamera::takePicture(const HLNInvokedUrlCommand& command)
{
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    // This failure is answered before the pending flag is set, so there is nothing to clear.
    if (!hostViewController()) {
        send(command.callbackId(), HLNPluginResult::resultWithStatusMessageAsString(
                                       HLNResultStatus::InvalidAction, "The camera needs the host's view controller"));
        return;
    }
    // The flag stays set until the source check fails, the presentation completes, the popover
    // shows, or endRequest runs.
    setHasPendingOperation(true);
    const bool popover = popoverSupported();
    auto weakSelf = weakFromThis(this);
    // The preferences are taken on the main thread and captured, so the background step does not
    // need the delegate.
    auto prefs = preferences();
    delegate->runInBackground([weakSelf, command, popover, prefs] {
        HLNPictureOptions options = HLNPictureOptions::fromCommand(command);
        options.popoverSupported = popover;
        options.usesGeolocation =
            prefs && prefs->hollinBoolSettingForKey("CameraUsesGeolocation", false);
        // Cropping is always turned off here, whatever the page asked.
        options.cropToSize = false;
        // Sources above 2 are passed to the availability check as -1. For example, sourceType 5 is
        // checked as -1.
        const int source = options.sourceType > 2 ? -1 : static_cast<int>(options.sourceType);
        if (!plat::ImagePickerController::isSourceTypeAvailable(source)) {
            plat::log("Camera.getPicture: source type " + std::to_string(options.sourceType) + " not available.");
            // The answer is posted to the main thread. If the plugin is gone by then, nothing is
            // sent.
            plat::mainQueue().post([weakSelf, callbackId = command.callbackId()] {
                auto self = weakSelf.lock();
                if (!self)
                    return;
                self->send(callbackId, errorResult(kNoCamera));
                self->setHasPendingOperation(false);
            });
            return;
        }
        // The camera check runs only for the camera source. Library sources never show the
        // permission alert.
        const bool denied = options.sourceType == HLNPictureOptions::Camera && plat::cameraAccessProhibited();
        plat::mainQueue().post([weakSelf, callbackId = command.callbackId(), options, denied] {
            if (auto self = weakSelf.lock())
                self->presentPicker(callbackId, options, denied);
        });
    });
}

void HLNCamera::presentPicker(HLNCallbackId callbackId, HLNPictureOptions options, bool cameraDenied)
{
    auto host = hostViewController();
    // An earlier picker still showing goes first; its request gets no answer.
    if (auto earlier = m_pickerController) {
        if (auto popover = earlier->pickerPopoverController()) {
            popover->dismissPopoverAnimated(true);
            // Clearing the popover's delegate keeps popoverControllerDidDismissPopover from
            // answering for the earlier request.
            popover->setDelegate({});
            earlier->setPickerPopoverController(nullptr);
        } else if (earlier->presentingViewController()) {
            earlier->dismissViewControllerAnimated(false);
        }
    }
    auto picker = HLNCameraPicker::createFromPictureOptions(options);
    picker->setCallbackId(std::move(callbackId));
    picker->setWebView(webView());
    // The plugin becomes the picker's delegate, so picks and cancels arrive in the methods below.
    picker->setDelegate(std::static_pointer_cast<HLNCamera>(shared_from_this()));
    m_pickerController = picker;

    // When the alert does show, the picker is still presented below. The alert's answer later
    // dismisses it and ends the request with kNoCameraAccess.
    if (cameraDenied)
        showPermissionAlert(picker);
    if (m_pickerController != picker)
        return;  // the alert could not show: the request has ended

    // In the popover path the pending flag is cleared as soon as the popover is asked to show, not
    // on any completion.
    if (options.popoverSupported && options.sourceType != HLNPictureOptions::Camera) {
        if (!picker->pickerPopoverController())
            picker->setPickerPopoverController(std::make_shared<plat::PopoverController>(picker));
        displayPopover(picker, options.popoverOptions);
        setHasPendingOperation(false);
        return;
    }
    // The host was read at the start of this method; if it was absent then, the request ends with
    // kNoCamera.
    if (!host) {
        send(picker->callbackId(), errorResult(kNoCamera));
        endRequest(picker);
        return;
    }
    auto weakSelf = weakFromThis(this);
    std::weak_ptr<HLNCameraPicker> weakPicker = picker;
    // The completion clears the flag only if this picker is still the current one. A newer request
    // keeps its own flag.
    host->presentViewController(picker, true, [weakSelf, weakPicker] {
        auto self = weakSelf.lock();
        auto picker = weakPicker.lock();
        if (self && picker && self->m_pickerController == picker)
            self->setHasPendingOperation(false);
    });
}

// Any button ends the request with kNoCameraAccess. Button 1 opens the settings first. The
// presented picker, if any, is dismissed.
void HLNCamera::showPermissionAlert(const std::shared_ptr<HLNCameraPicker>& picker)
{
    const plat::Alert alert = plat::cameraPermissionAlert();
    auto weakSelf = weakFromThis(this);
    std::weak_ptr<HLNCameraPicker> weakPicker = picker;
    // The callback id is captured by value, so the answer still goes out if the picker has been
    // freed.
    auto answer = [weakSelf, weakPicker, callbackId = picker->callbackId()](std::optional<std::size_t> button) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (button == 1u)
            plat::openSettings();
        auto picker = weakPicker.lock();
        if (picker && picker->presentingViewController())
            picker->dismissViewControllerAnimated(true);
        self->send(callbackId, errorResult(kNoCameraAccess));
        self->endRequest(picker);
    };
    auto presenter = plat::AlertPresenter::shared();
    const plat::AlertId id = presenter ? presenter->present(alert, [answer](std::optional<std::size_t> button,
                                                                            std::optional<std::string>) { answer(button); })
                                       : 0;
    // An id of 0 means the alert was not shown, or there is no presenter. Ending the request here
    // lets presentPicker see the picker is no longer current and stop.
    if (id == 0) {
        // Busy: nothing can ask the person, so the request ends here.
        plat::log("Camera: the permission alert cannot show now");
        send(picker->callbackId(), errorResult(kNoCameraAccess));
        endRequest(picker);
    }
}

// The popover is anchored to the web view's superview, or to the host view when there is none. Its
// rectangle and arrow come from the page's options.
void HLNCamera::displayPopover(const std::shared_ptr<HLNCameraPicker>& picker, const HLNValue& popoverOptions)
{
    const auto placement = HLNPopoverPlacement::fromOptions(popoverOptions);
    auto popover = picker->pickerPopoverController();
    auto view = webView();
    auto anchorView = view && view->superview() ? view->superview() : hostView();
    popover->setDelegate(std::static_pointer_cast<HLNCamera>(shared_from_this()));
    popover->presentPopoverFromRect({placement.x, placement.y, placement.width, placement.height}, anchorView,
                                    placement.arrowDir, true);
}

// Nothing happens unless the current picker's popover is visible. The popover is then shown again
// at the new place. No result is sent for this command.
void HLNCamera::repositionPopover(const HLNInvokedUrlCommand& command)
{
    auto picker = m_pickerController;
    auto popover = picker ? picker->pickerPopoverController() : nullptr;
    if (!popover || !popover->isPopoverVisible())
        return;
    popover->dismissPopoverAnimated(false);
    displayPopover(picker, command.argumentAtIndex(0));
}

// --- outcomes ---

std::shared_ptr<HLNCamera::Request> HLNCamera::requestOf(const std::shared_ptr<HLNCameraPicker>& picker) const
{
    // The callback id and options are copied now, so later steps still work if the picker is
    // freed.
    auto request = std::make_shared<Request>();
    request->callbackId = picker->callbackId();
    request->options = picker->pictureOptions();
    request->picker = picker;
    return request;
}

void HLNCamera::imagePickerControllerDidFinishPicking(plat::ImagePickerController& controller,
                                                      const plat::ImagePickerInfo& info)
{
    auto picker = std::static_pointer_cast<HLNCameraPicker>(controller.shared_from_this());
    auto request = requestOf(picker);
    // In a popover the answer is formed at once. A full-screen picker is first dismissed, and the
    // work starts in the dismissal's completion.
    if (auto popover = picker->pickerPopoverController(); popover && request->options.popoverSupported) {
        popover->dismissPopoverAnimated(true);
        popover->setDelegate({});
        picker->setPickerPopoverController(nullptr);
        finishPicking(request, info);
        return;
    }
    auto weakSelf = weakFromThis(this);
    picker->dismissViewControllerAnimated(true, [weakSelf, request, info] {
        if (auto self = weakSelf.lock())
            self->finishPicking(request, info);
    });
}

void HLNCamera::finishPicking(const std::shared_ptr<Request>& request, const plat::ImagePickerInfo& info)
{
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    const HLNPictureOptions& options = request->options;
    auto weakSelf = weakFromThis(this);
    // Every background outcome goes through this function: it hops to the main thread and calls
    // deliver only while the plugin is alive.
    auto post = [weakSelf, request](Formed formed) {
        plat::mainQueue().post([weakSelf, request, formed = std::move(formed)] {
            if (auto self = weakSelf.lock())
                self->deliver(request, formed);
        });
    };

    if (info.mediaType != plat::kMediaTypeImage) {
        // A movie: copied into tmp, answered as its file URL (no transformer).
        delegate->runInBackground([info, post] {
            plat::UniqueFd source(::open(info.mediaURL.c_str(), O_RDONLY | O_CLOEXEC));
            if (source.get() < 0) {
                post({Formed::Kind::IOError, plat::Error::fromErrno("cannot read the movie").reason()});
                return;
            }
            // The extension is taken only from a dot after the last slash. For example,
            // "/x/clip.MP4" gives "MP4", while "/a.b/clip" gives "mov".
            const auto dot = info.mediaURL.rfind('.');
            const auto slash = info.mediaURL.rfind('/');
            std::string extension = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                ? info.mediaURL.substr(dot + 1)
                : "mov";
            auto copied = plat::writeNumberedFileWith(temporaryFolder(), kTempPrefix, extension,
                                                      [&](int fd) { return copyAll(source.get(), fd); });
            if (!copied)
                post({Formed::Kind::IOError, copied.error().reason()});
            else
                post({Formed::Kind::Url, plat::Url::fileUrl(*copied)->absoluteString()});
        });
        return;
    }
    // These checks run on the main thread, so their errors are delivered directly without posting.
    if (options.encodingType > HLNPictureOptions::Png) {
        deliver(request, {Formed::Kind::Error, "Unsupported encodingType"});
        return;
    }
    if (options.destinationType > HLNPictureOptions::NativeUri) {
        deliver(request, {Formed::Kind::Error, "Unsupported destinationType"});
        return;
    }
    // A library pick with a reference URL is answered without decoding. A camera picture has none,
    // so it is saved to the album further down.
    if (options.destinationType == HLNPictureOptions::NativeUri && !info.referenceURL.empty()) {
        deliver(request, {Formed::Kind::Url, transformedUrl(info.referenceURL)});
        return;
    }
    // Geotagging applies only to JPEGs that end as text or a file, and only when the capture
    // metadata is an object. Without "{Exif}", an empty object is carried along.
    const bool geotag = options.usesGeolocation && options.encodingType == HLNPictureOptions::Jpeg
        && options.destinationType != HLNPictureOptions::NativeUri && info.mediaMetadata.is_object();
    if (geotag) {
        const auto exif = info.mediaMetadata.find("{Exif}");
        request->exif = exif != info.mediaMetadata.end() ? *exif : plat::Value::object();
    }
    delegate->runInBackground([info, options, geotag, post] {
        auto picture = retrievePicture(info, options);
        if (!picture) {
            plat::log(std::string("Camera: ") + picture.error().reason());
            post({Formed::Kind::Error, kUnreadable});
            return;
        }
        // For this destination the album asset is the answer. saveToPhotoAlbum plays no part.
        if (options.destinationType == HLNPictureOptions::NativeUri) {
            auto asset = saveToAlbum(**picture);
            if (!asset)
                post({Formed::Kind::IOError, asset.error().reason()});
            else
                post({Formed::Kind::Url, asset->url()});
            return;
        }
        auto bytes = encodePicture(**picture, options);
        if (!bytes) {
            plat::log(std::string("Camera: ") + bytes.error().reason());
            post({Formed::Kind::Error, kUnreadable});
            return;
        }
        Formed formed;
        // With a geotag, the base64 text is left empty, because the answer is formed again after
        // the location step.
        if (options.destinationType == HLNPictureOptions::DataUrl) {
            // Held back pictures are answered later: their first text is never sent.
            formed = geotag ? Formed {Formed::Kind::Text} : Formed {Formed::Kind::Text, HLNBase64::encode(
                                                                        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))};
        } else {
            auto path = writeTemporary(*bytes, options);
            formed = path ? Formed {Formed::Kind::File, *path} : Formed {Formed::Kind::IOError, path.error().reason()};
        }
        // A failed album copy is only logged; the answer does not change.
        if (options.saveToPhotoAlbum) {
            if (auto saved = saveToAlbum(**picture); !saved)
                plat::log("Camera: the album copy failed: " + saved.error().reason());
        }
        // The encoded bytes move into held. deliver ignores value for Held, and the final answer
        // is formed later by finishLocationRequest.
        if (geotag && formed.kind != Formed::Kind::IOError) {
            formed.kind = Formed::Kind::Held;
            formed.held = std::move(bytes).value();
        }
        post(std::move(formed));
    });
}

// Held starts the location step and leaves the request open. Every other kind sends exactly one
// answer and then ends the request.
void HLNCamera::deliver(const std::shared_ptr<Request>& request, const Formed& formed)
{
    auto picker = request->picker.lock();
    switch (formed.kind) {
    case Formed::Kind::Held:
        request->data = formed.held;
        startLocationRequest(request);
        return;
    case Formed::Kind::Text:
        send(request->callbackId, HLNPluginResult::resultWithStatusMessageAsString(HLNResultStatus::OK, formed.value));
        break;
    // A file path becomes a file URL, which is then passed through the URL transformer.
    case Formed::Kind::File:
        send(request->callbackId,
             HLNPluginResult::resultWithStatusMessageAsString(
                 HLNResultStatus::OK, transformedUrl(plat::Url::fileUrl(formed.value)->absoluteString())));
        break;
    // URLs are sent as formed: a movie's file URL, an already transformed reference URL, or an
    // album asset's URL.
    case Formed::Kind::Url:
        send(request->callbackId, HLNPluginResult::resultWithStatusMessageAsString(HLNResultStatus::OK, formed.value));
        break;
    case Formed::Kind::IOError:
        send(request->callbackId, HLNPluginResult::resultWithStatusMessageAsString(HLNResultStatus::IOError, formed.value));
        break;
    case Formed::Kind::Error:
        send(request->callbackId, errorResult(formed.value));
        break;
    }
    endRequest(picker);
}

void HLNCamera::imagePickerControllerDidCancel(plat::ImagePickerController& controller)
{
    auto picker = std::static_pointer_cast<HLNCameraPicker>(controller.shared_from_this());
    auto answer = [weakSelf = weakFromThis(this), weakPicker = std::weak_ptr<HLNCameraPicker>(picker),
                   callbackId = picker->callbackId(), camera = picker->pictureOptions().sourceType == HLNPictureOptions::Camera] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        // The text is chosen when the answer runs, after dismissal. A camera without Authorized
        // video capture gives kNoCameraAccess. A library without granted access gives
        // kNoAssetsAccess. Otherwise the text is kNoImageSelected.
        const char* text = kNoImageSelected;
        if (camera && plat::CaptureAuthorization::status(plat::CaptureAuthorization::MediaType::Video)
                          != plat::CaptureAuthorization::Authorized)
            text = kNoCameraAccess;
        else if (!camera && !libraryAuthorized())
            text = kNoAssetsAccess;
        self->send(callbackId, errorResult(text));
        self->endRequest(weakPicker.lock());
    };
    if (auto popover = picker->pickerPopoverController()) {
        // A picker in a popover has no presenter: close the popover and answer now.
        popover->dismissPopoverAnimated(true);
        popover->setDelegate({});
        picker->setPickerPopoverController(nullptr);
        answer();
        return;
    }
    picker->dismissViewControllerAnimated(true, answer);
}

// A picker that offers no images titles its screens "Videos".
void HLNCamera::imagePickerControllerWillShowScreen(plat::ImagePickerController& picker, plat::ViewController& screen)
{
    if (!picker.offersImages())
        screen.setTitle("Videos");
}

void HLNCamera::popoverControllerDidDismissPopover(plat::PopoverController& popover)
{
    popover.dismissPopoverAnimated(true);
    popover.setDelegate({});
    auto picker = m_pickerController;
    // The answer goes out only while the current picker still holds its popover. The pick and
    // cancel paths clear the popover first, so the same request is never answered twice. The
    // pending flag is cleared in either case.
    if (picker && picker->callbackId() && picker->pickerPopoverController()) {
        picker->setPickerPopoverController(nullptr);
        send(picker->callbackId(), errorResult(kNoImageSelected));
    }
    setHasPendingOperation(false);
}

// --- location ---

void HLNCamera::startLocationRequest(const std::shared_ptr<Request>& request)
{
    // Only one location request runs at a time. An earlier one is finished at once without a
    // location, so its picture goes out with the capture EXIF but no GPS.
    if (auto pending = m_locationRequest)
        finishLocationRequest(pending, std::nullopt);
    m_locationRequest = request;
    request->location = plat::LocationProvider::make();
    request->location->setDesiredAccuracy(kLocationAccuracy);
    request->location->setDelegate(std::static_pointer_cast<HLNCamera>(shared_from_this()));
    request->location->requestWhenInUseAuthorization();
    request->location->startUpdatingLocation();
    auto weakSelf = weakFromThis(this);
    std::weak_ptr<Request> weakRequest = request;
    // When the timer fires, it finishes the request only if the provider is still set, meaning
    // neither an update nor a failure has finished it yet.
    request->timeout = plat::mainQueue().postAfter(m_locationTimeout, [weakSelf, weakRequest] {
        auto self = weakSelf.lock();
        auto request = weakRequest.lock();
        if (self && request && request->location) {
            plat::log("Camera: no location came in time");
            // Zeroing the id first keeps finishLocationRequest from cancelling this already-fired
            // timer.
            request->timeout = 0;
            self->finishLocationRequest(request, std::nullopt);
        }
    });
}

void HLNCamera::locationProviderDidUpdate(plat::LocationProvider& provider, const plat::Location& location)
{
    // The provider is matched by identity, so updates from a provider that was replaced are
    // ignored.
    if (m_locationRequest && m_locationRequest->location.get() == &provider)
        finishLocationRequest(m_locationRequest, location);
}

void HLNCamera::locationProviderDidFail(plat::LocationProvider& provider, const plat::Error& error)
{
    if (m_locationRequest && m_locationRequest->location.get() == &provider) {
        plat::log("Camera: no location: " + error.reason());
        finishLocationRequest(m_locationRequest, std::nullopt);
    }
}

void HLNCamera::finishLocationRequest(std::shared_ptr<Request> request, std::optional<plat::Location> location)
{
    // Resetting the provider below makes this a run-once guard: the update, the failure and the
    // time-out can each arrive, but only the first one proceeds.
    if (!request->location)
        return;
    request->location->stopUpdatingLocation();
    request->location.reset();
    if (request->timeout)
        plat::mainQueue().cancel(request->timeout);
    request->timeout = 0;
    if (m_locationRequest == request)
        m_locationRequest.reset();
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    auto weakSelf = weakFromThis(this);
    delegate->runInBackground([weakSelf, request, location] {
        // Without a location, only the capture EXIF is written. If tagging fails, the untagged
        // JPEG is answered instead.
        auto tagged = plat::ImageMetadata::addExifAndGps(request->data, request->exif, location);
        if (!tagged)
            plat::log("Camera: " + tagged.error().reason());
        const plat::Bytes& bytes = tagged ? *tagged : request->data;
        Formed formed;
        if (request->options.destinationType == HLNPictureOptions::DataUrl) {
            formed = {Formed::Kind::Text,
                      HLNBase64::encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))};
        } else {
            auto path = writeTemporary(bytes, request->options);
            formed = path ? Formed {Formed::Kind::File, *path} : Formed {Formed::Kind::IOError, path.error().reason()};
        }
        // The bytes are released once formed. The shared Request itself lives on in the posted
        // lambda until deliver has run.
        request->data.clear();
        plat::mainQueue().post([weakSelf, request, formed = std::move(formed)] {
            if (auto self = weakSelf.lock())
                self->deliver(request, formed);
        });
    });
}

// --- cleanup ---

void HLNCamera::cleanup(const HLNInvokedUrlCommand& command)
{
    const std::string folder = temporaryFolder();
    auto files = plat::FileManager::defaultManager();
    bool failed = false;
    // Only entries whose relative path begins with kTempPrefix are removed.
    for (const std::string& path : files->subpathsOfDirectory(folder)) {
        if (path.rfind(kTempPrefix, 0) != 0)
            continue;
        const std::string full = folder + "/" + path;
        plat::Error error;
        // A failed removal does not stop the loop. All failures together produce a single IOError
        // answer, and an OK answer otherwise.
        if (!files->removeItem(full, &error)) {
            plat::log("Failed to delete: " + full + " (error: " + error.reason() + ")");
            failed = true;
        }
    }
    send(command.callbackId(), failed ? HLNPluginResult::resultWithStatusMessageAsString(
                                            HLNResultStatus::IOError, "One or more files failed to be deleted.")
                                      : HLNPluginResult::resultWithStatus(HLNResultStatus::OK));
}
