#include "platform/ui/ImagePickerController.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace plat {

namespace {

std::mutex g_availabilityMutex;
std::array<bool, 3> g_available {true, true, true};
// The camera's media types when a test or the desktop start named them (a camera without
// a movie type); otherwise pictures and movies.
std::optional<std::vector<std::string>> g_cameraMediaTypes;

}  // namespace

bool ImagePickerController::isSourceTypeAvailable(int sourceType)
{
    if (sourceType < 0 || sourceType > 2)
        return false;
    std::lock_guard lock(g_availabilityMutex);
    return g_available[static_cast<std::size_t>(sourceType)];
}

std::vector<std::string> ImagePickerController::availableMediaTypes(int sourceType)
{
    if (!isSourceTypeAvailable(sourceType))
        return {};
    std::lock_guard lock(g_availabilityMutex);
    if (sourceType == static_cast<int>(ImagePickerSourceType::Camera) && g_cameraMediaTypes)
        return *g_cameraMediaTypes;
    return {kMediaTypeImage, kMediaTypeMovie};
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

void ImagePickerController::resetForTesting()
{
    std::lock_guard lock(g_availabilityMutex);
    g_available = {true, true, true};
    g_cameraMediaTypes.reset();
}

ImagePickerController::ImagePickerController() = default;

bool ImagePickerController::offersImages() const
{
    return std::find(m_mediaTypes.begin(), m_mediaTypes.end(), kMediaTypeImage) != m_mediaTypes.end();
}

bool ImagePickerController::offersMovies() const
{
    return std::find(m_mediaTypes.begin(), m_mediaTypes.end(), kMediaTypeMovie) != m_mediaTypes.end();
}

void ImagePickerController::finishPicking(ImagePickerInfo info)
{
    if (m_hasOutcome)
        return;
    m_hasOutcome = true;
    if (auto delegate = m_delegate.lock())
        delegate->imagePickerControllerDidFinishPicking(*this, info);
}

void ImagePickerController::cancel()
{
    if (m_hasOutcome)
        return;
    m_hasOutcome = true;
    if (auto delegate = m_delegate.lock())
        delegate->imagePickerControllerDidCancel(*this);
}

void ImagePickerController::loadView()
{
    ViewController::loadView();
    auto view = this->view();
    view->setBackgroundColor(Color {0, 0, 0, 1});
    const double width = view->bounds().size.width;
    auto title = std::make_shared<Label>(Rect(0, 20, width, 44));
    title->setTextColor(Color {1, 1, 1, 1});
    title->setAutoresizingMask(kAutoresizingFlexibleWidth);
    m_titleLabel = title;
    view->addSubview(title);
    auto cancel = std::make_shared<Button>(Rect(8, 20, 88, 44));
    cancel->setTitle("Cancel");
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    cancel->setAction([weakSelf] {
        if (auto self = std::static_pointer_cast<ImagePickerController>(weakSelf.lock()))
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

}  // namespace plat
