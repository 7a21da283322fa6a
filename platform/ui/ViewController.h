#pragma once
// Manages one view and the screen it makes: loads the view lazily, hears when it
// appears, disappears, lays out or changes size, answers the orientation and status-bar
// questions, and presents other view controllers full-screen on top of itself.
//
// Ownership: a view controller owns its view, its child view controllers and the view
// controller it presents; the parent and the presenting view controller are weak
// back-links. View controllers are always held in a std::shared_ptr. A window owns its
// root view controller. Main thread only.
//
// Children: a container (NavigationController) adds view controllers as its children and
// places their views in its own; a child answers parentViewController(), and its
// presentingViewController() is its container's presenter. Presenting from a child
// presents from its outermost container; a child dismissing without presenting anything
// dismisses its container's screen.
//
// Callbacks: subclasses override the virtual hooks and call the base version first.
// view() loads the view on first access: loadView(), then viewDidLoad(), once per
// loaded view. A loadView() that cannot make its view answers an Error and leaves no view:
// loadedView() hands that error on, view() stops the application with it (fatal()). Appearance callbacks come in pairs (viewWillAppear, viewDidAppear,
// viewWillDisappear, viewDidDisappear) and never repeat a state: the window drives them
// for the view controller on top of its presentation stack, presenting and dismissing
// for the two view controllers involved.
//
// Presenting: present loads the presented view first (a view that fails to load, its
// loadView() answering an Error, leaves nothing linked: the presentation is refused with a
// log line naming the error and its completion never runs; so does one that asks to be
// dismissed while it loads, as a screen that cannot set itself up does: nothing of it
// reaches the window), then sets the links and places the presented view full size in the
// presenter's window at once, above everything before it; when the presenter is on screen
// the appearance callbacks run at once (presenter will-disappear, presented will-appear,
// its layout, presented did-appear, presenter did-disappear); the completion runs on the
// next main-queue pass. A fatal() while the view loads is not caught here.
// Dismissing is the mirror image.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/ui/Application.h"
#include "platform/ui/KeyStops.h"
#include "platform/ui/Orientation.h"
#include "platform/ui/Size.h"
#include "platform/ui/View.h"

