/*
 * Keeps a stack of child view controllers and shows the top one's view beneath a NavigationBar in
 * a container view. Push and the two pops change the stack. switchTop then swaps the views, reruns
 * layoutContent and updateBar, and sends appearance callbacks while on screen. Before the view
 * loads, switchTop skips the view work and updateBar does nothing until the bar exists. loadView
 * then inserts the top view and fills the bar.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Screen.h"

namespace plat {

NavigationController::NavigationController() = default;
NavigationController::~NavigationController() = default;

std::shared_ptr<NavigationController> NavigationController::withRootViewController(std::shared_ptr<ViewController> root)
{
    auto navigation = std::make_shared<NavigationController>();
    if (root)
        navigation->pushViewController(std::move(root), false);
    return navigation;
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const
{
    auto top = topViewController();
    return top && top->presentedViewController() ? top->topPresentedViewController() : top;
}

ErrorOr<void> NavigationController::loadView()
{
    auto container = std::make_shared<View>(Screen::main()->bounds());
    container->setBackgroundColor(Color {1, 1, 1, 1});
    // The bar is a strip kBarHeight tall across the container's top that widens with it; the
    // container fills the main screen.
    m_bar = std::make_shared<NavigationBar>(Rect(0, 0, container->bounds().size.width, kBarHeight));
    m_bar->setAutoresizingMask(kAutoresizingFlexibleWidth);
    m_bar->setHidden(m_barHidden);
    // A weak capture keeps the bar, which the controller owns, from keeping the controller alive.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    m_bar->setBackAction([weakSelf] {
        if (auto self = std::static_pointer_cast<NavigationController>(weakSelf.lock()))
            self->popViewControllerAnimated(true);
    });
    container->addSubview(m_bar);
    setView(container);
    // Index 0 puts the top view beneath the bar; if loading it fails, TRY returns the error after
    // the container is already set.
    if (auto top = topViewController())
        container->insertSubview(TRY(top->loadedView()), 0);
    layoutContent();
    updateBar();
    return {};
}

std::shared_ptr<NavigationBar> NavigationController::navigationBar()
{
    loadViewIfNeeded();
    return m_bar;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool)
{
    assertMainThread("NavigationController::setNavigationBarHidden");
    if (hidden == m_barHidden)
        return;
    m_barHidden = hidden;
    // The bar exists only once the view is loaded; loadView reads m_barHidden, so an earlier
    // change still applies.
    if (m_bar)
        m_bar->setHidden(hidden);
    layoutContent();
}

void NavigationController::layoutContent()
{
    auto container = viewIfLoaded();
    auto top = topViewController();
    if (!container || !top || !top->isViewLoaded())
        return;
    const Rect bounds = container->bounds();
    const double barHeight = m_barHidden ? 0 : kBarHeight;
    auto content = top->view();
    // Example: a 320×480 container with bar height h gives (0, h, 320, 480 − h), or (0, 0, 320,
    // 480) when hidden; the height never drops below 0.
    content->setFrame(Rect(0, barHeight, bounds.size.width, std::max(0.0, bounds.size.height - barHeight)));
    content->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
}

void NavigationController::updateBar()
{
    if (!m_bar)
        return;
    // Rebuilt from the whole stack, bottom to top, so the bar's back item is the navigation item
    // of the controller below the top.
    std::vector<std::shared_ptr<NavigationItem>> items;
    for (const auto& controller : m_stack)
        items.push_back(controller->navigationItem());
    m_bar->setItems(std::move(items));
}

void NavigationController::switchTop(const std::shared_ptr<ViewController>& outgoing,
                                     const std::shared_ptr<ViewController>& incoming, bool animated)
{
    auto container = viewIfLoaded();
    if (container && incoming)
        incoming->loadViewIfNeeded();  // loaded before anything about it is announced
    // Callbacks run only once this controller has appeared; before that, its own appearance is
    // passed on to the top later.
    const bool onScreen = appearanceState() == AppearanceState::Appeared;
    if (onScreen) {
        if (outgoing)
            outgoing->beginAppearanceTransition(false, animated);
        if (incoming)
            incoming->beginAppearanceTransition(true, animated);
    }
    if (container) {
        // Removed only while it still sits in this container, so a view placed elsewhere is left
        // alone.
        if (outgoing && outgoing->isViewLoaded() && outgoing->viewIfLoaded()->superview() == container)
            outgoing->viewIfLoaded()->removeFromSuperview();
        if (incoming)
            container->insertSubview(incoming->view(), 0);  // beneath the bar
        layoutContent();
    }
    updateBar();
    if (onScreen) {
        if (incoming) {
            incoming->runLayoutPass();
            incoming->endAppearanceTransition();
        }
        if (outgoing)
            outgoing->endAppearanceTransition();
    }
}

void NavigationController::release(const std::shared_ptr<ViewController>& child)
{
    child->willMoveToParentViewController(nullptr);
    if (auto childView = child->viewIfLoaded(); childView && childView->superview() == viewIfLoaded())
        childView->removeFromSuperview();
    child->removeFromParentViewController();
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> viewController, bool animated)
{
    assertMainThread("NavigationController::pushViewController");
    if (!viewController)
        return;
    // Pushing itself, or a controller that already has a parent or a presenter, is refused.
    if (viewController.get() == this || viewController->parentViewController() || viewController->presentingViewController()) {
        log("NavigationController: cannot push a view controller that is already shown elsewhere.");
        return;
    }
    // The old top is read before the push, and the child is told of its new parent last, after its
    // view is in place.
    auto outgoing = topViewController();
    addChildViewController(viewController);
    m_stack.push_back(viewController);
    switchTop(outgoing, viewController, animated);
    viewController->didMoveToParentViewController(shared_from_this());
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated)
{
    assertMainThread("NavigationController::popViewControllerAnimated");
    // The root is never popped: with fewer than two controllers nothing changes and null is
    // returned.
    if (m_stack.size() < 2)
        return nullptr;
    auto outgoing = m_stack.back();
    // Removed before switchTop, so topViewController() already names the new top and updateBar
    // leaves the popped one out.
    m_stack.pop_back();
    switchTop(outgoing, topViewController(), animated);
    release(outgoing);
    return outgoing;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated)
{
    assertMainThread("NavigationController::popToRootViewControllerAnimated");
    if (m_stack.size() < 2)
        return {};
    // Example: [R, A, B] leaves [R] and returns [A, B]; only B, the old top, gets appearance
    // callbacks, while A is just released.
    std::vector<std::shared_ptr<ViewController>> popped(m_stack.begin() + 1, m_stack.end());
    m_stack.resize(1);
    switchTop(popped.back(), topViewController(), animated);
    for (const auto& controller : popped)
        release(controller);
    return popped;
}

// --- passed on to the top view controller ---

void NavigationController::viewWillAppear(bool animated)
{
    // Each of the four appearance overrides runs the base handler, then passes the same transition
    // on to the current top.
    ViewController::viewWillAppear(animated);
    if (auto top = topViewController())
        top->beginAppearanceTransition(true, animated);
}

void NavigationController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    if (auto top = topViewController())
        top->endAppearanceTransition();
}

void NavigationController::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    if (auto top = topViewController())
        top->beginAppearanceTransition(false, animated);
}

void NavigationController::viewDidDisappear(bool animated)
{
    ViewController::viewDidDisappear(animated);
    if (auto top = topViewController())
        top->endAppearanceTransition();
}

void NavigationController::viewWillLayoutSubviews()
{
    ViewController::viewWillLayoutSubviews();
    // The content frame is redone before the container lays out, so the top view matches the bar's
    // current hidden state.
    layoutContent();
}

void NavigationController::viewDidLayoutSubviews()
{
    ViewController::viewDidLayoutSubviews();
    if (auto top = topViewController())
        top->runLayoutPass();
}

void NavigationController::viewWillTransitionToSize(Size size)
{
    ViewController::viewWillTransitionToSize(size);
    // Every controller in the stack hears of the new size, not only the top.
    for (const auto& controller : m_stack)
        controller->viewWillTransitionToSize(size);
}

}  // namespace plat
