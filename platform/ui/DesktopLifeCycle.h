#pragma once
// Turns what the desktop says about the application's window into the application's
// life cycle, so that the GTK backend only reports facts:
// - the window shown and focused → active; shown without the focus → inactive;
//   hidden or minimised → background. Each change takes the same steps as on a phone:
//   active → inactive → background and back (background → inactive → active).
// - Nothing happens before the launch chain has returned (applicationDidLaunch()) and
//   the window has been shown once (a window on its way to the screen is not "hidden").
//   The application counts as launched from the start of its launch, but what observes
//   the life cycle is set up inside the launch, and the launch may run the main loop
//   (WebViewFactoryGtk waits there for the session's cookies), so the window's focus
//   can arrive before the launch ends: the step it brings waits for the end.
// - terminate() sends will-terminate once; window events after it change nothing.
//
// Ownership: the backend owns one for the run of the application and shares the
// Application. Main thread only.
#include <memory>

namespace plat {

class Application;

class DesktopLifeCycle {
public:
    explicit DesktopLifeCycle(std::shared_ptr<Application> application);

    // After the launch chain ran: the window may already be shown and focused.
    void applicationDidLaunch();
    void windowFocusChanged(bool focused);
    // Shown: mapped on the screen and not minimised.
    void windowVisibilityChanged(bool shown);
    void terminate();
    bool isTerminating() const { return m_terminating; }

private:
    void update();

    std::shared_ptr<Application> m_application;
    bool m_launched = false;  // the launch chain has returned
    bool m_focused = false;
    bool m_shown = false;
    bool m_everShown = false;
    bool m_terminating = false;
};

}  // namespace plat
