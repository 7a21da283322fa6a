/*
 * Keeps the window's root view controller and its presentation stack in step with the window's
 * visibility and size. setRootViewController and makeKeyAndVisible both install the root view at
 * index 0, below any presented views. scheduleAppearance then posts the top controller's
 * appearance to the next main-queue pass, holding the window only weakly. resize and
 * setNeedsLayout lead to runLayoutPass, which walks viewControllers() from the root to the top,
 * and m_layoutScheduled folds repeated requests into one pass.
 */
#include "platform/ui/Window.h"

#include "platform/foundation/MainQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"

namespace plat {

Window::Window(const Rect& frame)
    : View(frame)
{
    setHidden(true);
}

Window::~Window() = default;

void Window::setRootViewController(std::shared_ptr<ViewController> viewController)
{
    assertMainThread("Window::setRootViewController");
    // Setting the same root again returns at once, so it never disappears and reappears.
    if (viewController == m_rootViewController)
        return;
    if (auto old = m_rootViewController) {
        // Only the top of the old root's presentation stack is on screen, so only it gets the
        // disappear pair, which does nothing if it is already Disappeared.
        auto top = old->topPresentedViewController();
        top->beginAppearanceTransition(false, false);
        top->endAppearanceTransition();
        // The old view is detached only while this window is its superview.
        if (auto oldView = old->viewIfLoaded(); oldView && oldView->superview().get() == this)
            oldView->removeFromSuperview();
    }
    m_rootViewController = std::move(viewController);
    // A hidden window only stores the new root; makeKeyAndVisible installs it and schedules its
    // appearance later.
    if (!isHidden()) {
        installRootView();
        scheduleAppearance();
    }
}

void Window::makeKeyAndVisible()
{
    assertMainThread("Window::makeKeyAndVisible");
    // The window becomes key even when it is already visible; the early return below only skips
    // installing the root and its appearance.
    Application::shared()->setKeyWindow(std::static_pointer_cast<Window>(shared_from_this()));
    if (!isHidden())
        return;
    setHidden(false);
    installRootView();
    scheduleAppearance();
}

bool Window::isKeyWindow() const { return Application::shared()->keyWindow().get() == this; }

void Window::installRootView()
{
    if (!m_rootViewController)
        return;
    // view() loads the root view here when needed, so viewDidLoad runs inside the calling method.
    auto rootView = m_rootViewController->view();
    rootView->setFrame(bounds());
    rootView->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    // Index 0 keeps the root view below the presented views; a view already in this window is not
    // inserted again.
    if (rootView->superview().get() != this)
        insertSubview(rootView, 0);
}

void Window::scheduleAppearance()
{
    mainQueue().post([weakSelf = std::weak_ptr<View>(weak_from_this())] {
        auto self = std::static_pointer_cast<Window>(weakSelf.lock());
        // If the window was released or hidden again before this pass, nothing appears.
        if (!self || self->isHidden())
            return;
        auto top = self->topViewController();
        if (!top)
            return;
        top->beginAppearanceTransition(true, false);
        // Layout runs between will-appear and did-appear, over the whole stack.
        self->runLayoutPass();
        top->endAppearanceTransition();
        Application::shared()->updateStatusBarAppearance();
    });
}

std::vector<std::shared_ptr<ViewController>> Window::viewControllers() const
{
    std::vector<std::shared_ptr<ViewController>> stack;
    // Follows presentedViewController links from the root: for a root R presenting A, which
    // presents B, the result is [R, A, B].
    for (auto controller = m_rootViewController; controller; controller = controller->presentedViewController())
        stack.push_back(controller);
    return stack;
}

std::shared_ptr<ViewController> Window::topViewController() const
{
    return m_rootViewController ? m_rootViewController->topPresentedViewController() : nullptr;
}

std::shared_ptr<ViewController> Window::keyScreen() const
{
    auto top = topViewController();
    // The root is never the key screen: in the stack [R, A, B] the answer is B, and with R alone
    // it is null.
    return top == m_rootViewController ? nullptr : top;
}

void Window::resize(Size size)
{
    assertMainThread("Window::resize");
    // An unchanged size sends no callbacks and schedules no pass.
    if (size == bounds().size)
        return;
    // Each controller is told before the frame changes, so during the callback its views still
    // have the old size.
    for (const auto& controller : viewControllers())
        controller->viewWillTransitionToSize(size);
    setFrame(Rect(frame().origin, size));
    setNeedsLayout();
}

void Window::setNeedsLayout()
{
    if (m_layoutScheduled)
        return;
    m_layoutScheduled = true;
    mainQueue().post([weakSelf = std::weak_ptr<View>(weak_from_this())] {
        auto self = std::static_pointer_cast<Window>(weakSelf.lock());
        if (!self)
            return;
        // The flag is cleared before the pass, so a setNeedsLayout made during layout schedules
        // one more pass.
        self->m_layoutScheduled = false;
        self->runLayoutPass();
    });
}

void Window::runLayoutPass()
{
    for (const auto& controller : viewControllers())
        controller->runLayoutPass();
}

InterfaceOrientationMask Window::supportedInterfaceOrientations() const
{
    // The two masks are intersected: if the application allows portrait and landscape and the top
    // controller supports only portrait, the answer is portrait.
    const InterfaceOrientationMask allowed = Application::shared()->supportedInterfaceOrientationsForWindow(*this);
    const auto top = topViewController();
    return top ? allowed & top->supportedInterfaceOrientations() : allowed;
}

void Window::setSafeAreaInsets(const EdgeInsets& insets)
{
    assertMainThread("Window::setSafeAreaInsets");
    if (insets == m_safeAreaInsets)
        return;
    m_safeAreaInsets = insets;
    notifyChanged(ViewChange::Geometry);
}

void Window::pngSnapshot(Duration patience, SnapshotDone done) const
{
    // Without a provider, done runs right away, inside this call.
    if (!m_snapshotProvider)
        return done(std::nullopt, "the window is not shown");
    m_snapshotProvider(patience, std::move(done));
}

}  // namespace plat
