/*
 * Runs the picker's screens and the process-wide source availability. Availability flags and
 * camera probes live in globals under one mutex, read by the static queries and put back by the
 * service reset. A controller builds either a camera screen or a library grid in loadView, starts
 * the camera or the listing when it appears, and routes each pick through pickedPicture or
 * finishPicking. With editing allowed, a picture first passes a square crop overlay. Slow work
 * runs on the background queue and returns to the main queue through weak references; m_hasOutcome
 * lets only the first finish or cancel through, and m_picking refuses new picks while one is in
 * flight.
 */
#include "platform/ui/ImagePickerController.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <optional>

#include <cstdio>
#include <ctime>
#include <fstream>

#include "platform/foundation/AppDirs.h"
#include "platform/foundation/BackgroundQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Service.h"
#include "platform/media/AssetStore.h"
#include "platform/media/CameraPipeline.h"
#include "platform/media/CaptureAuthorization.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImageDrawing.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/FileChooser.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/MediaView.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/Screen.h"

namespace plat {

namespace {

// Guards the availability flags, the named camera media types and both probes, which the static
// queries may read from any thread.
std::mutex g_availabilityMutex;
// One flag per source type 0 to 2, indexed by the type's value; all start available.
std::array<bool, 3> g_available {true, true, true};
// The camera's media types when a test or the desktop start named them (a camera without
// a movie type); otherwise pictures and movies.
std::optional<std::vector<std::string>> g_cameraMediaTypes;
// When set, it decides the camera's media types and wins over g_cameraMediaTypes.
std::function<std::vector<std::string>()> g_cameraMediaTypesProbe;
// When set, it alone decides whether the camera is available, in place of its flag.
std::function<bool()> g_cameraProbe;

// The screens' layout, in points: the title bar on top, the shutter's bar at the bottom.
constexpr double kTitleBarHeight = 64;
// The preview, the grid, the edit overlay and its picture area are all sized from the view's
// height minus these bars.
constexpr double kShutterBarHeight = 88;
// Thumbnails are drawn this many pixels square (twice the cells' points, for sharpness).
constexpr double kCellPoints = 96;
constexpr std::uint32_t kThumbnailPixels = 192;

const Color kWhite {1, 1, 1, 1};
const Color kRecordRed {0.9, 0.1, 0.1, 1};

// "YYYY:MM:DD HH:MM:SS" of now, the local time EXIF dates are written in.
std::string exifDateNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions.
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

// A picture made small enough to show, as an image the renderer draws (none when it
// cannot be drawn).
std::shared_ptr<const Image> imageToShow(const Picture& picture, std::uint32_t width, std::uint32_t height)
{
    // The picture is scaled to fit width by height, then encoded to PNG so that it becomes an
    // encoded Image; a failure at either step gives none.
    auto scaled = scaledToFit(picture, width, height);
    if (!scaled)
        return nullptr;
    auto png = ImageCodec::encodePng(scaled->bitmap);
    return png ? Image::fromData(std::move(png).value()) : nullptr;
}

template<typename Self>
std::weak_ptr<Self> weakOf(Self* self)
{
    // self must already be owned by a shared_ptr, or shared_from_this throws std::bad_weak_ptr.
    // The cast gives a weak pointer of the derived type for callbacks to lock later.
    return std::static_pointer_cast<Self>(self->shared_from_this());
}

}  // namespace

bool ImagePickerController::isSourceTypeAvailable(int sourceType)
{
    // Types outside 0 to 2 are never available.
    if (sourceType < 0 || sourceType > 2)
        return false;
    std::function<bool()> probe;
    {
        std::lock_guard lock(g_availabilityMutex);
        // The probe is copied out and called after the lock is released, so a probe that calls
        // back into these statics does not block on the mutex. Any type but the camera, and the
        // camera with no probe, reads its flag.
        if (sourceType != static_cast<int>(ImagePickerSourceType::Camera) || !g_cameraProbe)
            return g_available[static_cast<std::size_t>(sourceType)];
        probe = g_cameraProbe;
    }
    return probe();
}

std::vector<std::string> ImagePickerController::availableMediaTypes(int sourceType)
{
    // An unavailable source has no media types.
    if (!isSourceTypeAvailable(sourceType))
        return {};
    std::function<std::vector<std::string>()> probe;
    {
        std::lock_guard lock(g_availabilityMutex);
        const bool camera = sourceType == static_cast<int>(ImagePickerSourceType::Camera);
        // For the camera the probe comes first, then the named types. Every other source, and a
        // camera with neither, offers pictures and movies.
        if (camera && g_cameraMediaTypesProbe)
            probe = g_cameraMediaTypesProbe;
        else if (camera && g_cameraMediaTypes)
            return *g_cameraMediaTypes;
        else
            return {kMediaTypeImage, kMediaTypeMovie};
    }
    // Called outside the lock, for the same reason as the camera probe.
    return probe();
}

void ImagePickerController::setCameraMediaTypesProbe(std::function<std::vector<std::string>()> probe)
{
    std::lock_guard lock(g_availabilityMutex);
    g_cameraMediaTypesProbe = std::move(probe);
}

void ImagePickerController::setCameraMediaTypes(std::vector<std::string> types)
{
    std::lock_guard lock(g_availabilityMutex);
    g_cameraMediaTypes = std::move(types);
}

void ImagePickerController::setSourceTypeAvailable(int sourceType, bool available)
{
    // Out-of-range types are ignored, as in the query.
    if (sourceType < 0 || sourceType > 2)
        return;
    std::lock_guard lock(g_availabilityMutex);
    g_available[static_cast<std::size_t>(sourceType)] = available;
}

void ImagePickerController::setCameraProbe(std::function<bool()> probe)
{
    std::lock_guard lock(g_availabilityMutex);
    g_cameraProbe = std::move(probe);
}

namespace {
void resetAvailability()
{
    // Puts every availability setting back to its start: all sources available, no named camera
    // types, no probes.
    std::lock_guard lock(g_availabilityMutex);
    g_available = {true, true, true};
    g_cameraMediaTypes.reset();
    g_cameraMediaTypesProbe = nullptr;
    g_cameraProbe = nullptr;
}
// Registers resetAvailability with enrolServiceReset during static initialisation; the flag only
// holds the result so that the call runs.
[[maybe_unused]] const bool g_resetEnrolled =
    enrolServiceReset(service_order::kUi + 10, "ImagePickerController", resetAvailability);
}  // namespace

void ImagePickerController::resetForTesting() { resetAvailability(); }

ImagePickerController::ImagePickerController() = default;

ImagePickerController::~ImagePickerController()
{
    // Cancels both repeating timers, so neither fires after the controller is gone.
    if (m_frameWatch)
        mainQueue().cancel(m_frameWatch);
    if (m_elapsedTimer)
        mainQueue().cancel(m_elapsedTimer);
}

bool ImagePickerController::offersImages() const
{
    return std::find(m_mediaTypes.begin(), m_mediaTypes.end(), kMediaTypeImage) != m_mediaTypes.end();
}

bool ImagePickerController::offersMovies() const
{
    return std::find(m_mediaTypes.begin(), m_mediaTypes.end(), kMediaTypeMovie) != m_mediaTypes.end();
}

bool ImagePickerController::isCameraRunning() const
{
    return m_camera && m_camera->isRunning();
}

void ImagePickerController::finishPicking(ImagePickerInfo info)
{
    // finishPicking and cancel both set m_hasOutcome first. Only the first outcome reaches the
    // delegate; later taps, picks and background results are ignored. The camera is stopped before
    // the delegate hears.
    if (m_hasOutcome)
        return;
    m_hasOutcome = true;
    stopCamera();
    if (auto delegate = m_delegate.lock())
        delegate->imagePickerControllerDidFinishPicking(*this, info);
}

void ImagePickerController::cancel()
{
    if (m_hasOutcome)
        return;
    m_hasOutcome = true;
    stopCamera();
    if (auto delegate = m_delegate.lock())
        delegate->imagePickerControllerDidCancel(*this);
}

// --- the screen ---

void ImagePickerController::loadView()
{
    // The layout is built from the view's bounds at load time, and the autoresizing masks keep it
    // in place when the view is resized later.
    ViewController::loadView();
    auto view = this->view();
    view->setBackgroundColor(Color {0, 0, 0, 1});
    const Rect bounds = view->bounds();
    const double width = bounds.size.width;
    const double height = bounds.size.height;
    // The source type decides the whole screen: a camera preview with a shutter bar, or a library
    // grid with a Choose File button.
    const bool camera = m_sourceType == static_cast<int>(ImagePickerSourceType::Camera);

    if (camera) {
        auto preview = std::make_shared<MediaView>(
            Rect(0, kTitleBarHeight, width, std::max(0.0, height - kTitleBarHeight - kShutterBarHeight)));
        preview->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
        m_preview = preview;
        view->addSubview(preview);
        // The shutter's bar: "Take Photo", or in the video mode a record/stop button with
        // the elapsed time to its right while a movie is recorded.
        const bool video = m_cameraCaptureMode == ImagePickerCameraCaptureMode::Video;
        // A 120-point button centred on the view (width / 2 - 60), 16 points below the top of the
        // shutter bar.
        auto shutter = std::make_shared<Button>(Rect(width / 2 - 60, height - kShutterBarHeight + 16, 120, 56));
        shutter->setTitle(video ? "Record" : "Take Photo");
        shutter->setAutoresizingMask(kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleRightMargin
                                     | kAutoresizingFlexibleTopMargin);
        // The actions capture the controller weakly, so the views it owns do not keep it alive.
        std::weak_ptr<ImagePickerController> weakSelf = weakOf(this);
        shutter->setAction([weakSelf, video] {
            auto self = weakSelf.lock();
            // The capture mode is read once, at load; the button keeps the behaviour of the mode
            // it was built with.
            if (self && video)
                self->toggleRecording();
            else if (self)
                self->takePicture();
        });
        view->addSubview(shutter);
        // Only one of m_shutter and m_record is set, so code that locks the other one gets null.
        if (!video) {
            m_shutter = shutter;
        } else {
            shutter->setTintColor(kRecordRed);
            m_record = shutter;
            // The elapsed-time label starts 12 points right of the record button's right edge,
            // which is at width / 2 + 60.
            auto elapsed = std::make_shared<Label>(Rect(width / 2 + 72, height - kShutterBarHeight + 16, 72, 56));
            elapsed->setTextColor(kWhite);
            elapsed->setAutoresizingMask(kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleTopMargin);
            elapsed->setHidden(true);
            m_elapsed = elapsed;
            view->addSubview(elapsed);
        }
    } else {
        auto grid = std::make_shared<CollectionView>(
            Rect(0, kTitleBarHeight, width, std::max(0.0, height - kTitleBarHeight)));
        grid->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
        grid->setItemSize({kCellPoints, kCellPoints});
        std::weak_ptr<ImagePickerController> weakSelf = weakOf(this);
        // Selecting a cell picks the asset at the same index in m_assets.
        grid->setSelectionAction([weakSelf](std::size_t index) {
            if (auto self = weakSelf.lock())
                self->pickLibraryItem(index);
        });
        m_grid = grid;
        view->addSubview(grid);
        auto chooseFile = std::make_shared<Button>(Rect(width - 136, 20, 128, 44));
        chooseFile->setTitle("Choose File…");
        chooseFile->setAutoresizingMask(kAutoresizingFlexibleLeftMargin);
        chooseFile->setAction([weakSelf] {
            if (auto self = weakSelf.lock())
                self->chooseFile();
        });
        m_chooseFile = chooseFile;
        view->addSubview(chooseFile);
    }

    // Both screens share the message label, which sits below the title bar and stays hidden until
    // showMessage gets non-empty text.
    auto message = std::make_shared<Label>(Rect(16, kTitleBarHeight + 16, std::max(0.0, width - 32), 64));
    message->setTextColor(kWhite);
    message->setTextAlignment(TextAlignment::Center);
    message->setNumberOfLines(0);
    message->setAutoresizingMask(kAutoresizingFlexibleWidth);
    message->setHidden(true);
    m_message = message;
    view->addSubview(message);

    auto title = std::make_shared<Label>(Rect(0, 20, width, 44));
    title->setTextColor(kWhite);
    title->setTextAlignment(TextAlignment::Center);
    title->setAutoresizingMask(kAutoresizingFlexibleWidth);
    m_titleLabel = title;
    view->addSubview(title);
    auto cancel = std::make_shared<Button>(Rect(8, 20, 88, 44));
    cancel->setTitle("Cancel");
    cancel->setKeyEquivalent("Escape");
    std::weak_ptr<ImagePickerController> weakSelf = weakOf(this);
    cancel->setAction([weakSelf] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        // Cancel first leaves an open edit step and returns to the camera or the grid; only when
        // no edit step is open does it cancel the picker.
        if (self->m_edit)
            self->leaveEditStep();
        else
            self->cancel();
    });
    view->addSubview(cancel);
}

