#pragma once
// HLNInAppBrowserNavigationController: the navigation controller the in-app browser's
// screen is presented in (its root; the bar stays hidden). Its view carries a 20-point
// backdrop strip where the status bar is; its orientation questions go to its delegate
// (the browser's screen), portrait only without one. It ignores a dismissal while it
// presents nothing itself, so a dismissal meant for another screen never takes the
// browser down: the browser goes through its own screen's presenting view controller.
//
// Made by every `show` of the plugin; held by its presenter while presented. Main thread
// only.
#include <memory>

#include "HollinLib/HLNScreenOrientationDelegate.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Toolbar.h"

class HLNInAppBrowserNavigationController : public plat::NavigationController {
public:
    static std::shared_ptr<HLNInAppBrowserNavigationController> withRootViewController(
        std::shared_ptr<plat::ViewController> root);

    void setOrientationDelegate(std::weak_ptr<HLNScreenOrientationDelegate> delegate)
    {
        m_orientationDelegate = std::move(delegate);
    }
    std::shared_ptr<HLNScreenOrientationDelegate> orientationDelegate() const { return m_orientationDelegate.lock(); }

    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {}) override;
    void viewDidLoad() override;
    // Below system version 8.0: at (0, 0), width and height exchanged in landscape;
    // otherwise unchanged.
    static plat::Rect invertFrameIfNeeded(const plat::Rect& frame);

    bool shouldAutorotate() const override;
    plat::InterfaceOrientationMask supportedInterfaceOrientations() const override;
    bool shouldAutorotateToInterfaceOrientation(plat::InterfaceOrientation orientation) const override;

    // The backdrop strip (loads the view).
    std::shared_ptr<plat::Toolbar> statusBarBackdrop();

private:
    std::weak_ptr<HLNScreenOrientationDelegate> m_orientationDelegate;
    std::shared_ptr<plat::Toolbar> m_backdrop;
};
