/*
 * Implements the capture plugin's five actions. captureAudio presents the audio recorder screen
 * and sets m_inUse, which that screen clears when it closes, so only one recording runs at a time.
 * captureImage and captureVideo share presentPicker. One picker and its callback id are kept at a
 * time, and closePicker is the single gate that hands out the callback id, so each picker request
 * gets one answer, whether from cancel, finish or the permission alert. Photos are encoded and
 * written in the background, copied to the album, and answered with mediaRecord. getMediaModes and
 * getFormatData do their probing off the main thread and deliver results on it.
 */
#include "Plugins/media-capture/HLNCapture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <utility>

#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNJSONWriter.h"
#include "HollinLib/HLNPluginResult.h"
#include "HollinLib/HLNViewController.h"
#include "Plugins/file/HLNFile.h"
#include "Plugins/file/HLNFilesystemURL.h"
#include "Plugins/media-capture/HLNAudioRecorderViewController.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/media/AssetStore.h"
#include "platform/media/Bitmap.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/MediaDevices.h"
#include "platform/media/MediaInspector.h"
#include "platform/screens/CameraPermissionAlert.h"
#include "platform/ui/AlertPresenter.h"

namespace {

HLNValue modeList(std::initializer_list<const char*> types)
{
    HLNValue list = HLNValue::array();
    for (const char* type : types)
        list.push_back({{"type", type}, {"height", 0}, {"width", 0}});
    return list;
}

// The displayed size of an image file from its header (the first 64 KiB hold it).
std::optional<std::pair<std::uint32_t, std::uint32_t>> imageSize(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::vector<std::uint8_t> head(64 * 1024);
    // A file shorter than 64 KiB reads fewer bytes; resizing to gcount hands the codec only the
    // bytes actually read.
    file.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    head.resize(std::size_t(file.gcount()));
    auto header = plat::ImageCodec::readHeader(head);
    if (header.isError())
        return std::nullopt;
    // Orientations 5 to 8 turn the picture a quarter: its sides swap.
    if (header->exifOrientation >= 5 && header->exifOrientation <= 8)
        return std::pair {header->height, header->width};
    return std::pair {header->width, header->height};
}

}  // namespace

HLNCapture::HLNCapture()
{
    addAction("captureAudio", &HLNCapture::captureAudio);
    addAction("captureImage", &HLNCapture::captureImage);
    addAction("captureVideo", &HLNCapture::captureVideo);
    addAction("getMediaModes", &HLNCapture::getMediaModes);
    addAction("getFormatData", &HLNCapture::getFormatData);
}

void HLNCapture::pluginInitialize()
{
    // Cleared when the plugin starts, so a capture can begin.
    m_inUse = false;
}

void HLNCapture::sendError(const HLNCallbackId& callbackId, ErrorCode code)
{
    // With no command delegate, the error is dropped and the call gets no answer.
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(HLNPluginResult::resultWithStatusMessageToErrorObject(HLNResultStatus::Error, code),
                                   callbackId);
}

void HLNCapture::captureAudio(const HLNInvokedUrlCommand& command)
{
    auto& devices = plat::MediaDevices::shared();
    // Hardware support is checked before the busy flag, so a device without audio always answers
    // NotSupported, even during a recording.
    if (!devices.canRecordAudio() || !devices.isAvailable(plat::MediaKind::Audio)) {
        sendError(command.callbackId(), NotSupported);
        return;
    }
    if (m_inUse) {
        sendError(command.callbackId(), ApplicationBusy);
        return;
    }
    // A number of seconds limits the recording; 0, negative or not a number: no limit.
    const HLNValue options = command.argumentAtIndex(0);
    std::optional<double> duration;
    if (options.is_object() && options.contains("duration") && options["duration"].is_number()
        && options["duration"].get<double>() > 0)
        duration = options["duration"].get<double>();
    auto host = hostViewController();
    // The screen is presented over the topmost presented controller, so something already on
    // screen does not block it.
    auto top = host ? std::static_pointer_cast<plat::ViewController>(host)->topPresentedViewController() : nullptr;
    if (!top) {
        sendError(command.callbackId(), InternalError);
        return;
    }
    auto recorder = std::make_shared<HLNAudioRecorderViewController>(std::static_pointer_cast<HLNCapture>(shared_from_this()),
                                                                     duration, command.callbackId());
    // Set before presenting: a load failure calls setInUse(false) during presentation, and setting
    // the flag afterwards would leave it stuck on.
    m_inUse = true;
    // A recorder that cannot be made closes its screen while it loads, answering the call;
    // it is then never shown.
    top->presentViewController(HLNAudioRecorderViewController::inNavigationController(recorder), true);
}