void ImagePickerController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    if (auto delegate = m_delegate.lock())
        delegate->imagePickerControllerWillShowScreen(*this, *this);
    if (auto title = m_titleLabel.lock())
        title->setText(this->title());
}

void ImagePickerController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // Nothing starts again once there is an outcome. The library is listed only while m_assets is
    // empty, so an empty listing is asked for again at the next appearance.
    if (m_hasOutcome)
        return;
    if (m_sourceType == static_cast<int>(ImagePickerSourceType::Camera))
        startCamera();
    else if (m_assets.empty())
        loadLibrary();
}

void ImagePickerController::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    // The camera stops whenever the screen goes, which also drops a movie being recorded (see
    // stopCamera).
    stopCamera();
}

void ImagePickerController::showMessage(const std::string& text)
{
    if (auto message = m_message.lock()) {
        message->setText(text);
        // Empty text hides the label, so showMessage({}) is how an old message is cleared.
        message->setHidden(text.empty());
    }
}

// --- the library ---

void ImagePickerController::loadLibrary()
{
    std::optional<std::string> type;
    // With only pictures offered, or neither type, the listing is photos; with only movies it is
    // videos; with both, type stays empty and every asset is listed.
    if (!offersMovies())
        type = "photo";
    else if (!offersImages())
        type = "video";
    std::weak_ptr<ImagePickerController> weakSelf = weakOf(this);
    // The listing runs on the background queue and comes back on the main queue, where the
    // controller may already be gone.
    backgroundQueue().submit([weakSelf, type] {
        auto listing = AssetStore::shared()->assets(type);
        mainQueue().post([weakSelf, listing = std::move(listing)]() mutable {
            if (auto self = weakSelf.lock())
                self->showLibrary(std::move(listing.assets), listing.error);
        });
    });
}

