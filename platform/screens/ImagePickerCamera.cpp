// The image picker's camera (source 1): the camera pipeline's live picture and the
// shutter, whose still carries a synthesised "{Exif}" block.
#include "platform/screens/ImagePickerController.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/media/CameraPipeline.h"
#include "platform/media/CaptureAuthorization.h"
#include "platform/screens/ImagePickerSteps.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/MediaView.h"

namespace plat {

using namespace imagepicker;

namespace {

// "YYYY:MM:DD HH:MM:SS" of now, the local time EXIF dates are written in.
std::string exifDateNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// A camera still's metadata, as a camera writes it for the picture it took.
Value captureMetadata(std::uint32_t width, std::uint32_t height)
{
    const std::string date = exifDateNow();
    Value exif = Value::object();
    exif["DateTimeOriginal"] = date;
    exif["DateTimeDigitized"] = date;
    exif["PixelXDimension"] = width;
    exif["PixelYDimension"] = height;
    exif["ColorSpace"] = 1;
    Value metadata = Value::object();
    metadata["{Exif}"] = std::move(exif);
    return metadata;
}

}  // namespace

void ImagePickerController::addCameraViews(View& view)
{
    const double width = view.bounds().size.width;
    const double height = view.bounds().size.height;
    auto preview = std::make_shared<MediaView>(
        Rect(0, kTitleBarHeight, width, std::max(0.0, height - kTitleBarHeight - kShutterBarHeight)));
    preview->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    m_preview = preview;
    view.addSubview(preview);
    // The shutter's bar: "Take Photo", or in the video mode a record/stop button with
    // the elapsed time to its right while a movie is recorded.
    const bool video = m_cameraCaptureMode == ImagePickerCameraCaptureMode::Video;
    auto shutter = std::make_shared<Button>(Rect(width / 2 - 60, height - kShutterBarHeight + 16, 120, 56));
    shutter->setTitle(video ? "Record" : "Take Photo");
    shutter->setAutoresizingMask(kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleRightMargin
                                 | kAutoresizingFlexibleTopMargin);
    std::weak_ptr<ImagePickerController> weakSelf = weakOf(this);
    shutter->setAction([weakSelf, video] {
        auto self = weakSelf.lock();
        if (self && video)
            self->toggleRecording();
        else if (self)
            self->takePicture();
    });
    view.addSubview(shutter);
    if (!video) {
        m_shutter = shutter;
    } else {
        shutter->setTintColor(kRecordRed);
        m_record = shutter;
        auto elapsed = std::make_shared<Label>(Rect(width / 2 + 72, height - kShutterBarHeight + 16, 72, 56));
        elapsed->setTextColor(kWhite);
        elapsed->setAutoresizingMask(kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleTopMargin);
        elapsed->setHidden(true);
        m_elapsed = elapsed;
        view.addSubview(elapsed);
    }
}

void ImagePickerController::startCamera()
{
    auto preview = m_preview.lock();
    if (!preview || isCameraRunning())
        return;
    const auto status = CaptureAuthorization::status(CaptureAuthorization::MediaType::Video);
    if (status == CaptureAuthorization::Denied || status == CaptureAuthorization::Restricted) {
        // No device is opened without access: the picture stays blank.
        if (auto shutter = m_shutter.lock())
            shutter->setEnabled(false);
        if (auto record = m_record.lock())
            record->setEnabled(false);
        return;
    }
    if (!m_camera)
        m_camera = CameraPipeline::create();
    if (!m_camera) {
        showMessage("No camera available");
        return;
    }
    std::weak_ptr<ImagePickerController> weakSelf = weakOf(this);
    m_camera->setErrorHandler([weakSelf](const Error& error) {
        if (auto self = weakSelf.lock())
            self->showMessage("The camera stopped: " + error.reason());
    });
    auto started = m_camera->start(preview, preview->pixelSize());
    if (started.isError()) {
        log("ImagePicker: the camera did not start: " + started.error().reason());
        showMessage("The camera did not start: " + started.error().reason());
        return;
    }
    showMessage({});
    // Says so once the first picture is there (a person, or a test's click, may take it).
    m_frameWatch = mainQueue().scheduleRepeating(std::chrono::milliseconds(50), [weakSelf] {
        auto self = weakSelf.lock();
        auto preview = self ? self->m_preview.lock() : nullptr;
        if (!preview || preview->frameCount() == 0)
            return;
        log("ImagePicker: the camera's picture is showing");
        mainQueue().cancel(std::exchange(self->m_frameWatch, 0));
    });
}

void ImagePickerController::stopCamera()
{
    if (m_frameWatch)
        mainQueue().cancel(std::exchange(m_frameWatch, 0));
    // A movie still being recorded is dropped with its file, and the screen is ready to
    // record again when it shows once more.
    endRecording();
    if (m_camera)
        m_camera->stop();
}

void ImagePickerController::takePicture()
{
    if (m_hasOutcome || m_edit || !m_camera)
        return;
    auto still = m_camera->takePicture();
    if (!still) {
        showMessage(still.error().reason());
        return;
    }
    auto picture = std::make_shared<Picture>();
    picture->bitmap.width = static_cast<std::uint32_t>(still->width);
    picture->bitmap.height = static_cast<std::uint32_t>(still->height);
    picture->bitmap.pixels = std::move(still->rgba);
    ImagePickerInfo info;
    info.mediaType = kMediaTypeImage;
    info.mediaMetadata = captureMetadata(picture->bitmap.width, picture->bitmap.height);
    info.originalImage = std::move(picture);
    pickedPicture(std::move(info));
}

}  // namespace plat
