/*
 * Setters for the picture, content mode and rotation that store a new value and notify View of a
 * content or geometry change, and do nothing when the value is unchanged.
 */
#include "platform/ui/ImageView.h"

#include <utility>

#include "platform/foundation/MainQueue.h"

namespace plat {

ImageView::ImageView(const Rect& frame)
    : View(frame)
{
}

ImageView::~ImageView() = default;

void ImageView::setImage(std::shared_ptr<const Image> image)
{
    assertMainThread("ImageView::setImage");
    // The compare is of pointers, so a separate Image object with the same contents still
    // notifies.
    if (image == m_image)
        return;
    m_image = std::move(image);
    notifyChanged(ViewChange::Content);
}

void ImageView::setContentMode(ContentMode mode)
{
    if (mode == m_contentMode)
        return;
    m_contentMode = mode;
    notifyChanged(ViewChange::Content);
}

void ImageView::setRotation(double radians)
{
    if (radians == m_rotation)
        return;
    m_rotation = radians;
    notifyChanged(ViewChange::Geometry);
}

}  // namespace plat