void ImagePickerController::showLibrary(std::vector<Asset> assets, const std::string& error)
{
    auto grid = m_grid.lock();
    // A result after an outcome, or before the grid exists, is dropped.
    if (!grid || m_hasOutcome)
        return;
    m_assets = std::move(assets);
    grid->setNumberOfItems(m_assets.size());
    log("ImagePicker: the library shows " + std::to_string(m_assets.size()) + " items");
    if (!error.empty())
        showMessage(error);
    else if (m_assets.empty())
        showMessage("No pictures");
    // The thumbnails, one after the other off the main thread, each shown as it comes;
    // the work stops once the picker is gone.
    std::vector<std::pair<std::size_t, std::string>> pictures;
    // Only photo assets get thumbnails. Their indices and URLs are copied so the background loop
    // never touches m_assets.
    for (std::size_t i = 0; i < m_assets.size(); ++i) {
        if (m_assets[i].mediaType == "photo")
            pictures.emplace_back(i, m_assets[i].url());
    }
    if (pictures.empty())
        return;
    std::weak_ptr<ImagePickerController> weakSelf = weakOf(this);
    backgroundQueue().submit([weakSelf, pictures = std::move(pictures)] {
        auto store = AssetStore::shared();
        for (const auto& item : pictures) {
            const std::size_t index = item.first;
            const std::string url = item.second;
            // Checked before each item, so the loop ends soon after the controller is destroyed.
            if (weakSelf.expired())
                return;
            auto read = store->read(url, 0, std::nullopt);
            if (read.lookup.status != AssetLookup::Status::Found)
                continue;
            ImageCodec::DecodeOptions decode;
            // Decoding fits within 192 by 192 pixels and scaledToFill then fills the square. The
            // PNG is made at scale 2 so that it shows as 96 points, the cell size.
            decode.fitWidth = decode.fitHeight = kThumbnailPixels;
            auto picture = ImageCodec::decodePicture(read.bytes, decode);
            if (!picture) {
                log("ImagePicker: no thumbnail for " + url + ": " + picture.error().reason());
                continue;
            }
            auto filled = scaledToFill(*picture, kThumbnailPixels, kThumbnailPixels);
            if (!filled)
                continue;
            auto png = ImageCodec::encodePng(filled->bitmap);
            if (!png)
                continue;
            auto image = Image::fromData(std::move(png).value(), 2);
            mainQueue().post([weakSelf, index, url, image] {
                auto self = weakSelf.lock();
                auto grid = self ? self->m_grid.lock() : nullptr;
                // The index and URL are checked again because another listing may have replaced
                // m_assets since the work began.
                if (grid && index < self->m_assets.size() && self->m_assets[index].url() == url)
                    grid->setItemImage(index, image);
            });
        }
    });
}

