#pragma once
// A container that shows a stack of view controllers, one screen at a time, under a
// navigation bar: the root at the bottom, the top one on screen. Pushing puts a view
// controller on top (it becomes a child, its view takes the content area below the bar);
// popping takes the top one off (never the root); popping to the root takes off all but
// the root. The bar shows the top view controller's navigationItem() with a back button
// to the one below it, whose tap pops; the bar can be hidden (the content then fills the
// whole view).
//
// Appearance: while the navigation controller is on screen, a push or pop runs the
// appearance callbacks of the two view controllers involved at once (the one leaving:
// will-disappear; the one coming: will-appear, its layout, did-appear; the one leaving:
// did-disappear); the navigation controller's own appearance is passed on to its top
// view controller, and so is its layout pass. Nothing is animated.
//
// Its children's presentingViewController() is the navigation controller's presenter, and
// presenting or dismissing from a child does so for the navigation controller (see
// ViewController). Ownership and threading as ViewController; the stack holds its view
// controllers.
#include <memory>
#include <vector>

#include "platform/ui/NavigationBar.h"
#include "platform/ui/ViewController.h"

namespace plat {

class NavigationController : public ViewController {
public:
    NavigationController();
    ~NavigationController() override;

    // A navigation controller with `root` at the bottom of its stack.
    static std::shared_ptr<NavigationController> withRootViewController(std::shared_ptr<ViewController> root);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_stack; }
    std::shared_ptr<ViewController> topViewController() const { return m_stack.empty() ? nullptr : m_stack.back(); }
    // What a person sees: what the top view controller presents, else the top one.
    std::shared_ptr<ViewController> visibleViewController() const;

    // Refused (logged) for a view controller that is already in a stack, has a parent, or
    // is presented.
    void pushViewController(std::shared_ptr<ViewController> viewController, bool animated);
    // The view controller taken off, or null when only the root is left.
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    // The view controllers taken off, bottom to top.
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);

    // The bar (loads the view).
    std::shared_ptr<NavigationBar> navigationBar();
    bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);

    ErrorOr<void> loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(Size size) override;

private:
    // Shows `incoming` instead of `outgoing` (either may be null), with the appearance
    // callbacks while on screen.
    void switchTop(const std::shared_ptr<ViewController>& outgoing, const std::shared_ptr<ViewController>& incoming,
                   bool animated);
    void layoutContent();
    void updateBar();
    // Takes `child` out of the stack's children (its view leaves).
    void release(const std::shared_ptr<ViewController>& child);

    std::vector<std::shared_ptr<ViewController>> m_stack;
    std::shared_ptr<NavigationBar> m_bar;
    bool m_barHidden = false;
};

}  // namespace plat