HLNValue HLNCapture::supportedModes(const plat::MediaDevices::CameraAvailability& found)
{
    // Audio is always reported as null. Video needs both a camera and movie support. Example: a
    // camera without movies gives the image list and null video.
    return {
        {"image", found.camera ? modeList({"image/jpeg", "image/png"}) : HLNValue(nullptr)},
        {"video", found.camera && found.movies ? modeList({"video/quicktime"}) : HLNValue(nullptr)},
        {"audio", nullptr},
    };
}

void HLNCapture::getMediaModes(const HLNInvokedUrlCommand&)
{
    // The devices are probed off the main thread; the page hears the modes when they are known.
    plat::MediaDevices::shared().probeCamera(
        [weakSelf = weakFromThis(this)](const plat::MediaDevices::CameraAvailability& found) {
            auto self = weakSelf.lock();
            auto delegate = self ? self->commandDelegate() : nullptr;
            if (delegate)
                delegate->evalJs("navigator.device.capture.setSupportedModes("
                                 + HLNJSONWriter::scriptLiteral(supportedModes(found)) + ");");
        });
}

HLNValue HLNCapture::formatData(const std::string& path, const std::string& mimeType)
{
    // These defaults are returned unchanged for an unrecognized type, or when inspection fails.
    HLNValue data = {{"codecs", nullptr}, {"bitrate", 0}, {"height", 0}, {"width", 0}, {"duration", 0}};
    // The type is matched by substring anywhere in it, so "image/png" takes this branch; the
    // checks run in image, video, audio order.
    if (mimeType.find("image/") != std::string::npos) {
        if (auto size = imageSize(path)) {
            data["width"] = size->first;
            data["height"] = size->second;
        }
    } else if (mimeType.find("video/") != std::string::npos) {
        auto format = plat::MediaInspector::inspect(path);
        if (format.isError())
            return data;
        // Video values are narrowed to float, while the audio branch keeps the inspector's own
        // values.
        data["duration"] = float(format->duration);
        if (format->hasVideo) {
            data["height"] = float(format->height);
            data["width"] = float(format->width);
        } else {
            plat::log("No video tracks found for " + path);
        }
    } else if (mimeType.find("audio/") != std::string::npos) {
        auto format = plat::MediaInspector::inspect(path);
        if (format.isError())
            return data;
        data["duration"] = format->duration;
        data["bitrate"] = format->bitrate;
    }
    return data;
}

void HLNCapture::getFormatData(const HLNInvokedUrlCommand& command)
{
    const HLNValue path = command.argumentAtIndex(0);
    const HLNValue given = command.argumentAtIndex(1);
    std::optional<std::string> mimeType;
    // An explicit type string takes priority; the type is derived from the path only when none is
    // given.
    if (given.is_string())
        mimeType = given.get<std::string>();
    else if (path.is_string())
        mimeType = HLNFile::getMimeTypeFromPath(path.get<std::string>());
    // A non-string path, or a path with no known type, is rejected with InvalidArgument.
    if (!path.is_string() || !mimeType) {
        sendError(command.callbackId(), InvalidArgument);
        return;
    }
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    const HLNCallbackId callbackId = command.callbackId();
    // The inspector blocks: the reading runs in the background, the answer goes out on the
    // main thread.
    std::weak_ptr<HLNCommandDelegate> weakDelegate = delegate;
    // The path and type are copied into the task, and the delegate is held weakly, so the result
    // is dropped if the delegate is gone by the time the task finishes.
    delegate->runInBackground([weakDelegate, callbackId, path = path.get<std::string>(), type = *mimeType] {
        HLNValue data = formatData(path, type);
        plat::MainQueue::shared().post([weakDelegate, callbackId, data = std::move(data)] {
            if (auto delegate = weakDelegate.lock())
                delegate->sendPluginResult(
                    HLNPluginResult::resultWithStatusMessageAsDictionary(HLNResultStatus::OK, data), callbackId);
        });
    });
}