void ImagePickerController::pickLibraryItem(std::size_t index)
{
    // A pick is refused after an outcome, while another pick is being read or decoded, and during
    // the edit step.
    if (m_hasOutcome || m_picking || m_edit || index >= m_assets.size())
        return;
    // A copy, because m_assets can be replaced before the asynchronous read ends.
    const Asset asset = m_assets[index];
    auto store = AssetStore::shared();
    // Anything that is not a photo goes out at once as a movie, with its path in the store's
    // folder and no bytes read.
    if (asset.mediaType != "photo") {
        ImagePickerInfo info;
        info.mediaType = kMediaTypeMovie;
        info.mediaURL = store->folder() + "/" + asset.fileName;
        info.referenceURL = asset.url();
        finishPicking(std::move(info));
        return;
    }
    m_picking = true;
    std::weak_ptr<ImagePickerController> weakSelf = weakOf(this);
    store->readAsync(asset.url(), 0, std::nullopt, [weakSelf, url = asset.url()](AssetStore::ReadResult read) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        // Cleared whether or not the read found the picture, so a failed read leaves the grid
        // usable again.
        self->m_picking = false;
        if (read.lookup.status != AssetLookup::Status::Found) {
            // A missing picture only shows a message, and the picker stays open for another pick.
            self->showMessage(read.lookup.error.empty() ? "The picture is gone" : read.lookup.error);
            return;
        }
        ImagePickerInfo info;
        info.mediaType = kMediaTypeImage;
        info.originalImageData = std::make_shared<const Bytes>(std::move(read.bytes));
        info.referenceURL = url;
        self->pickedPicture(std::move(info));
    });
}

