/*
 * Lazily loads a controller's view, tracks its appearance state, and links parents and children.
 * Modal presentation always goes through the outermost container: the presented view is loaded
 * first, then the two controllers are linked, its view is put in the window and the will/did
 * callbacks run nested. Dismissal unlinks the whole chain above the presenter at once. Key
 * handling collects the keyed controls of the shown view tree and taps the first that matches,
 * while focus moves over the stops that keyStops() lists and remembers the chosen one in
 * m_focusedStop.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"

namespace plat {

namespace {

// The completion runs from the main queue, never before the caller returns; an empty function is
// dropped.
void postCompletion(std::function<void()> completion)
{
    if (completion)
        mainQueue().post(std::move(completion));
}

// Sets a flag for the life of a scope, also when a fatal error leaves it.
class ScopedFlag {
public:
    // The destructor sets false rather than the value the flag had before, so this suits a flag
    // that is false when the scope opens.
    explicit ScopedFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~ScopedFlag() { m_flag = false; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    bool& m_flag;
};

}  // namespace

ViewController::ViewController() = default;
ViewController::~ViewController() = default;

// --- the view ---

std::shared_ptr<View> ViewController::view()
{
    // A load error is fatal here; callers that must survive a failed load use loadedView()
    // instead.
    auto loaded = loadedView();
    if (loaded.isError())
        fatal("ViewController: the view did not load: " + loaded.error().reason());
    return loaded.releaseValue();
}

ErrorOr<std::shared_ptr<View>> ViewController::loadedView()
{
    // m_loadingView makes a call made from inside loadView() return the current m_view, possibly
    // null, instead of loading again.
    if (!m_view && !m_loadingView) {
        ErrorOr<void> loaded;
        {
            ScopedFlag loading(m_loadingView);
            loaded = loadView();
        }
        // Any view that loadView() set before failing is dropped, so the next call tries the load
        // again and viewDidLoad() runs only after a load that succeeded.
        if (loaded.isError()) {
            m_view.reset();
            return loaded.releaseError();
        }
        if (!m_view)
            fatal("ViewController: loadView() did not set a view.");
        viewDidLoad();
    }
    return m_view;
}

void ViewController::loadViewIfNeeded() { view(); }

void ViewController::setView(std::shared_ptr<View> view)
{
    assertMainThread("ViewController::setView");
    m_view = std::move(view);
}

ErrorOr<void> ViewController::loadView()
{
    // The default view is a plain view the size of the main screen's bounds.
    setView(std::make_shared<View>(Screen::main()->bounds()));
    return {};
}

// --- appearance and layout ---

void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    assertMainThread("ViewController::beginAppearanceTransition");
    // A repeated begin in the same direction is ignored, but the opposite direction is taken
    // mid-transition: Appearing then begin(false) calls viewWillDisappear without any
    // viewDidAppear.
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

// Finishes only a transition in flight, passing the animated flag of the latest begin; otherwise
// nothing happens.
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
    // Does not load the view; without one there is nothing to lay out.
    if (!m_view)
        return;
    viewWillLayoutSubviews();
    viewDidLayoutSubviews();
}

// Only counts the warnings; nothing is released.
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

// --- children ---

void ViewController::addChildViewController(std::shared_ptr<ViewController> child)
{
    assertMainThread("ViewController::addChildViewController");
    // A null child or one already ours is ignored; the walk from this controller up its parents
    // makes a cycle fatal.
    if (!child || child->m_parent.lock().get() == this)
        return;
    for (auto ancestor = shared_from_this(); ancestor; ancestor = ancestor->parentViewController()) {
        if (ancestor == child)
            fatal("ViewController: a view controller cannot become a child of itself or of one of its children.");
    }
    // The child leaves its old parent first (getting didMoveToParentViewController(nullptr))
    // before it hears of the new one.
    child->removeFromParentViewController();
    child->willMoveToParentViewController(shared_from_this());
    m_children.push_back(child);
    child->m_parent = weak_from_this();
}

void ViewController::removeFromParentViewController()
{
    assertMainThread("ViewController::removeFromParentViewController");
    auto parent = m_parent.lock();
    if (!parent)
        return;
    // Erasing from the parent's list could otherwise destroy this controller before
    // didMoveToParentViewController runs.
    auto keep = shared_from_this();  // the parent may hold the only other reference
    std::erase(parent->m_children, keep);
    m_parent.reset();
    didMoveToParentViewController(nullptr);
}

std::shared_ptr<NavigationController> ViewController::navigationController() const
{
    // Starts at the parent, so a NavigationController never answers itself.
    for (auto parent = parentViewController(); parent; parent = parent->parentViewController()) {
        if (auto navigation = std::dynamic_pointer_cast<NavigationController>(parent))
            return navigation;
    }
    return nullptr;
}

const std::shared_ptr<NavigationItem>& ViewController::navigationItem()
{
    // Created on first request and kept for the controller's life.
    if (!m_navigationItem)
        m_navigationItem = std::make_shared<NavigationItem>();
    return m_navigationItem;
}

std::shared_ptr<ViewController> ViewController::outermostContainer()
{
    auto top = shared_from_this();
    while (auto parent = top->parentViewController())
        top = std::move(parent);
    return top;
}

// --- presentation ---

std::shared_ptr<ViewController> ViewController::presentingViewController() const
{
    // A child of a presented container inherits the container's presenter through its parents.
    if (auto presenting = m_presenting.lock())
        return presenting;
    auto parent = parentViewController();
    return parent ? parent->presentingViewController() : nullptr;
}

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
    assertMainThread("ViewController::presentViewController");
    if (!viewController)
        return;
    // Only the outermost container presents, and it holds one presented controller at a time.
    const auto presenter = outermostContainer();
    if (presenter->m_presented) {
        log("ViewController: cannot present a view controller while already presenting one.");
        return;
    }
    // Rejects this controller, the presenter, anything already presented and anything with a
    // parent.
    if (viewController.get() == this || viewController == presenter || !viewController->m_presenting.expired()
        || !viewController->m_parent.expired()) {
        log("ViewController: the view controller to present is already presented or shown.");
        return;
    }
    // Loaded before anything links it: a screen whose view cannot be made is never shown,
    // so nobody would ever dismiss it.
    auto loaded = [&] {
        ScopedFlag loading(viewController->m_loadingForPresentation);
        return viewController->loadedView();
    }();
    if (loaded.isError()) {
        log("ViewController: cannot present a view controller whose view did not load: " + loaded.error().reason());
        return;
    }
    const std::shared_ptr<View> presentedView = loaded.releaseValue();
    // A screen that asked to be dismissed while its view loaded (it failed to set itself
    // up) is not shown at all.
    if (std::exchange(viewController->m_dismissedWhileLoading, false)) {
        log("ViewController: the view controller to present was dismissed while it loaded.");
        return;
    }
    presenter->m_presented = viewController;
    viewController->m_presenting = presenter;

    // Only when the presenter's view is in a window: the presented view fills the window and
    // follows its size.
    if (auto window = presenter->m_view ? presenter->m_view->window() : nullptr) {
        presentedView->setFrame(window->bounds());
        presentedView->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
        window->addSubview(presentedView);
    }
    // Callbacks run only when the presenter is on screen, nested: presenter will disappear,
    // presented will appear, layout, presented did appear, presenter did disappear.
    if (presenter->m_appearanceState == AppearanceState::Appeared) {
        presenter->beginAppearanceTransition(false, animated);
        viewController->beginAppearanceTransition(true, animated);
        viewController->runLayoutPass();
        viewController->endAppearanceTransition();
        presenter->endAppearanceTransition();
    }
    Application::shared()->updateStatusBarAppearance();
    postCompletion(std::move(completion));
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion)
{
    assertMainThread("ViewController::dismissViewControllerAnimated");
    // A container that presents something dismisses what it presented; otherwise it is dismissed
    // by its own presenter.
    const auto self = outermostContainer();
    auto presenter = self->m_presented ? self : self->presentingViewController();
    // With no presenter nothing is dismissed but the completion is still posted.
    if (!presenter) {
        if (self->m_loadingForPresentation)
            self->m_dismissedWhileLoading = true;  // about to be presented: presentation stops
        postCompletion(std::move(completion));
        return;
    }
    // The whole chain goes at once: if A presents B and B presents C, dismissing from A gives
    // stack [B, C] and top C.
    std::vector<std::shared_ptr<ViewController>> stack;
    for (auto presented = presenter->m_presented; presented; presented = presented->m_presented)
        stack.push_back(presented);
    const auto top = stack.back();
    // Read before unlinking; screens in the middle of the stack, like B, get no appearance
    // callbacks.
    const bool topOnScreen = top->m_appearanceState == AppearanceState::Appeared;

    presenter->m_presented.reset();
    for (const auto& dismissed : stack) {
        dismissed->m_presented.reset();
        dismissed->m_presenting.reset();
        if (dismissed->m_view)
            dismissed->m_view->removeFromSuperview();
    }
    // The mirror of presentation's order, with the top screen as the one leaving.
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

namespace {

// A control of a screen that a key can tap, and how strongly it claims Escape (lower first).
struct KeyedControl {
    // rank orders who claims a key: 0 for buttons and plain items, 1 for Done items, 2 for a back
    // button.
    std::string key;
    int rank = 0;
    std::optional<BarButtonSystemItem> systemItem;
    std::function<bool()> tap;
};

// Null items and items without a key equivalent are skipped.
void addItems(std::vector<KeyedControl>& controls, const BarButtonItems& items)
{
    for (const auto& item : items) {
        if (!item || item->keyEquivalent().empty())
            continue;
        const int rank = item->systemItem() == BarButtonSystemItem::Done ? 1 : 0;
        controls.push_back({item->keyEquivalent(), rank, item->systemItem(), [item] { return item->tap(); }});
    }
}

// The shown controls of the tree under `view` that carry a key, in drawing order.
void collectKeyedControls(const std::shared_ptr<View>& view, std::vector<KeyedControl>& controls)
{
    // A hidden view hides its whole subtree, so nothing below it is collected.
    if (view->isHidden())
        return;
    if (auto button = std::dynamic_pointer_cast<Button>(view); button && !button->keyEquivalent().empty())
        controls.push_back({button->keyEquivalent(), 0, std::nullopt, [button] { return button->tap(); }});
    if (auto toolbar = std::dynamic_pointer_cast<Toolbar>(view))
        addItems(controls, toolbar->items());
    if (auto bar = std::dynamic_pointer_cast<NavigationBar>(view)) {
        addItems(controls, bar->leftItems());
        addItems(controls, bar->rightItems());
        // The back button claims Escape at rank 2, so any other control with Escape wins first.
        if (bar->backButtonTitle())
            controls.push_back({"Escape", 2, std::nullopt, [bar] { return bar->tapBackButton(); }});
    }
    for (const auto& subview : view->subviews())
        collectKeyedControls(subview, controls);
}

}  // namespace

// When a Cancel item is present, Done items answer Return instead of their own key. The stable
// sort keeps drawing order within a rank, and a tap that returns false lets the next matching
// control try.
bool ViewController::performKeyEquivalent(const std::string& key)
{
    assertMainThread("ViewController::performKeyEquivalent");
    if (!m_view || key.empty())
        return false;
    std::vector<KeyedControl> controls;
    collectKeyedControls(m_view, controls);
    const bool hasCancel = std::any_of(controls.begin(), controls.end(), [](const KeyedControl& control) {
        return control.systemItem == BarButtonSystemItem::Cancel;
    });
    for (auto& control : controls) {
        if (hasCancel && control.systemItem == BarButtonSystemItem::Done)
            control.key = "Return";
    }
    std::stable_sort(controls.begin(), controls.end(),
                     [](const KeyedControl& a, const KeyedControl& b) { return a.rank < b.rank; });
    for (const auto& control : controls) {
        if (control.key == key && control.tap())
            return true;
    }
    return false;
}

// --- the keyboard's place ---

std::vector<KeyStop> ViewController::keyStops() { return keyStopsOf(m_view); }

// A named view wins if it is among the stops; with none named the first stop taking text wins;
// otherwise the first stop.
std::optional<KeyStop> ViewController::firstResponder()
{
    const auto stops = keyStops();
    if (stops.empty())
        return std::nullopt;
    const auto named = m_firstResponderView.lock();
    for (const auto& stop : stops) {
        if (named ? stop.view == named : stop.takesText)
            return stop;
    }
    return stops.front();
}

std::optional<KeyStop> ViewController::focusedStop()
{
    // The remembered stop counts only while it is still among the current stops; otherwise this
    // falls back to firstResponder().
    if (m_focusedStop) {
        for (const auto& stop : keyStops()) {
            if (stop == *m_focusedStop)
                return stop;
        }
    }
    return firstResponder();
}

// Returns false for a stop not in keyStops(). Choosing the stop already focused changes nothing
// further; otherwise the old text field resigns, the new one takes text and
// KeyFocusDidChangeNotification is posted with this controller as sender.
bool ViewController::focusStop(const KeyStop& stop)
{
    assertMainThread("ViewController::focusStop");
    const auto stops = keyStops();
    const auto found = std::find(stops.begin(), stops.end(), stop);
    if (found == stops.end())
        return false;
    const auto before = focusedStop();
    m_focusedStop = *found;
    if (before && *before == *found)
        return true;
    if (auto left = before ? std::dynamic_pointer_cast<TextField>(before->view) : nullptr)
        left->resignFirstResponder();
    if (auto field = std::dynamic_pointer_cast<TextField>(found->view))
        field->becomeFirstResponder();
    NotificationCenter::defaultCenter().post(KeyFocusDidChangeNotification, this);
    return true;
}

// Wraps around: with 3 stops and focus at 0, backward gives (0 + 3 - 1) % 3 = 2. With no current
// stop, forward picks the first and backward the last.
std::optional<KeyStop> ViewController::moveFocus(bool backward)
{
    const auto stops = keyStops();
    if (stops.empty())
        return std::nullopt;
    const auto current = focusedStop();
    auto at = current ? std::find(stops.begin(), stops.end(), *current) : stops.end();
    std::size_t index = 0;
    if (at != stops.end()) {
        const auto position = static_cast<std::size_t>(at - stops.begin());
        index = backward ? (position + stops.size() - 1) % stops.size() : (position + 1) % stops.size();
    } else if (backward) {
        index = stops.size() - 1;
    }
    focusStop(stops[index]);
    return stops[index];
}

}  // namespace plat