// --- photos and videos ---

void HLNCapture::captureImage(const HLNInvokedUrlCommand& command)
{
    if (!plat::ImagePickerController::isSourceTypeAvailable(int(plat::ImagePickerSourceType::Camera))) {
        plat::log("Capture.imageCapture: camera not available.");
        sendError(command.callbackId(), NotSupported);
        return;
    }
    // Only the image type is requested, and no extra configuration is applied.
    presentPicker(command, {plat::kMediaTypeImage});
}

void HLNCapture::captureVideo(const HLNInvokedUrlCommand& command)
{
    const int camera = int(plat::ImagePickerSourceType::Camera);
    std::string chosen;
    if (plat::ImagePickerController::isSourceTypeAvailable(camera)) {
        // The movie type is preferred; the video type is used only when the camera offers no movie
        // type.
        for (const char* type : {plat::kMediaTypeMovie, plat::kMediaTypeVideo}) {
            auto types = plat::ImagePickerController::availableMediaTypes(camera);
            if (std::find(types.begin(), types.end(), type) != types.end()) {
                chosen = type;
                break;
            }
        }
    }
    if (chosen.empty()) {
        plat::log("Capture.captureVideo: video mode not available.");
        sendError(command.callbackId(), NotSupported);
        m_picker.reset();
        return;
    }
    const HLNValue options = command.argumentAtIndex(0);
    presentPicker(command, {chosen}, [&](plat::ImagePickerController& picker) {
        picker.setCameraCaptureMode(plat::ImagePickerCameraCaptureMode::Video);
        // A number of seconds limits a movie; 0, negative or not a number: no limit.
        if (chosen == plat::kMediaTypeMovie && options.is_object() && options.contains("duration")
            && options["duration"].is_number())
            picker.setVideoMaximumDuration(options["duration"].get<double>());
    });
}

void HLNCapture::presentPicker(const HLNInvokedUrlCommand& command, std::vector<std::string> mediaTypes,
                               const std::function<void(plat::ImagePickerController&)>& configure)
{
    // The plugin becomes the delegate, so cancel and finish arrive at the handlers below.
    auto picker = std::make_shared<plat::ImagePickerController>();
    picker->setDelegate(std::static_pointer_cast<HLNCapture>(shared_from_this()));
    picker->setSourceType(int(plat::ImagePickerSourceType::Camera));
    picker->setAllowsEditing(false);
    picker->setMediaTypes(std::move(mediaTypes));
    // Configuration runs before presentation, so capture mode and duration are already set when
    // the picker appears.
    if (configure)
        configure(*picker);
    auto host = hostViewController();
    auto top = host ? std::static_pointer_cast<plat::ViewController>(host)->topPresentedViewController() : nullptr;
    if (!top) {
        sendError(command.callbackId(), InternalError);
        return;
    }
    // The picker and callback id are stored only once a presenter exists. A newer picker replaces
    // an older one, whose later events closePicker then ignores.
    m_picker = picker;
    m_pickerCallbackId = command.callbackId();
    top->presentViewController(picker, true);
    // The camera refused: the picker shows, the alert over it on a later turn.
    if (plat::cameraAccessProhibited()) {
        auto weakSelf = weakFromThis(this);
        std::weak_ptr<plat::ImagePickerController> weakPicker = picker;
        plat::MainQueue::shared().post([weakSelf, weakPicker] {
            auto self = weakSelf.lock();
            auto picker = weakPicker.lock();
            if (self && picker)
                self->showPermissionAlert(picker);
        });
    }
}

