/*
 * Builds and drives the navigation controller the browser's screen sits in. withRootViewController
 * makes one with its bar hidden and pushes the root without animation. viewDidLoad lays a toolbar
 * strip over the status bar's frame before the base class's own setup runs. The three orientation
 * queries ask the weakly held delegate and fall back to fixed defaults once it is gone. A
 * dismissal is passed to the base class only while this controller presents something.
 */
#include "Plugins/inappbrowser/HLNInAppBrowserNavigationController.h"

#include "platform/foundation/Device.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Application.h"

namespace {

// Height in points of the backdrop strip; only its origin and width come from the status bar
// frame.
constexpr double kBackdropHeight = 20;

}  // namespace

std::shared_ptr<HLNInAppBrowserNavigationController> HLNInAppBrowserNavigationController::withRootViewController(
    std::shared_ptr<plat::ViewController> root)
{
    auto controller = std::make_shared<HLNInAppBrowserNavigationController>();
    controller->setNavigationBarHidden(true);
    // A null root leaves the stack empty.
    if (root)
        controller->pushViewController(std::move(root), false);
    return controller;
}

void HLNInAppBrowserNavigationController::dismissViewControllerAnimated(bool animated,
                                                                        std::function<void()> completion)
{
    // With nothing presented the call returns at once and `completion` is never run.
    if (!presentedViewController())
        return;
    plat::NavigationController::dismissViewControllerAnimated(animated, std::move(completion));
}

plat::Rect HLNInAppBrowserNavigationController::invertFrameIfNeeded(const plat::Rect& frame)
{
    // On version 8.0 and later the frame passes through as it is.
    if (plat::compareVersions(plat::Device::current().platformVersion(), "8.0") >= 0)
        return frame;
    plat::Rect result{{0, 0}, frame.size};
    const auto orientation = plat::Application::shared()->statusBarOrientation();
    // Below 8.0 in landscape, a frame sized 20 x 768 comes back at (0, 0) sized 768 x 20.
    if (orientation == plat::InterfaceOrientation::LandscapeRight
        || orientation == plat::InterfaceOrientation::LandscapeLeft)
        result.size = {frame.size.height, frame.size.width};
    return result;
}

void HLNInAppBrowserNavigationController::viewDidLoad()
{
    const plat::Rect frame = invertFrameIfNeeded(plat::Application::shared()->statusBarFrame());
    m_backdrop = std::make_shared<plat::Toolbar>(plat::Rect{frame.origin, {frame.size.width, kBackdropHeight}});
    m_backdrop->setBarStyle(plat::BarStyle::Default);
    // Flexible width lets the strip follow the view's width across rotations.
    m_backdrop->setAutoresizingMask(plat::kAutoresizingFlexibleWidth);
    view()->addSubview(m_backdrop);
    plat::NavigationController::viewDidLoad();
}

std::shared_ptr<plat::Toolbar> HLNInAppBrowserNavigationController::statusBarBackdrop()
{
    // Touching view() loads it, so viewDidLoad has created m_backdrop before it is returned.
    view();
    return m_backdrop;
}

bool HLNInAppBrowserNavigationController::shouldAutorotate() const
{
    // The lock yields null when no delegate was set or it has gone, giving `true` here.
    auto delegate = orientationDelegate();
    return delegate ? delegate->shouldAutorotate() : true;
}

plat::InterfaceOrientationMask HLNInAppBrowserNavigationController::supportedInterfaceOrientations() const
{
    auto delegate = orientationDelegate();
    return delegate ? delegate->supportedInterfaceOrientations() : plat::kInterfaceOrientationMaskPortrait;
}

bool HLNInAppBrowserNavigationController::shouldAutorotateToInterfaceOrientation(
    plat::InterfaceOrientation orientation) const
{
    auto delegate = orientationDelegate();
    return delegate ? delegate->shouldAutorotateToInterfaceOrientation(orientation) : true;
}
