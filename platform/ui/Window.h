#pragma once
// The application's window: the top view of a tree, showing its root view controller's
// view (full size, flexible width and height) with presented view controllers' views
// above it. Ownership: the application delegate owns the window; the window owns its
// root view controller. Always held in a std::shared_ptr. Main thread only.
//
// Timing: makeKeyAndVisible() makes the window the application's key window and loads
// the root view at once (viewDidLoad runs inside the call). On the next main-queue pass
// the view controller on top of the presentation stack appears: viewWillAppear, a layout
// pass (viewWillLayoutSubviews, viewDidLayoutSubviews), viewDidAppear. resize() asks
// every view controller in the window viewWillTransitionToSize, resizes the views and
// lays them out on the next pass.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"

#include "platform/ui/EdgeInsets.h"
#include "platform/ui/Orientation.h"
#include "platform/ui/View.h"

namespace plat {

class ViewController;

class Window : public View {
public:
    // A window starts hidden.
    explicit Window(const Rect& frame = {});
    ~Window() override;

    std::shared_ptr<ViewController> rootViewController() const { return m_rootViewController; }
    // Replaces the root. On a visible window the old root (or what it presents) disappears
    // at once, the new root's view is installed and appears on the next pass.
    void setRootViewController(std::shared_ptr<ViewController> viewController);

    void makeKeyAndVisible();
    bool isKeyWindow() const;

    // The root and the view controllers it presents, bottom to top.
    std::vector<std::shared_ptr<ViewController>> viewControllers() const;
    // The view controller on top of the presentation stack, or null without a root.
    std::shared_ptr<ViewController> topViewController() const;
    // The screen that holds the keyboard: the topmost presented view controller (screens
    // it covers and the root's page get no key), or null while nothing is presented.
    std::shared_ptr<ViewController> keyScreen() const;

    // A new size for the window (the desktop window was resized).
    void resize(Size size);
    // Schedules one layout pass on the next main-queue pass (several calls, one pass).
    void setNeedsLayout();
    // Runs the layout pass of every view controller in the window now, bottom to top.
    void runLayoutPass();

    // What the window may be turned to: the application's answer for this window, narrowed
    // by the top view controller's.
    InterfaceOrientationMask supportedInterfaceOrientations() const;

    // Edges of the window that content should keep clear of (zero on the desktop); views
    // read their share through View::safeAreaInsets().
    const EdgeInsets& windowSafeAreaInsets() const { return m_safeAreaInsets; }
    void setSafeAreaInsets(const EdgeInsets& insets);

    // A picture of the window as a person sees it, PNG encoded, handed to `done` later
    // (once the window has drawn a frame that holds a drawing, waiting at most `patience`
    // for one); none with the reason. The backend that shows the window answers through
    // the snapshot provider it installs while it shows it; the model has no pixels of its
    // own and answers "the window is not shown" at once.
    using SnapshotDone = std::function<void(std::optional<Bytes> png, const std::string& error)>;
    using SnapshotProvider = std::function<void(Duration patience, SnapshotDone done)>;
    void pngSnapshot(Duration patience, SnapshotDone done) const;
    void setSnapshotProvider(SnapshotProvider provider) { m_snapshotProvider = std::move(provider); }

private:
    void installRootView();
    void scheduleAppearance();

    std::shared_ptr<ViewController> m_rootViewController;
    EdgeInsets m_safeAreaInsets;
    bool m_layoutScheduled = false;
    SnapshotProvider m_snapshotProvider;
};

}  // namespace plat