// --- a file of the person's choice ---

namespace {

// A file's bytes, or none when it cannot be read.
std::optional<Bytes> readWholeFile(const std::string& path, std::size_t limit)
{
    // Reading stops at end of file or once `limit` bytes or more are held. Whole 64 KiB blocks are
    // appended, so the result can pass the limit by less than one block.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    Bytes bytes;
    char buffer[64 * 1024];
    // The gcount test keeps the last short block, for which read() reports failure.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
        if (bytes.size() >= limit)
            break;
    }
    return bytes;
}

}  // namespace

void ImagePickerController::chooseFile()
{
    if (m_hasOutcome || m_picking || m_edit)
        return;
    // The chooser is offered the MIME families of the offered media types; with neither offered
    // the list is empty.
    std::vector<std::string> types;
    if (offersImages())
        types.push_back("image/*");
    if (offersMovies())
        types.push_back("video/*");
    std::weak_ptr<ImagePickerController> weakSelf = weakOf(this);
    // A cancelled chooser (no path) does nothing, and the picker stays open.
    FileChooser::shared()->chooseFile("Choose File", types, [weakSelf](std::optional<std::string> path) {
        auto self = weakSelf.lock();
        if (self && path)
            self->pickFile(*path);
    });
}

void ImagePickerController::pickFile(const std::string& path)
{
    if (m_hasOutcome || m_picking)
        return;
    // A picture is read off the main thread, and whatever its header does not call a
    // picture is a movie (when movies are offered); a file picked here has no reference URL.
    m_picking = true;
    const bool images = offersImages();
    const bool movies = offersMovies();
    std::weak_ptr<ImagePickerController> weakSelf = weakOf(this);
    backgroundQueue().submit([weakSelf, path, images, movies] {
        std::optional<Bytes> bytes;
        bool picture = false;
        // Only the first 64 KiB is read to test the header. The whole file is read only when it is
        // a picture, or when movies are not offered and it must go on as one anyway.
        if (images) {
            auto start = readWholeFile(path, 64 * 1024);
            picture = start && !ImageCodec::readHeader(*start).isError();
            if (picture || !movies)
                bytes = readWholeFile(path, SIZE_MAX);
        }
        mainQueue().post([weakSelf, path, bytes = std::move(bytes), picture, movies]() mutable {
            auto self = weakSelf.lock();
            if (!self)
                return;
            self->m_picking = false;
            ImagePickerInfo info;
            // With movies offered, anything not recognised as a picture goes out as a movie by its
            // path, and so does every file when images are not offered. With neither type offered,
            // bytes stays empty and the message below is shown.
            if (!picture && movies) {
                info.mediaType = kMediaTypeMovie;
                info.mediaURL = path;
                self->finishPicking(std::move(info));
                return;
            }
            if (!bytes) {
                self->showMessage("Cannot read " + path);
                return;
            }
            info.mediaType = kMediaTypeImage;
            info.originalImageData = std::make_shared<const Bytes>(std::move(*bytes));
            self->pickedPicture(std::move(info));
        });
    });
}

// --- the camera ---

void ImagePickerController::startCamera()
{
    auto preview = m_preview.lock();
    // Nothing starts without the preview view, and nothing starts again while the camera runs.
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
    // The pipeline is created once and then reused across stops and starts.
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
    // A successful start clears any earlier error message.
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
    // The controller's own timer and recording state are cleared even when there is no camera;
    // only then is the pipeline stopped.
    if (m_frameWatch)
        mainQueue().cancel(std::exchange(m_frameWatch, 0));
    // A movie still being recorded is dropped with its file, and the screen is ready to
    // record again when it shows once more.
    endRecording();
    if (m_camera)
        m_camera->stop();
}

void ImagePickerController::endRecording()
{
    // Resets only the controller's side of a recording: the timer, the start time, the button and
    // the label. The pipeline is not told anything here.
    if (m_elapsedTimer)
        mainQueue().cancel(std::exchange(m_elapsedTimer, 0));
    m_recordingStart.reset();
    if (auto record = m_record.lock()) {
        record->setTitle("Record");
        record->setEnabled(true);
    }
    if (auto elapsed = m_elapsed.lock())
        elapsed->setHidden(true);
}

// --- movies ---

