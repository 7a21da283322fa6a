#include "platform/ui/ViewController.h"

#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace plat {

namespace {

void postCompletion(std::function<void()> completion)
{
    if (completion)
        mainQueue().post(std::move(completion));
}

}  // namespace

ViewController::ViewController() = default;
ViewController::~ViewController() = default;

// --- the view ---

std::shared_ptr<View> ViewController::view()
{
    if (!m_view && !m_loadingView) {
        struct LoadingFlag {
            bool& flag;
            explicit LoadingFlag(bool& f) : flag(f) { flag = true; }
            ~LoadingFlag() { flag = false; }
        };
        {
            LoadingFlag loading(m_loadingView);
            loadView();
        }
        if (!m_view)
            fatal("ViewController: loadView() did not set a view.");
        viewDidLoad();
    }
    return m_view;
}

void ViewController::loadViewIfNeeded() { view(); }

void ViewController::setView(std::shared_ptr<View> view) { m_view = std::move(view); }

void ViewController::loadView() { setView(std::make_shared<View>(Screen::main()->bounds())); }

// --- appearance and layout ---

void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    if (appearing) {
        if (m_appearanceState == AppearanceState::Appeared || m_appearanceState == AppearanceState::Appearing)
            return;
        m_appearanceState = AppearanceState::Appearing;
        m_transitionAnimated = animated;
        viewWillAppear(animated);
    } else {
        if (m_appearanceState == AppearanceState::Disappeared || m_appearanceState == AppearanceState::Disappearing)
            return;
        m_appearanceState = AppearanceState::Disappearing;
        m_transitionAnimated = animated;
        viewWillDisappear(animated);
    }
}

void ViewController::endAppearanceTransition()
{
    if (m_appearanceState == AppearanceState::Appearing) {
        m_appearanceState = AppearanceState::Appeared;
        viewDidAppear(m_transitionAnimated);
    } else if (m_appearanceState == AppearanceState::Disappearing) {
        m_appearanceState = AppearanceState::Disappeared;
        viewDidDisappear(m_transitionAnimated);
    }
}

void ViewController::runLayoutPass()
{
    if (!m_view)
        return;
    viewWillLayoutSubviews();
    viewDidLayoutSubviews();
}

void ViewController::didReceiveMemoryWarning() { ++m_memoryWarnings; }

// --- answers ---

InterfaceOrientationMask ViewController::supportedInterfaceOrientations() const
{
    return kInterfaceOrientationMaskAllButUpsideDown;
}

bool ViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    return maskSupports(supportedInterfaceOrientations(), orientation);
}

void ViewController::setNeedsStatusBarAppearanceUpdate() { Application::shared()->updateStatusBarAppearance(); }

// --- presentation ---

std::shared_ptr<ViewController> ViewController::topPresentedViewController()
{
    auto top = shared_from_this();
    while (top->m_presented)
        top = top->m_presented;
    return top;
}

void ViewController::presentViewController(std::shared_ptr<ViewController> viewController, bool animated,
                                           std::function<void()> completion)
{
    if (!viewController)
        return;
    if (m_presented) {
        log("ViewController: cannot present a view controller while already presenting one.");
        return;
    }
    if (viewController.get() == this || !viewController->m_presenting.expired()) {
        log("ViewController: the view controller to present is already presented.");
        return;
    }
    m_presented = viewController;
    viewController->m_presenting = weak_from_this();

    auto presentedView = viewController->view();
    if (auto window = m_view ? m_view->window() : nullptr) {
        presentedView->setFrame(window->bounds());
        presentedView->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
        window->addSubview(presentedView);
    }
    if (m_appearanceState == AppearanceState::Appeared) {
        beginAppearanceTransition(false, animated);
        viewController->beginAppearanceTransition(true, animated);
        viewController->runLayoutPass();
        viewController->endAppearanceTransition();
        endAppearanceTransition();
    }
    Application::shared()->updateStatusBarAppearance();
    postCompletion(std::move(completion));
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion)
{
    auto presenter = m_presented ? shared_from_this() : presentingViewController();
    if (!presenter) {
        postCompletion(std::move(completion));
        return;
    }
    std::vector<std::shared_ptr<ViewController>> stack;
    for (auto presented = presenter->m_presented; presented; presented = presented->m_presented)
        stack.push_back(presented);
    const auto top = stack.back();
    const bool topOnScreen = top->m_appearanceState == AppearanceState::Appeared;

    presenter->m_presented.reset();
    for (const auto& dismissed : stack) {
        dismissed->m_presented.reset();
        dismissed->m_presenting.reset();
        if (dismissed->m_view)
            dismissed->m_view->removeFromSuperview();
    }
    if (topOnScreen) {
        top->beginAppearanceTransition(false, animated);
        presenter->beginAppearanceTransition(true, animated);
        presenter->runLayoutPass();
        presenter->endAppearanceTransition();
        top->endAppearanceTransition();
    }
    Application::shared()->updateStatusBarAppearance();
    postCompletion(std::move(completion));
}

}  // namespace plat
