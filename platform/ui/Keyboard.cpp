/*
 * Scripted on-screen keyboard model behind one replaceable shared instance. simulateShow and
 * simulateHide update visibility and frame between a will and a did notification.
 * editingFocusChanged counts distinct editing sources, shows a zero-height desktop frame when the
 * first starts and hides when the last stops.
 */
#include "platform/ui/Keyboard.h"

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace plat {

namespace {
constinit Service<Keyboard> g_service("Keyboard", ServiceThreads::AnyLocked, service_order::kUi + 50);
}

Service<Keyboard>& Keyboard::service() { return g_service; }
std::shared_ptr<Keyboard> Keyboard::shared() { return g_service.get(); }
void Keyboard::setShared(std::shared_ptr<Keyboard> keyboard) { g_service.replace(std::move(keyboard)); }

void Keyboard::simulateShow(const Rect& endFrame)
{
    assertMainThread("Keyboard::simulateShow");
    const KeyboardNotificationInfo info {m_frame, endFrame};
    auto& center = NotificationCenter::defaultCenter();
    // Will-show observers still see the old isVisible() and frame(); the begin frame is the zero
    // rectangle when showing from hidden.
    center.post(KeyboardWillShowNotification, this, info);
    m_visible = true;
    m_frame = endFrame;
    center.post(KeyboardDidShowNotification, this, info);
}

void Keyboard::simulateHide()
{
    assertMainThread("Keyboard::simulateHide");
    if (!m_visible)
        return;
    // It slides down by its own height.
    const KeyboardNotificationInfo info {m_frame, Rect {{m_frame.origin.x, m_frame.maxY()}, m_frame.size}};
    auto& center = NotificationCenter::defaultCenter();
    center.post(KeyboardWillHideNotification, this, info);
    m_visible = false;
    m_frame = {};
    center.post(KeyboardDidHideNotification, this, info);
}

void Keyboard::editingFocusChanged(const void* source, bool editing)
{
    // Duplicate reports from one source count once, and ending an unknown source changes nothing.
    const bool wasEditing = !m_editingSources.empty();
    if (editing)
        m_editingSources.insert(source);
    else
        m_editingSources.erase(source);
    if (!wasEditing && !m_editingSources.empty())
        simulateShow(desktopFrame());
    else if (wasEditing && m_editingSources.empty())
        simulateHide();
}

Rect Keyboard::desktopFrame()
{
    auto window = Application::shared()->keyWindow();
    const Rect bounds = window ? window->bounds() : Screen::main()->bounds();
    // E.g. bounds 0,0 sized 1024×768 give a frame at 0,768 with width 1024 and height 0.
    return Rect {bounds.origin.x, bounds.maxY(), bounds.size.width, 0};
}

}  // namespace plat