std::string ImagePickerController::formatElapsed(double seconds)
{
    // Negative times show as 0:00 and fractions are dropped. Example: 125.7 seconds gives 125,
    // shown as 2:05.
    const long whole = seconds > 0 ? static_cast<long>(seconds) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

void ImagePickerController::toggleRecording()
{
    auto record = m_record.lock();
    // A record button is needed, so nothing happens on the photo screen.
    if (m_hasOutcome || !m_camera || !record)
        return;
    // A recording is under way while m_recordingStart is set. Tapping then asks the pipeline to
    // stop, and movieRecorded ends the recording state.
    if (m_recordingStart) {
        // The movie's end runs through the encoders and the file: the button waits for it.
        record->setEnabled(false);
        log("ImagePicker: stopping the movie");
        m_camera->stopRecording();
        return;
    }
    // The movie goes into the app's temporary directory; without one, recording does not start.
    auto dirs = AppDirs::current();
    if (!dirs) {
        showMessage("The movie cannot be recorded: there is no folder for it");
        return;
    }
    std::weak_ptr<ImagePickerController> weakSelf = weakOf(this);
    // The completion only posts to the main queue, so movieRecorded runs there whatever thread the
    // pipeline calls it from.
    auto started = m_camera->startRecording(dirs->temporaryDirectory(), m_videoMaximumDuration,
                                            [weakSelf](ErrorOr<std::string> path) {
                                                // Heard after the pipeline's own work is done.
                                                mainQueue().post([weakSelf, path = std::move(path)]() mutable {
                                                    if (auto self = weakSelf.lock())
                                                        self->movieRecorded(std::move(path));
                                                });
                                            });
    if (started.isError()) {
        log("ImagePicker: " + started.error().reason());
        showMessage(started.error().reason());
        return;
    }
    showMessage({});
    log("ImagePicker: recording a movie");
    // The start time marks the recording as under way; m_elapsedLogged restarts at 0 so that each
    // whole second is logged once.
    m_recordingStart = clock().now();
    m_elapsedLogged = 0;
    record->setTitle("Stop");
    if (auto elapsed = m_elapsed.lock())
        elapsed->setHidden(false);
    showElapsed();
    // Refreshed twice a second, so the shown seconds are never more than half a second late.
    m_elapsedTimer = mainQueue().scheduleRepeating(std::chrono::milliseconds(500), [weakSelf] {
        if (auto self = weakSelf.lock())
            self->showElapsed();
    });
}

void ImagePickerController::showElapsed()
{
    if (!m_recordingStart)
        return;
    const double seconds = Duration(clock().now() - *m_recordingStart).count();
    if (auto elapsed = m_elapsed.lock())
        elapsed->setText(formatElapsed(seconds));
    // Logs only when the whole-second count grows. Example: after 1 was logged, 2.4 s logs 2 and a
    // refresh at 2.9 s logs nothing.
    if (static_cast<long>(seconds) > m_elapsedLogged) {
        m_elapsedLogged = static_cast<long>(seconds);
        log("ImagePicker: the movie has run " + std::to_string(m_elapsedLogged) + " s");
    }
}

void ImagePickerController::movieRecorded(ErrorOr<std::string> path)
{
    // A result with no recording under way is ignored, as is one after an outcome. This includes a
    // recording that stopCamera already dropped.
    if (!m_recordingStart || m_hasOutcome)
        return;
    endRecording();
    if (path.isError()) {
        log("ImagePicker: " + path.error().reason());
        showMessage(path.error().reason());
        return;
    }
    ImagePickerInfo info;
    // The movie type when movies are offered, else kMediaTypeVideo.
    info.mediaType = offersMovies() ? kMediaTypeMovie : kMediaTypeVideo;
    info.mediaURL = std::move(path).value();
    finishPicking(std::move(info));
}

void ImagePickerController::takePicture()
{
    // Refused after an outcome, during the edit step, and before the camera exists.
    if (m_hasOutcome || m_edit || !m_camera)
        return;
    auto still = m_camera->takePicture();
    if (!still) {
        showMessage(still.error().reason());
        return;
    }
    // The still's width, height and RGBA pixels become the bitmap of a new picture. EXIF-style
    // metadata with the same size and the current time goes with it.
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

// --- the edit step ---

struct ImagePickerController::EditState {
    // The pick as it came in; chooseCrop copies it and adds the edited image.
    ImagePickerInfo info;
    std::shared_ptr<const Picture> upright;  // the picture as cut, upright
    // Lies above the screen's views; removing it ends the edit step.
    std::shared_ptr<View> overlay;
    Rect shown;  // where the picture shows in the overlay
    // The crop frame's origin when the drag began; each pan update is added to it.
    Point dragStart;
};

Rect ImagePickerController::fittedRect(Size pictureSize, const Rect& bounds)
{
    // A side of 0 or less gives an empty rect at the bounds' origin.
    if (pictureSize.width <= 0 || pictureSize.height <= 0)
        return {bounds.origin, {0, 0}};
    // Aspect fit: the smaller ratio, centred. Example: a 400 by 200 picture in a 300 by 300 box
    // scales by 0.75 to 300 by 150, placed at y + 75.
    const double scale = std::min(bounds.size.width / pictureSize.width, bounds.size.height / pictureSize.height);
    const Size shown {pictureSize.width * scale, pictureSize.height * scale};
    return {{bounds.origin.x + (bounds.size.width - shown.width) / 2,
             bounds.origin.y + (bounds.size.height - shown.height) / 2},
            shown};
}

void ImagePickerController::pickedPicture(ImagePickerInfo info)
{
    // Without editing, every picture finishes at once with what the pick gave.
    if (!m_allowsEditing) {
        finishPicking(std::move(info));
        return;
    }
    // The edit step shows the picture upright, drawn small enough for the screen; both
    // are made off the main thread.
    stopCamera();
    // Stays set while the background work runs, so taps on the grid, Choose File or the crop
    // button are refused.
    m_picking = true;
    const Size area = view()->bounds().size;
    const auto width = static_cast<std::uint32_t>(std::max(1.0, area.width));
    // Fits the area between the two bars, at least 1 by 1. The view's points are used as the pixel
    // limits of the shown image.
    const auto height = static_cast<std::uint32_t>(std::max(1.0, area.height - kTitleBarHeight - kShutterBarHeight));
    std::weak_ptr<ImagePickerController> weakSelf = weakOf(this);
    backgroundQueue().submit([weakSelf, info = std::move(info), width, height]() mutable {
        std::shared_ptr<const Picture> upright;
        std::shared_ptr<const Image> shown;
        std::string error;
        // A camera still is copied from originalImage. Library and file picks carry
        // originalImageData, which is decoded here.
        auto decoded = info.originalImage ? ErrorOr<Picture>(*info.originalImage)
                                          : ImageCodec::decodePicture(*info.originalImageData);
        // A decode error passes through as the turn's error, so one message covers both steps.
        auto turned = decoded ? uprightPicture(*decoded) : ErrorOr<Picture>(decoded.error());
        if (turned) {
            upright = std::make_shared<const Picture>(std::move(turned).value());
            shown = imageToShow(*upright, width, height);
        } else {
            error = turned.error().reason();
        }
        mainQueue().post([weakSelf, info = std::move(info), upright, shown, error]() mutable {
            auto self = weakSelf.lock();
            if (!self)
                return;
            self->m_picking = false;
            if (!upright || !shown) {
                // The picture cannot be edited: it goes as it is.
                log("ImagePicker: no edit step: " + error);
                self->finishPicking(std::move(info));
                return;
            }
            self->showEditStep(std::move(info), upright, shown);
        });
    });
}

void ImagePickerController::showEditStep(ImagePickerInfo info, std::shared_ptr<const Picture> upright,
                                         std::shared_ptr<const Image> shown)
{
    // An outcome reached while the background work ran leaves no step to show.
    if (m_hasOutcome)
        return;
    auto view = this->view();
    const Rect bounds = view->bounds();
    auto edit = std::make_shared<EditState>();
    edit->info = std::move(info);
    edit->upright = std::move(upright);
    // The overlay covers everything below the title bar, so the title bar's Cancel button stays
    // usable and leaves the step.
    auto overlay = std::make_shared<View>(
        Rect(0, kTitleBarHeight, bounds.size.width, std::max(0.0, bounds.size.height - kTitleBarHeight)));
    overlay->setBackgroundColor(Color {0, 0, 0, 1});
    overlay->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    const Rect pictureArea(0, 0, bounds.size.width, std::max(0.0, overlay->bounds().size.height - kShutterBarHeight));
    auto imageView = std::make_shared<ImageView>(pictureArea);
    imageView->setContentMode(ContentMode::ScaleAspectFit);
    imageView->setImage(shown);
    overlay->addSubview(imageView);
    // Where the full-size upright picture lands in the picture area, matching the image view's
    // aspect fit; the crop is measured against this rect.
    edit->shown = fittedRect({double(edit->upright->bitmap.width), double(edit->upright->bitmap.height)}, pictureArea);

    // The crop frame: a square as large as the picture's shorter side, in the middle, drawn
    // as a translucent square with a white edge; a drag moves it within the picture.
    const double side = std::min(edit->shown.size.width, edit->shown.size.height);
    // Centred on the picture. Example: a picture shown 300 by 150 at (0, 75) gives a 150-point
    // frame at (75, 75).
    auto frame = std::make_shared<View>(Rect(edit->shown.origin.x + (edit->shown.size.width - side) / 2,
                                             edit->shown.origin.y + (edit->shown.size.height - side) / 2, side, side));
    frame->setBackgroundColor(Color {1, 1, 1, 0.25});
    const double edge = 2;
    for (const Rect& line : {Rect(0, 0, side, edge), Rect(0, side - edge, side, edge), Rect(0, 0, edge, side),
                             Rect(side - edge, 0, edge, side)}) {
        // Four 2-point strips along the frame's inner edges draw its border. They take no touches,
        // so drags reach the frame.
        auto border = std::make_shared<View>(line);
        border->setBackgroundColor(kWhite);
        border->setUserInteractionEnabled(false);
        frame->addSubview(border);
    }
    std::weak_ptr<ImagePickerController> weakSelf = weakOf(this);
    frame->addGestureRecognizer(std::make_shared<PanGestureRecognizer>([weakSelf](GestureRecognizer& recognizer) {
        auto self = weakSelf.lock();
        auto edit = self ? self->m_edit : nullptr;
        auto frame = recognizer.view();
        if (!edit || !frame)
            return;
        // The translation is measured from where the drag began, so it is added to the origin
        // saved at Began, not to the current origin.
        const Point moved = static_cast<PanGestureRecognizer&>(recognizer).translation();
        if (recognizer.state() == GestureRecognizer::State::Began)
            edit->dragStart = frame->frame().origin;
        const Rect limit = edit->shown;
        const Size size = frame->frame().size;
        // Keeps the frame inside the picture. The max keeps the upper bound at or above the lower
        // one, as clamp requires.
        const double x = std::clamp(edit->dragStart.x + moved.x, limit.origin.x,
                                    std::max(limit.origin.x, limit.origin.x + limit.size.width - size.width));
        const double y = std::clamp(edit->dragStart.y + moved.y, limit.origin.y,
                                    std::max(limit.origin.y, limit.origin.y + limit.size.height - size.height));
        frame->setFrame({{x, y}, size});
    }));
    overlay->addSubview(frame);
    m_cropFrame = frame;

    // The Choose button sits in the overlay's own shutter bar, 16 points below its top.
    const double buttonsY = overlay->bounds().size.height - kShutterBarHeight + 16;
    auto choose = std::make_shared<Button>(Rect(bounds.size.width - 128, buttonsY, 120, 56));
    choose->setTitle("Choose");
    choose->setAutoresizingMask(kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleTopMargin);
    choose->setAction([weakSelf] {
        if (auto self = weakSelf.lock())
            self->chooseCrop();
    });
    overlay->addSubview(choose);
    m_choose = choose;

    edit->overlay = overlay;
    // A set m_edit marks the step as open: picks are refused and Cancel leaves the step instead of
    // the picker.
    m_edit = edit;
    // Hidden so it cannot be pressed under the step; only the photo screen has one.
    if (auto shutter = m_shutter.lock())
        shutter->setHidden(true);
    view->addSubview(overlay);
}

void ImagePickerController::leaveEditStep()
{
    if (!m_edit)
        return;
    // The picture is dropped with the step. The camera restarts because pickedPicture stopped it,
    // and the grid screen keeps its listing.
    m_edit->overlay->removeFromSuperview();
    m_edit.reset();
    if (auto shutter = m_shutter.lock())
        shutter->setHidden(false);
    if (m_sourceType == static_cast<int>(ImagePickerSourceType::Camera))
        startCamera();
}

void ImagePickerController::chooseCrop()
{
    auto edit = m_edit;
    auto frame = m_cropFrame.lock();
    if (!edit || !frame || m_hasOutcome || m_picking)
        return;
    // The frame in the picture's pixels.
    const double scale = edit->shown.size.width > 0 ? edit->upright->bitmap.width / edit->shown.size.width : 1;
    const Rect cut = frame->frame();
    // Rounded and floored at 0, so a frame on the picture's edge never gives a negative start; the
    // side is at least 1 pixel.
    const auto x = static_cast<std::uint32_t>(std::max(0.0, std::round((cut.origin.x - edit->shown.origin.x) * scale)));
    const auto y = static_cast<std::uint32_t>(std::max(0.0, std::round((cut.origin.y - edit->shown.origin.y) * scale)));
    const auto side = static_cast<std::uint32_t>(std::max(1.0, std::round(cut.size.width * scale)));
    m_picking = true;
    std::weak_ptr<ImagePickerController> weakSelf = weakOf(this);
    // Only the pictures go to the background: the edit step's views stay on the main thread.
    std::weak_ptr<EditState> weakEdit = edit;
    // The step is held weakly, so a step that was left in the meantime drops the result.
    backgroundQueue().submit([weakSelf, weakEdit, upright = edit->upright, x, y, side] {
        auto cropped = croppedPicture(*upright, x, y, side, side);
        if (!cropped)
            log("ImagePicker: the picture was not cut: " + cropped.error().reason());
        std::shared_ptr<const Picture> edited =
            cropped ? std::make_shared<const Picture>(std::move(cropped).value()) : upright;
        mainQueue().post([weakSelf, weakEdit, edited] {
            auto self = weakSelf.lock();
            auto edit = weakEdit.lock();
            // Compared with the current m_edit, so a result from a step that was left does not
            // finish a step opened since.
            if (!self || !edit || self->m_edit != edit)
                return;
            self->m_picking = false;
            ImagePickerInfo info = edit->info;
            info.editedImage = edited;
            self->finishPicking(std::move(info));
        });
    });
}

}  // namespace plat