void HLNCapture::showPermissionAlert(const std::shared_ptr<plat::ImagePickerController>& picker)
{
    if (m_picker != picker)
        return;  // answered meanwhile
    auto weakSelf = weakFromThis(this);
    std::weak_ptr<plat::ImagePickerController> weakPicker = picker;
    // Either button ends the request with {code 4}; the audio recorder's busy flag is not
    // this request's to change.
    auto answer = [weakSelf, weakPicker](std::optional<std::size_t> button) {
        auto self = weakSelf.lock();
        auto picker = weakPicker.lock();
        if (!self || !picker)
            return;
        // Only button index 1 also opens the settings; every outcome goes through closePicker, so
        // a picker that already answered sends nothing.
        if (button == 1u)
            plat::openSettings();
        if (auto callbackId = self->closePicker(*picker))
            self->sendError(*callbackId, PermissionDenied);
    };
    auto presenter = plat::AlertPresenter::shared();
    // An id of 0 means the alert was not shown, whether because there is no presenter or because
    // presentation failed.
    const plat::AlertId id
        = presenter ? presenter->present(plat::cameraPermissionAlert(),
                                         [answer](std::optional<std::size_t> button, std::optional<std::string>) {
                                             answer(button);
                                         })
                    : 0;
    if (id == 0) {
        // Nothing can ask the person now: the request ends as a refusal.
        plat::log("Capture: the camera permission alert cannot show now");
        answer(std::nullopt);
    }
}

std::optional<HLNCallbackId> HLNCapture::closePicker(plat::ImagePickerController& picker)
{
    // A picker that is not the current one, or one whose callback id has already been taken,
    // yields nothing; this keeps a picker from answering twice.
    if (m_picker.get() != &picker || !m_pickerCallbackId)
        return std::nullopt;
    // The id is taken before the dismissal, so any re-entrant call during it finds nothing to
    // answer.
    auto callbackId = std::exchange(m_pickerCallbackId, std::nullopt);
    picker.dismissViewControllerAnimated(true);
    m_picker.reset();
    return callbackId;
}

void HLNCapture::imagePickerControllerDidCancel(plat::ImagePickerController& picker)
{
    if (auto callbackId = closePicker(picker))
        sendError(*callbackId, NoMediaFiles);
}

void HLNCapture::imagePickerControllerDidFinishPicking(plat::ImagePickerController& picker,
                                                       const plat::ImagePickerInfo& info)
{
    auto closed = closePicker(picker);
    if (!closed)
        return;
    const HLNCallbackId callbackId = *closed;
    // An empty media type is treated as an image.
    if (info.mediaType.empty() || info.mediaType == plat::kMediaTypeImage) {
        if (info.originalImage) {
            answerPhoto(callbackId, info.originalImage);
            return;
        }
    } else if (info.mediaType == plat::kMediaTypeMovie || info.mediaType == plat::kMediaTypeVideo) {
        // A video of the fallback type is a recording too: answered like a movie.
        if (!info.mediaURL.empty()) {
            if (auto delegate = commandDelegate())
                delegate->sendPluginResult(HLNPluginResult::resultWithStatusMessageAsArray(
                                               HLNResultStatus::OK, HLNValue::array({mediaRecord(info.mediaURL)})),
                                           callbackId);
            return;
        }
    }
    // A type with no image or file attached, or an unknown type, ends as InternalError.
    sendError(callbackId, InternalError);
}

void HLNCapture::answerPhoto(const HLNCallbackId& callbackId, std::shared_ptr<const plat::Picture> picture)
{
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    auto appDirs = plat::AppDirs::current();
    const std::string folder = appDirs ? appDirs->temporaryDirectory() : std::string();
    // The capture time, in seconds since the epoch, is taken on the main thread before encoding
    // starts, and only the album copy uses it.
    const double captured = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::weak_ptr<HLNCommandDelegate> weakDelegate = delegate;
    // Encoding and writing run in the background; the answer goes out on the main thread.
    delegate->runInBackground([weakDelegate, callbackId, picture, folder, captured] {
        // The picture is shared into the task, so it stays alive until encoding finishes.
        auto written = writePhoto(*picture, folder);
        plat::MainQueue::shared().post([weakDelegate, callbackId, written = std::move(written), captured] {
            auto delegate = weakDelegate.lock();
            if (!delegate)
                return;
            if (written.isError()) {
                plat::log("Error saving image: " + written.error().reason());
                delegate->sendPluginResult(
                    HLNPluginResult::resultWithStatusMessageToErrorObject(HLNResultStatus::IOError, InternalError),
                    callbackId);
                return;
            }
            // The album's copy; its outcome is only logged.
            if (auto store = plat::AssetStore::shared()) {
                // The album receives the bytes read back from the written file, not the encoded
                // buffer.
                std::ifstream file(*written, std::ios::binary);
                plat::Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
                std::string error;
                if (!store->saveAsset(bytes, "JPG", {"photo", captured, 1}, &error))
                    plat::log("Capture: the photo was not saved to the album: " + error);
            }
            // The answer is sent whether or not the album save succeeded.
            delegate->sendPluginResult(HLNPluginResult::resultWithStatusMessageAsArray(
                                           HLNResultStatus::OK, HLNValue::array({mediaRecord(*written, "image/jpeg")})),
                                       callbackId);
        });
    });
}

