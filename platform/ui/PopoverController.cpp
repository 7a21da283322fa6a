/*
 * Places and shows a popover. presentPopoverFromRect() builds a window-sized backdrop view that
 * carries a tap recogniser and holds the content view at the frame that placementFor() computes,
 * then adds the backdrop to the window. Visibility is simply whether m_backdrop is set.
 * dismissPopoverAnimated() takes the views down silently. tapOutside() dismisses and then tells
 * the delegate.
 */
#include "platform/ui/PopoverController.h"

#include <algorithm>

#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"

namespace plat {

PopoverController::PopoverController(std::shared_ptr<ViewController> content)
    : m_content(std::move(content))
{
}

PopoverController::~PopoverController()
{
    if (m_backdrop)
        m_backdrop->removeFromSuperview();
}

Rect PopoverController::placementFor(const Rect& anchor, const Rect& window, unsigned arrowDirections)
{
    // Capping at the window size keeps window.maxX() - width at least window.origin.x, so the
    // std::clamp calls below get lo <= hi.
    const double width = std::min(kContentSize.width, window.size.width);
    const double height = std::min(kContentSize.height, window.size.height);
    unsigned side = arrowDirections;
    if (side != Up && side != Down && side != Left && side != Right) {
        const double below = window.maxY() - anchor.maxY();
        const double above = anchor.origin.y - window.origin.y;
        const double right = window.maxX() - anchor.maxX();
        const double left = anchor.origin.x - window.origin.x;
        const double most = std::max({below, above, right, left});
        // Ties go to below, then above, then right, then left. With anchor (100,100,50,20), window
        // (0,0,390,844) and Any, the room is below 724, above 100, right 240 and left 100, so the
        // side is Up.
        side = most == below ? Up : most == above ? Down : most == right ? Left : Right;
    }
    double x = anchor.center().x - width / 2;
    double y = anchor.center().y - height / 2;
    switch (side) {
    case Up: y = anchor.maxY(); break;
    case Down: y = anchor.origin.y - height; break;
    case Left: x = anchor.maxX(); break;
    default: x = anchor.origin.x - width; break;
    }
    // Continuing the example, y = 120 and x = 125 - 160 = -35, which clamps into [0, 70] to give
    // 0. The result is (0,120,320,480).
    x = std::clamp(x, window.origin.x, window.maxX() - width);
    y = std::clamp(y, window.origin.y, window.maxY() - height);
    return {x, y, width, height};
}

void PopoverController::presentPopoverFromRect(const Rect& rect, const std::shared_ptr<View>& view,
                                               unsigned arrowDirections, bool)
{
    auto window = view ? view->window() : nullptr;
    if (!window || !m_content)
        return;
    // Presenting again replaces the earlier backdrop rather than stacking a second one.
    if (m_backdrop)
        m_backdrop->removeFromSuperview();
    // The anchor is converted with a null target so that it can be measured against the window
    // bounds.
    const Rect anchor = view->convertRectToView(rect, nullptr);
    m_backdrop = std::make_shared<View>(window->bounds());
    // The weak capture avoids a cycle, because the controller owns the backdrop, the backdrop owns
    // the recogniser and the recogniser owns this closure.
    std::weak_ptr<PopoverController> weakSelf = weak_from_this();
    m_backdrop->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weakSelf](GestureRecognizer&) {
        if (auto self = weakSelf.lock())
            self->tapOutside();
    }));
    auto content = m_content->view();
    content->setFrame(placementFor(anchor, window->bounds(), arrowDirections));
    m_backdrop->addSubview(content);
    window->addSubview(m_backdrop);
}

void PopoverController::dismissPopoverAnimated(bool)
{
    if (!m_backdrop)
        return;
    // The isViewLoaded check keeps dismissal from creating the content view just to remove it.
    if (m_content && m_content->isViewLoaded())
        m_content->view()->removeFromSuperview();
    m_backdrop->removeFromSuperview();
    m_backdrop.reset();
}

Rect PopoverController::contentFrame() const
{
    return m_backdrop && m_content ? m_content->view()->frame() : Rect {};
}

void PopoverController::tapOutside()
{
    if (!m_backdrop)
        return;
    // This needs the controller to be owned by a shared_ptr. The local reference keeps it alive if
    // the delegate drops its last reference.
    auto keepAlive = shared_from_this();
    dismissPopoverAnimated(true);
    if (auto delegate = m_delegate.lock())
        delegate->popoverControllerDidDismissPopover(*this);
}

}  // namespace plat
