/*
 * Keeps the last reported launch, focus and visibility facts. After each one it steps the
 * application toward the state they call for, one transition at a time.
 */
#include "platform/ui/DesktopLifeCycle.h"

#include "platform/ui/Application.h"

namespace plat {

DesktopLifeCycle::DesktopLifeCycle(std::shared_ptr<Application> application)
    : m_application(std::move(application))
{
}

void DesktopLifeCycle::applicationDidLaunch()
{
    // The value is taken from the application, so a call made before the application counts as
    // launched leaves every step waiting.
    m_launched = m_application->isLaunched();
    update();
}

void DesktopLifeCycle::windowFocusChanged(bool focused)
{
    m_focused = focused;
    update();
}

void DesktopLifeCycle::windowVisibilityChanged(bool shown)
{
    m_shown = shown;
    // Once set it stays set, so a later hide counts as hidden rather than as a window on its way
    // to the screen.
    m_everShown = m_everShown || shown;
    update();
}

void DesktopLifeCycle::terminate()
{
    if (m_terminating)
        return;
    m_terminating = true;
    m_application->simulateWillTerminate();
}

void DesktopLifeCycle::update()
{
    Application& app = *m_application;
    if (m_terminating || !m_launched || !m_everShown)
        return;
    // The delegate or an observer may change the window while a step is delivered, so
    // every step is taken from the state as it is now.
    if (!m_shown) {
        if (app.state() == ApplicationState::Active)
            app.simulateResignActive();
        if (!m_terminating && !m_shown && app.state() == ApplicationState::Inactive)
            app.simulateEnterBackground();
        return;
    }
    // A shown window first leaves the background; if that leaves the application inactive and the
    // window is focused, it becomes active in the same update.
    if (app.state() == ApplicationState::Background)
        app.simulateEnterForeground();
    if (!m_terminating && m_shown && m_focused && app.state() == ApplicationState::Inactive)
        app.simulateBecomeActive();
    else if (!m_terminating && m_shown && !m_focused && app.state() == ApplicationState::Active)
        app.simulateResignActive();
}

}  // namespace plat