plat::ErrorOr<std::string> HLNCapture::writePhoto(const plat::Picture& picture, const std::string& folder)
{
    // JPEG quality is 0.5, and the picture's orientation is passed to the encoder.
    auto jpeg = plat::ImageCodec::encodeJpeg(picture.bitmap, 0.5, picture.orientation);
    if (jpeg.isError())
        return jpeg.releaseError();
    // Written beside, then renamed without replacing: a name taken meanwhile is skipped.
    const std::string temporary = folder + "/.photo-XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    // mkstemp replaces the X's with a unique name and creates the file, so concurrent writers
    // never share a temporary file.
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        return plat::Error::fromErrno("cannot write a photo in " + folder);
    const auto& bytes = *jpeg;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may accept fewer bytes than asked; the loop resumes from `done` until all bytes
        // are written.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            auto error = plat::Error::fromErrno(std::string("cannot write ") + name.data());
            ::close(fd);
            ::unlink(name.data());
            return error;
        }
        done += std::size_t(n);
    }
    // The bytes are flushed and the file closed before it receives its final name, so a named
    // photo is never partly written.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        auto error = plat::Error::fromErrno(std::string("cannot write ") + name.data());
        ::unlink(name.data());
        return error;
    }
    for (int number = 1; number < 1000000; ++number) {
        char file[32];
        std::snprintf(file, sizeof file, "photo_%03d.jpg", number);
        const std::string path = folder + "/" + file;
        // Example: with photo_001.jpg and photo_002.jpg taken, the first two renames fail with
        // EEXIST and the third gives photo_003.jpg. Numbers past 999 use more digits, such as
        // photo_1000.jpg.
        if (::renameat2(AT_FDCWD, name.data(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
            return path;
        // Any error other than a taken name stops the search and removes the temporary file.
        if (errno != EEXIST) {
            auto error = plat::Error::fromErrno("cannot name the photo " + path);
            ::unlink(name.data());
            return error;
        }
    }
    ::unlink(name.data());
    // This is reached only after every number from 1 to 999999 was taken.
    return plat::Error::fromErrno(EEXIST, "no free photo name in " + folder);
}

HLNValue HLNCapture::mediaRecord(const std::string& path, std::optional<std::string> mimeType)
{
    const auto slash = path.rfind('/');
    // Example: "/tmp/x/audio_001.wav" gives the name "audio_001.wav"; a path with no slash uses
    // the whole path as the name.
    HLNValue record = {{"name", slash == std::string::npos ? path : path.substr(slash + 1)}, {"fullPath", path}};
    // The file plugin maps the path itself, links resolved, never parsed as a URL.
    char resolved[PATH_MAX];
    // localURL is set only when the file plugin exists, the path resolves on disk, and the plugin
    // can map it to a URL.
    if (auto files = HLNFile::filePlugin(); files && ::realpath(path.c_str(), resolved)) {
        if (auto url = files->fileSystemURLforLocalPath(resolved))
            record["localURL"] = url->absoluteURL();
    }
    if (!mimeType)
        mimeType = HLNFile::getMimeTypeFromPath(path);
    // A given type is used as is; otherwise the type comes from the path, and null when none is
    // known.
    record["type"] = mimeType ? HLNValue(*mimeType) : HLNValue(nullptr);
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        record["size"] = std::uint64_t(status.st_size);
        // Milliseconds since the epoch: 1.5 s (1 s plus 500000000 ns) gives 1500.
        record["lastModifiedDate"] = double(status.st_mtim.tv_sec) * 1000.0 + double(status.st_mtim.tv_nsec) / 1e6;
    } else {
        // A file that cannot be stat'ed reports size 0 and date 0 instead of failing the record.
        record["size"] = 0;
        record["lastModifiedDate"] = 0;
    }
    return record;
}
