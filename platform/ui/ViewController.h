#pragma once
// Manages one view and the screen it makes: loads the view lazily, hears when it
// appears, disappears, lays out or changes size, answers the orientation and status-bar
// questions, and presents other view controllers full-screen on top of itself.
//
// Ownership: a view controller owns its view and the view controller it presents; the
// presenting view controller is a weak back-link. View controllers are always held in
// a std::shared_ptr. A window owns its root view controller. Main thread only.
//
// Callbacks: subclasses override the virtual hooks and call the base version first.
// view() loads the view on first access: loadView(), then viewDidLoad(), once per
// loaded view. Appearance callbacks come in pairs (viewWillAppear, viewDidAppear,
// viewWillDisappear, viewDidDisappear) and never repeat a state: the window drives them
// for the view controller on top of its presentation stack, presenting and dismissing
// for the two view controllers involved.
//
// Presenting: present sets the links and places the presented view full size in the
// presenter's window at once; when the presenter is on screen the appearance callbacks
// run at once (presenter will-disappear, presented will-appear, its layout, presented
// did-appear, presenter did-disappear); the completion runs on the next main-queue pass.
// Dismissing is the mirror image.
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/ui/Application.h"
#include "platform/ui/Orientation.h"
#include "platform/ui/Size.h"
#include "platform/ui/View.h"

namespace plat {

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };

    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // --- the view ---
    // Loads the view on first access (loadView, then viewDidLoad).
    std::shared_ptr<View> view();
    std::shared_ptr<View> viewIfLoaded() const { return m_view; }
    bool isViewLoaded() const { return m_view != nullptr; }
    void loadViewIfNeeded();
    // Installs a view without loading (loadView overrides use it); null unloads the view,
    // so that the next access loads it again.
    void setView(std::shared_ptr<View> view);

    // Makes the view; the default is a plain view the size of the main screen. An
    // override must call setView(); leaving no view is fatal.
    virtual void loadView();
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

    // --- presentation ---
    // Refused (logged) while this view controller already presents one, or when
    // `viewController` is already presented or is this one.
    void presentViewController(std::shared_ptr<ViewController> viewController, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this view controller presents (everything stacked above it), or, when
    // it presents nothing, dismisses itself from its presenter. The completion always runs
    // on the next pass.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const { return m_presented; }
    std::shared_ptr<ViewController> presentingViewController() const { return m_presenting.lock(); }
    // The last view controller of the presentation stack that starts here (this one when
    // it presents nothing).
    std::shared_ptr<ViewController> topPresentedViewController();

private:
    std::shared_ptr<View> m_view;
    bool m_loadingView = false;
    AppearanceState m_appearanceState = AppearanceState::Disappeared;
    bool m_transitionAnimated = false;
    std::size_t m_memoryWarnings = 0;
    std::shared_ptr<ViewController> m_presented;
    std::weak_ptr<ViewController> m_presenting;
};

}  // namespace plat
