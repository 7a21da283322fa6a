#pragma once
// Shows a view controller's view in a popover: a 320 by 480 panel (clamped to the window)
// placed next to an anchor rectangle by the arrow directions permitted, over a transparent
// full-window view. A tap on that view is the person's dismissal: the popover goes and
// the weak delegate hears "dismissed by the user". dismissPopoverAnimated() tells no one.
//
// Placement (placementFor, pure): arrow 1 (up) puts the panel below the anchor, 2 (down)
// above it, 4 (left) to its right, 8 (right) to its left; any other set (15) the side with
// the most room. The desktop draws it as plain views. Main thread only.
#include <memory>

#include "platform/ui/Rect.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace plat {

class PopoverController;

class PopoverControllerDelegate {
public:
    virtual ~PopoverControllerDelegate() = default;
    virtual void popoverControllerDidDismissPopover(PopoverController& popover) = 0;
};

class PopoverController : public std::enable_shared_from_this<PopoverController> {
public:
    enum ArrowDirection : unsigned { Up = 1, Down = 2, Left = 4, Right = 8, Any = 15 };
    static constexpr Size kContentSize {320, 480};

    explicit PopoverController(std::shared_ptr<ViewController> content);
    ~PopoverController();

    const std::shared_ptr<ViewController>& contentViewController() const { return m_content; }
    void setDelegate(std::weak_ptr<PopoverControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<PopoverControllerDelegate> delegate() const { return m_delegate.lock(); }

    // `rect` is in `view`'s coordinates; the view must be in a window (else nothing shows).
    void presentPopoverFromRect(const Rect& rect, const std::shared_ptr<View>& view, unsigned arrowDirections,
                                bool animated);
    void dismissPopoverAnimated(bool animated);
    bool isPopoverVisible() const { return m_backdrop != nullptr; }
    // The panel's frame in the window, while visible.
    Rect contentFrame() const;
    // A tap outside the panel (the backdrop's recogniser calls it; so may tests).
    void tapOutside();

    static Rect placementFor(const Rect& anchor, const Rect& window, unsigned arrowDirections);

private:
    std::shared_ptr<ViewController> m_content;
    std::weak_ptr<PopoverControllerDelegate> m_delegate;
    std::shared_ptr<View> m_backdrop;
};

}  // namespace plat
