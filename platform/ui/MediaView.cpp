/*
 * Keeps the latest video frame, replaced or cleared on the main thread with a content change
 * posted each time, and works out the pixel size that sources should scale to.
 */
#include "platform/ui/MediaView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/Screen.h"

namespace plat {

MediaView::MediaView(const Rect& frame)
    : View(frame)
{
}

MediaView::~MediaView() = default;

void MediaView::showFrame(VideoFrame frame)
{
    assertMainThread("MediaView::showFrame");
    if (frame.isEmpty())
        return;
    m_frame = std::move(frame);
    ++m_frameCount;
    notifyChanged(ViewChange::Content);
}

void MediaView::clearFrame()
{
    assertMainThread("MediaView::clearFrame");
    if (m_frame.isEmpty())
        return;
    m_frame = {};
    notifyChanged(ViewChange::Content);
}

Size MediaView::pixelSize() const
{
    // Example: bounds 100.4×0.2 at scale 2 give round(200.8) = 201 and round(0.4) = 0, which is
    // raised to 1, so 201×1.
    const double scale = Screen::main()->scale();
    return {std::max(1.0, std::round(bounds().size.width * scale)),
            std::max(1.0, std::round(bounds().size.height * scale))};
}

}  // namespace plat