namespace plat {

class NavigationController;
class NavigationItem;

// How a presented screen is shown where the idiom has room for sheets; kept in the model
// (the desktop's idiom is the phone's: every presented screen fills the window).
enum class ModalPresentationStyle { FullScreen = 0, PageSheet = 1, FormSheet = 2, CurrentContext = 3, Popover = 7 };
// How a presented screen comes in; kept in the model (the desktop animates no transition).
enum class ModalTransitionStyle { CoverVertical = 0, FlipHorizontal = 1, CrossDissolve = 2, PartialCurl = 3 };

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };

    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // --- the view ---
    // Loads the view on first access (loadView, then viewDidLoad); a view that fails to
    // load is fatal.
    std::shared_ptr<View> view();
    // The same, answering the error of a loadView() that failed (nothing is loaded then:
    // the next access tries again).
    ErrorOr<std::shared_ptr<View>> loadedView();
    std::shared_ptr<View> viewIfLoaded() const { return m_view; }
    bool isViewLoaded() const { return m_view != nullptr; }
    void loadViewIfNeeded();
    // Installs a view without loading (loadView overrides use it); null unloads the view,
    // so that the next access loads it again.
    void setView(std::shared_ptr<View> view);

    // Makes the view; the default is a plain view the size of the main screen. An
    // override must call setView() and answer nothing, or answer why the view cannot be
    // made; answering nothing and leaving no view is fatal.
    virtual ErrorOr<void> loadView();
    virtual void viewDidLoad() {}
    // Never called by the platform; kept for subclasses that release resources there.
    virtual void viewDidUnload() {}

    // --- appearance, layout, size ---
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    // Before the window gives the view a new size.
    virtual void viewWillTransitionToSize(Size /*size*/) {}

    AppearanceState appearanceState() const { return m_appearanceState; }
    // Drive the appearance callbacks (window, presentation, the backend). A transition
    // towards the state the view controller is already in or heading to does nothing.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    // viewWillLayoutSubviews, then viewDidLayoutSubviews; nothing while the view is not loaded.
    void runLayoutPass();

    // --- memory ---
    // The platform's handling counts the warnings.
    virtual void didReceiveMemoryWarning();
    std::size_t memoryWarningCount() const { return m_memoryWarnings; }

    // --- orientation and status bar answers ---
    virtual InterfaceOrientationMask supportedInterfaceOrientations() const;  // all but upside down
    virtual bool shouldAutorotate() const { return true; }
    // Whether the orientation is in supportedInterfaceOrientations().
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const;
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
    // Asks the application to apply the status-bar answers again (see Application).
    void setNeedsStatusBarAppearanceUpdate();

    // --- children ---
    std::shared_ptr<ViewController> parentViewController() const { return m_parent.lock(); }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return m_children; }
    // Makes `child` a child (taking it from its old parent first); its view is the
    // container's to place. willMoveToParentViewController(this) runs first; the container
    // calls didMoveToParentViewController once the child's view is in place.
    void addChildViewController(std::shared_ptr<ViewController> child);
    // Takes this view controller from its parent (its view stays where the container put
    // it); didMoveToParentViewController(null) runs. The container calls
    // willMoveToParentViewController(null) first.
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(const std::shared_ptr<ViewController>& /*parent*/) {}
    virtual void didMoveToParentViewController(const std::shared_ptr<ViewController>& /*parent*/) {}
    // The nearest navigation controller among the parents, or null.
    std::shared_ptr<NavigationController> navigationController() const;
    // What this view controller shows in a navigation bar (made on first use).
    const std::shared_ptr<NavigationItem>& navigationItem();

    // What the screen is called (a navigation bar or a picker's header shows it).
    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }

    // --- presentation ---
    ModalPresentationStyle modalPresentationStyle() const { return m_presentationStyle; }
    void setModalPresentationStyle(ModalPresentationStyle style) { m_presentationStyle = style; }
    ModalTransitionStyle modalTransitionStyle() const { return m_transitionStyle; }
    void setModalTransitionStyle(ModalTransitionStyle style) { m_transitionStyle = style; }

    // Presents from the outermost container of this view controller. Refused (logged, the
    // completion never runs) while that container already presents one, when
    // `viewController` is already presented, has a parent, or is this one, and when its
    // view fails to load.
    void presentViewController(std::shared_ptr<ViewController> viewController, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this view controller presents (everything stacked above it), or, when
    // it presents nothing, dismisses itself (or its container) from its presenter. The
    // completion runs on the next pass, after the screens are gone.
    virtual void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const { return m_presented; }
    // The view controller that presents this one, or its container's presenter.
    std::shared_ptr<ViewController> presentingViewController() const;
    // The last view controller of the presentation stack that starts here (this one when
    // it presents nothing).
    std::shared_ptr<ViewController> topPresentedViewController();

    // --- keys ---
    // A key pressed on this view controller's screen (GTK's accelerator form, e.g. "Escape",
    // "Return", "<Control>w"): taps the shown control that carries it, wherever the focus
    // is. Controls that carry keys: Buttons with a key equivalent, bar items of the screen's
    // toolbars and navigation bars (BarButtonItem::keyEquivalent), and a navigation bar's
    // back button, which carries Escape. When several carry Escape, a Cancel or a Button
    // goes first, then Done, then the back button. Return taps the Done of a screen that
    // has a Cancel too (the Done confirms there). Hidden views and disabled controls are
    // passed over. True when a control's action ran.
    bool performKeyEquivalent(const std::string& key);

    // --- the keyboard's place ---
    // The screen's key stops in reading order (KeyStops.h).
    std::vector<KeyStop> keyStops();
    // The view a screen gives the keyboard first when it becomes key (a view of its tree);
    // none named: its first stop that takes text (a text field, a form's field), else its
    // first stop.
    void setFirstResponderView(const std::shared_ptr<View>& view) { m_firstResponderView = view; }
    std::optional<KeyStop> firstResponder();
    // Where the keyboard is on this screen: the stop it was moved to last, while the screen
    // still has it, else the first responder. None on a screen without stops.
    std::optional<KeyStop> focusedStop();
    // Moves the keyboard to `stop` (a person's click, as the renderer reports it; a test):
    // a text field there becomes the first responder, one left behind resigns. False for a
    // stop the screen does not have. Posts KeyFocusDidChangeNotification (sender: this view
    // controller) when the place changed.
    bool focusStop(const KeyStop& stop);
    // Tab (forward) and Shift+Tab (backward): focuses the next stop in reading order,
    // wrapping around at either end, and answers it; none without stops.
    std::optional<KeyStop> moveFocus(bool backward);

private:
    // This view controller's outermost container (itself when it has no parent).
    std::shared_ptr<ViewController> outermostContainer();

    std::shared_ptr<View> m_view;
    bool m_loadingView = false;
    bool m_loadingForPresentation = false;  // its view loads for a presentation now
    bool m_dismissedWhileLoading = false;  // and it asked to be dismissed meanwhile
    AppearanceState m_appearanceState = AppearanceState::Disappeared;
    bool m_transitionAnimated = false;
    std::size_t m_memoryWarnings = 0;
    std::shared_ptr<ViewController> m_presented;
    std::weak_ptr<ViewController> m_presenting;
    std::weak_ptr<ViewController> m_parent;
    std::vector<std::shared_ptr<ViewController>> m_children;
    std::shared_ptr<NavigationItem> m_navigationItem;
    ModalPresentationStyle m_presentationStyle = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle m_transitionStyle = ModalTransitionStyle::CoverVertical;
    std::string m_title;
    std::weak_ptr<View> m_firstResponderView;
    std::optional<KeyStop> m_focusedStop;  // checked against the screen's stops on every use
};

}  // namespace plat
