// The image picker's edit step: the picture with a square crop frame a drag moves,
// Choose (the cut picture) and Cancel (back).
#include "platform/screens/ImagePickerController.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/BackgroundQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImageDrawing.h"
#include "platform/screens/ImagePickerSteps.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PanGestureRecognizer.h"

namespace plat {

using namespace imagepicker;

// The edit step's state, reached by showEditStep, the crop frame's pan handler and chooseCrop
// through m_edit. It lives only while the step is shown, and chooseFile and pickLibraryItem do
// nothing while it is set.
struct ImagePickerController::EditState {
    ImagePickerInfo info;
    std::shared_ptr<const Picture> upright;  // the picture as cut, upright
    std::shared_ptr<View> overlay;
    // Overlay points. The pan handler keeps the crop frame inside this rect, and chooseCrop
    // converts the frame from these points back to bitmap pixels.
    Rect shown;  // where the picture shows in the overlay
    // The frame's origin when the drag began. Each later pan event adds its translation to this,
    // not to the frame's current origin.
    Point dragStart;
};

// Scales the picture by one factor, the largest that fits bounds, then centres it. For example,
// 400x200 in a 300x300 bounds at the origin gives scale min(0.75, 1.5) = 0.75, size 300x150 and
// origin (0, 75). A zero or negative picture size gives an empty rect at the bounds' origin
// instead of a division by zero.
Rect ImagePickerController::fittedRect(Size pictureSize, const Rect& bounds)
{
    if (pictureSize.width <= 0 || pictureSize.height <= 0)
        return {bounds.origin, {0, 0}};
    const double scale = std::min(bounds.size.width / pictureSize.width, bounds.size.height / pictureSize.height);
    const Size shown {pictureSize.width * scale, pictureSize.height * scale};
    return {{bounds.origin.x + (bounds.size.width - shown.width) / 2,
             bounds.origin.y + (bounds.size.height - shown.height) / 2},
            shown};
}

void ImagePickerController::pickedPicture(ImagePickerInfo info)
{
    if (!m_allowsEditing) {
        finishPicking(std::move(info));
        return;
    }
    // The edit step shows the picture upright, drawn small enough for the screen; both
    // are made off the main thread.
    stopCamera();
    // Blocks the other picks and chooseCrop until the background result comes back; it is cleared
    // on the main thread.
    m_picking = true;
    const Size area = view()->bounds().size;
    // The target pixel size is the view's width and the height left between the title bar and the
    // shutter bar. Each is kept at least 1 before the unsigned cast, so a 100-point-tall view (100
    // - 64 - 88 = -52) gives 1, not a negative cast.
    const auto width = static_cast<std::uint32_t>(std::max(1.0, area.width));
    const auto height = static_cast<std::uint32_t>(std::max(1.0, area.height - kTitleBarHeight - kShutterBarHeight));
    // Weak, so the queued work never keeps the controller alive; a result arriving after the
    // controller is gone is dropped.
    std::weak_ptr<ImagePickerController> weakSelf = weakOf(this);
    backgroundQueue().submit([weakSelf, info = std::move(info), width, height]() mutable {
        std::shared_ptr<const Picture> upright;
        std::shared_ptr<const Image> shown;
        std::string error;
        // An already decoded image is used as is; otherwise the data is decoded. The data is
        // dereferenced unchecked, so one of the two must be set.
        auto decoded = info.originalImage ? ErrorOr<Picture>(*info.originalImage)
                                          : ImageCodec::decodePicture(*info.originalImageData);
        auto turned = decoded ? uprightPicture(*decoded) : ErrorOr<Picture>(decoded.error());
        if (turned) {
            upright = std::make_shared<const Picture>(std::move(turned).value());
            // This can still yield no image; error then stays empty.
            shown = imageToShow(*upright, width, height, Scaling::Fit);
        } else {
            error = turned.error().reason();
        }
        mainQueue().post([weakSelf, info = std::move(info), upright, shown, error]() mutable {
            auto self = weakSelf.lock();
            if (!self)
                return;
            self->m_picking = false;
            // Any failure falls back to finishing with the unedited info.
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
    // Once an outcome exists, the decoded pictures are dropped and nothing is shown.
    if (m_hasOutcome)
        return;
    auto view = this->view();
    const Rect bounds = view->bounds();
    auto edit = std::make_shared<EditState>();
    edit->info = std::move(info);
    edit->upright = std::move(upright);
    auto overlay = std::make_shared<View>(
        Rect(0, kTitleBarHeight, bounds.size.width, std::max(0.0, bounds.size.height - kTitleBarHeight)));
    overlay->setBackgroundColor(Color {0, 0, 0, 1});
    overlay->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    // The picture area is the overlay minus the bottom strip that holds Choose.
    const Rect pictureArea(0, 0, bounds.size.width, std::max(0.0, overlay->bounds().size.height - kShutterBarHeight));
    auto imageView = std::make_shared<ImageView>(pictureArea);
    imageView->setContentMode(ContentMode::ScaleAspectFit);
    imageView->setImage(shown);
    overlay->addSubview(imageView);
    // Computed from the full bitmap's size. It matches where the aspect-fit image view draws as
    // long as the shown image keeps the bitmap's aspect ratio.
    edit->shown = fittedRect({double(edit->upright->bitmap.width), double(edit->upright->bitmap.height)}, pictureArea);

    // The crop frame: a square as large as the picture's shorter side, in the middle, drawn
    // as a translucent square with a white edge; a drag moves it within the picture.
    const double side = std::min(edit->shown.size.width, edit->shown.size.height);
    // For a 300x150 shown rect, side is 150, so the frame sits at x + 75 with y unchanged.
    auto frame = std::make_shared<View>(Rect(edit->shown.origin.x + (edit->shown.size.width - side) / 2,
                                             edit->shown.origin.y + (edit->shown.size.height - side) / 2, side, side));
    frame->setBackgroundColor(Color {1, 1, 1, 0.25});
    const double edge = 2;
    // Four 2-point strips along the frame's inside edges: top, bottom, left, right.
    for (const Rect& line : {Rect(0, 0, side, edge), Rect(0, side - edge, side, edge), Rect(0, 0, edge, side),
                             Rect(side - edge, 0, edge, side)}) {
        auto border = std::make_shared<View>(line);
        border->setBackgroundColor(kWhite);
        // The strips take no touches, so every drag reaches the frame's own recognizer.
        border->setUserInteractionEnabled(false);
        frame->addSubview(border);
    }
    std::weak_ptr<ImagePickerController> weakSelf = weakOf(this);
    frame->addGestureRecognizer(std::make_shared<PanGestureRecognizer>([weakSelf](GestureRecognizer& recognizer) {
        auto self = weakSelf.lock();
        // Once the step is left, m_edit is null and the handler does nothing.
        auto edit = self ? self->m_edit : nullptr;
        auto frame = recognizer.view();
        if (!edit || !frame)
            return;
        const Point moved = static_cast<PanGestureRecognizer&>(recognizer).translation();
        if (recognizer.state() == GestureRecognizer::State::Began)
            edit->dragStart = frame->frame().origin;
        const Rect limit = edit->shown;
        const Size size = frame->frame().size;
        // Clamps the new origin inside shown. The std::max keeps clamp's upper bound from falling
        // below its lower one if the frame is larger. With shown x 0..300 and a 150-wide frame, x
        // stays in [0, 150]; since the side equals the shorter side, one axis cannot move at all
        // (y stays 75 in the 300x150 case).
        const double x = std::clamp(edit->dragStart.x + moved.x, limit.origin.x,
                                    std::max(limit.origin.x, limit.origin.x + limit.size.width - size.width));
        const double y = std::clamp(edit->dragStart.y + moved.y, limit.origin.y,
                                    std::max(limit.origin.y, limit.origin.y + limit.size.height - size.height));
        frame->setFrame({{x, y}, size});
    }));
    overlay->addSubview(frame);
    m_cropFrame = frame;

    // 16 points below the top of the shutter-bar strip.
    const double buttonsY = overlay->bounds().size.height - kShutterBarHeight + 16;
    // Right-aligned with an 8-point margin. The flexible left and top margins keep it at the
    // bottom right when resized.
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
    m_edit = edit;
    // The shutter is hidden while editing; leaveEditStep shows it again.
    if (auto shutter = m_shutter.lock())
        shutter->setHidden(true);
    view->addSubview(overlay);
}

// Removes the overlay and drops the state. This also makes the pan handler and any pending crop
// result do nothing.
void ImagePickerController::leaveEditStep()
{
    if (!m_edit)
        return;
    m_edit->overlay->removeFromSuperview();
    m_edit.reset();
    if (auto shutter = m_shutter.lock())
        shutter->setHidden(false);
    // Only the camera source restarts, since pickedPicture stopped the camera.
    if (m_sourceType == static_cast<int>(ImagePickerSourceType::Camera))
        startCamera();
}

void ImagePickerController::chooseCrop()
{
    auto edit = m_edit;
    auto frame = m_cropFrame.lock();
    // Ignored while another pick runs, after an outcome, or without a step or frame.
    if (!edit || !frame || m_hasOutcome || m_picking)
        return;
    // The frame in the picture's pixels.
    const double scale = edit->shown.size.width > 0 ? edit->upright->bitmap.width / edit->shown.size.width : 1;
    const Rect cut = frame->frame();
    // Clamped to 0 so a rounding just left of shown's origin cannot go negative before the
    // unsigned cast.
    const auto x = static_cast<std::uint32_t>(std::max(0.0, std::round((cut.origin.x - edit->shown.origin.x) * scale)));
    const auto y = static_cast<std::uint32_t>(std::max(0.0, std::round((cut.origin.y - edit->shown.origin.y) * scale)));
    const auto side = static_cast<std::uint32_t>(std::max(1.0, std::round(cut.size.width * scale)));
    m_picking = true;
    std::weak_ptr<ImagePickerController> weakSelf = weakOf(this);
    // Only the pictures go to the background: the edit step's views stay on the main thread.
    std::weak_ptr<EditState> weakEdit = edit;
    backgroundQueue().submit([weakSelf, weakEdit, upright = edit->upright, x, y, side] {
        auto cropped = croppedPicture(*upright, x, y, side, side);
        if (!cropped)
            log("ImagePicker: the picture was not cut: " + cropped.error().reason());
        std::shared_ptr<const Picture> edited =
            cropped ? std::make_shared<const Picture>(std::move(cropped).value()) : upright;
        mainQueue().post([weakSelf, weakEdit, edited] {
            auto self = weakSelf.lock();
            auto edit = weakEdit.lock();
            if (!self || !edit || self->m_edit != edit)
                return;
            self->m_picking = false;
            // A copy of the original info, with only editedImage added.
            ImagePickerInfo info = edit->info;
            info.editedImage = edited;
            self->finishPicking(std::move(info));
        });
    });
}

}  // namespace plat
