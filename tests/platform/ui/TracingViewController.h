/*
 * A test view controller that records its lifecycle, layout, size-transition and memory-warning
 * callbacks in a shared trace as name.event. One trace then shows how several controllers'
 * callbacks interleave. Public fields supply what its orientation and status-bar overrides return,
 * so a test can change those answers at any time.
 */
#pragma once
// A view controller for tests that writes every callback it receives, prefixed with its
// name, into a trace shared by several view controllers.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

namespace hln::test {

using Trace = std::vector<std::string>;

class TracingViewController : public plat::ViewController {
public:
    TracingViewController(std::string name, std::shared_ptr<Trace> trace)
        : m_name(std::move(name))
        , m_trace(std::move(trace))
    {
    }

    plat::ErrorOr<void> loadView() override
    {
        // Records before calling the base, so an attempt is traced even when the base's load fails
        // and TRY returns its error.
        record("loadView");
        TRY(plat::ViewController::loadView());
        return {};
    }
    void viewDidLoad() override { record("viewDidLoad"); }
    void viewWillAppear(bool) override { record("willAppear"); }
    void viewDidAppear(bool) override { record("didAppear"); }
    void viewWillDisappear(bool) override { record("willDisappear"); }
    void viewDidDisappear(bool) override { record("didDisappear"); }
    void viewWillLayoutSubviews() override { record("willLayout"); }
    void viewDidLayoutSubviews() override { record("didLayout"); }
    void viewWillTransitionToSize(plat::Size size) override
    {
        // The window still has its old size here.
        const auto oldSize = viewIfLoaded() ? viewIfLoaded()->bounds().size : plat::Size{};
        // Sizes are cut to int, so a width of 320.5 is traced as 320.
        record("willTransition " + std::to_string(int(oldSize.width)) + "x" + std::to_string(int(oldSize.height))
               + "->" + std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)));
    }
    void didReceiveMemoryWarning() override
    {
        // The base runs first, so the trace entry follows whatever the base does on a warning.
        plat::ViewController::didReceiveMemoryWarning();
        record("memoryWarning");
    }
    plat::InterfaceOrientationMask supportedInterfaceOrientations() const override { return orientations; }
    bool prefersStatusBarHidden() const override { return hidesStatusBar; }
    plat::StatusBarStyle preferredStatusBarStyle() const override { return statusBarStyle; }

    // Read at each call, so a change followed by setNeedsStatusBarAppearanceUpdate takes effect.
    plat::InterfaceOrientationMask orientations = plat::kInterfaceOrientationMaskAllButUpsideDown;
    bool hidesStatusBar = false;
    plat::StatusBarStyle statusBarStyle = plat::StatusBarStyle::Default;

private:
    // The trace is a shared_ptr, so every controller made with it appends to one list, and one
    // clear() empties it for all.
    void record(const std::string& event) { m_trace->push_back(m_name + "." + event); }
    std::string m_name;
    std::shared_ptr<Trace> m_trace;
};

}  // namespace hln::test
