/*
 * Keeps the picker's process-wide source availability, its once-only outcome, and the frame every
 * picker screen shares. Availability is a mutex-guarded table plus optional camera probes and a
 * camera media-type list, all restored by a service reset. loadView lays the camera's or the
 * library's views under a title, a Cancel button and a message line. viewDidAppear starts the
 * camera or loads the library; disappearing, and either outcome, stop the camera. finishPicking
 * and cancel share m_hasOutcome, so the delegate hears at most one of them.
 */
#include "platform/screens/ImagePickerController.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/foundation/Service.h"
#include "platform/media/AssetStore.h"
#include "platform/media/CameraPipeline.h"
#include "platform/media/DecodeBudget.h"
#include "platform/media/ImageDrawing.h"
#include "platform/screens/ImagePickerSteps.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

namespace plat {

using namespace imagepicker;

namespace {

std::mutex g_availabilityMutex;
// Indexed by source type 0, 1 and 2; every source starts available.
std::array<bool, 3> g_available {true, true, true};
// The camera's media types when a test or the desktop start named them (a camera without
// a movie type); otherwise pictures and movies.
std::optional<std::vector<std::string>> g_cameraMediaTypes;
std::function<std::vector<std::string>()> g_cameraMediaTypesProbe;
std::function<bool()> g_cameraProbe;

}  // namespace

std::shared_ptr<const Image> imagepicker::imageToShow(const Picture& picture, std::uint32_t width, std::uint32_t height,
                                                     Scaling scaling, double scale)
{
    // The budget share covers the source pixels plus the result's RGBA bytes (a 100×50 result adds
    // 20,000), and lives in this local until the function returns.
    const auto share = DecodeBudget::process().take(picture.bitmap.pixels.size()
                                                    + std::uint64_t(width) * height * 4);
    auto scaled = scaling == Scaling::Fit ? scaledToFit(picture, width, height) : scaledToFill(picture, width, height);
    // Null when scaling yields no picture.
    if (!scaled)
        return nullptr;
    Bitmap& bitmap = scaled->bitmap;
    // The bitmap's pixels become the image's, not copied.
    return Image::fromPixels(std::make_shared<const std::vector<std::uint8_t>>(std::move(bitmap.pixels)),
                             bitmap.width, bitmap.height, std::size_t(bitmap.width) * 4, PixelFormat::Rgba, scale);
}

bool ImagePickerController::isSourceTypeAvailable(int sourceType)
{
    // Any value outside 0..2, such as -1 or 3, is unavailable.
    if (sourceType < 0 || sourceType > 2)
        return false;
    std::function<bool()> probe;
    {
        std::lock_guard lock(g_availabilityMutex);
        if (sourceType != static_cast<int>(ImagePickerSourceType::Camera) || !g_cameraProbe)
            return g_available[static_cast<std::size_t>(sourceType)];
        // Copied under the lock and called after it is released, so a probe that calls one of the
        // setters here does not block on the non-recursive mutex.
        probe = g_cameraProbe;
    }
    return probe();
}

std::vector<std::string> ImagePickerController::availableMediaTypes(int sourceType)
{
    // An unavailable source offers no media types at all.
    if (!isSourceTypeAvailable(sourceType))
        return {};
    std::function<std::vector<std::string>()> probe;
    {
        std::lock_guard lock(g_availabilityMutex);
        const bool camera = sourceType == static_cast<int>(ImagePickerSourceType::Camera);
        // For the camera a probe wins over a set list, and a list over the default; sources 0 and
        // 2 always get pictures and movies.
        if (camera && g_cameraMediaTypesProbe)
            probe = g_cameraMediaTypesProbe;
        else if (camera && g_cameraMediaTypes)
            return *g_cameraMediaTypes;
        else
            return {kMediaTypeImage, kMediaTypeMovie};
    }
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
    std::lock_guard lock(g_availabilityMutex);
    g_available = {true, true, true};
    g_cameraMediaTypes.reset();
    g_cameraMediaTypesProbe = nullptr;
    g_cameraProbe = nullptr;
}
// The bool exists only to make the registration run during static initialisation.
[[maybe_unused]] const bool g_resetEnrolled =
    enrolServiceReset(service_order::kUi + 10, "ImagePickerController", resetAvailability);
}  // namespace

void ImagePickerController::resetForTesting() { resetAvailability(); }

ImagePickerController::ImagePickerController() = default;

ImagePickerController::~ImagePickerController()
{
    // A timer id of 0 means no timer is pending.
    if (m_frameWatch)
        mainQueue().cancel(m_frameWatch);
    if (m_elapsedTimer)
        mainQueue().cancel(m_elapsedTimer);
}

bool ImagePickerController::offersImages() const
{
    // An exact string match: "public.video" does not count as offering movies.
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
    // A second outcome, of either kind, is ignored.
    if (m_hasOutcome)
        return;
    m_hasOutcome = true;
    // The camera stops before the delegate hears, which is where the picker is dismissed.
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

ErrorOr<void> ImagePickerController::loadView()
{
    TRY(ViewController::loadView());
    auto view = this->view();
    view->setBackgroundColor(Color {0, 0, 0, 1});
    const Rect bounds = view->bounds();
    const double width = bounds.size.width;
    const bool camera = m_sourceType == static_cast<int>(ImagePickerSourceType::Camera);

    // Any source other than 1, including an out-of-range one, gets the library's views.
    if (camera)
        addCameraViews(*view);
    else
        addLibraryViews(*view);

    // Added after the step's views, so it lies above them; it stays hidden until showMessage gets
    // text.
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
        // In the edit step, Cancel (or Escape) returns to the previous step instead of ending the
        // picker.
        if (self->m_edit)
            self->leaveEditStep();
        else
            self->cancel();
    });
    view->addSubview(cancel);
    return {};
}

void ImagePickerController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // The picker passes itself as the screen, and the title label is filled afterwards so that a
    // title the delegate set is shown.
    if (auto delegate = m_delegate.lock())
        delegate->imagePickerControllerWillShowScreen(*this, *this);
    if (auto title = m_titleLabel.lock())
        title->setText(this->title());
}

void ImagePickerController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // After an outcome, showing the screen again starts nothing.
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
    stopCamera();
}

void ImagePickerController::showMessage(const std::string& text)
{
    if (auto message = m_message.lock()) {
        message->setText(text);
        // An empty text hides the label rather than showing a blank line.
        message->setHidden(text.empty());
    }
}

}  // namespace plat
