/*
 * Creates a GTK application window for a model Window, puts the ViewRenderer's root widget in it
 * and passes window events (activation, surface mapped or minimised, close request) on to the
 * Events callbacks. Resizes flow back to the model: the root widget's size handler posts to the
 * main queue, which resizes the Window and sets the app's orientation. The window follows the
 * Window's hidden flag plus a quit flag, and a show after a hide waits for the display to answer
 * the hide. While a screen other than the root view controller is on top, focus and keys go to
 * that screen's widget, and focus returns afterwards.
 */
#include "platform/gtk/WindowPresenter.h"

#include <any>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/GRef.h"
#include "platform/foundation/GUniquePtr.h"
#include "platform/foundation/MainQueue.h"
#include "platform/gtk/ViewWidget.h"
#include "platform/gtk/WidgetSnapshot.h"
#include "platform/ui/Application.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/ViewController.h"

namespace plat::gtk {

WindowPresenter::WindowPresenter(GtkApplication* application, std::shared_ptr<Window> window, Events events)
    : m_window(std::move(window))
    , m_events(std::move(events))
{
    m_gtkWindow = GTK_WINDOW(gtk_application_window_new(application));
    // The title is set only when the bundle's display name is a string.
    if (auto title = Bundle::main()->objectForInfoDictionaryKey("CFBundleDisplayName"); title && title->is_string())
        gtk_window_set_title(m_gtkWindow, title->get<std::string>().c_str());
    const Size size = m_window->bounds().size;
    // Bounds are truncated: a width of 800.7 gives a default width of 800.
    gtk_window_set_default_size(m_gtkWindow, static_cast<int>(size.width), static_cast<int>(size.height));
    gtk_window_set_resizable(m_gtkWindow, TRUE);

    m_renderer = std::make_unique<ViewRenderer>(m_window);
    GtkWidget* content = m_renderer->rootWidget();
    // The handler runs inside GTK's layout, so it only posts; the posted task holds weak pointers
    // and does nothing once the Window or m_alive has no owner left.
    viewWidgetSetSizeHandler(content, [weakWindow = std::weak_ptr<Window>(m_window), alive = std::weak_ptr<bool>(m_alive)](Size newSize) {
        mainQueue().post([weakWindow, alive, newSize] {
            auto window = weakWindow.lock();
            // Zero or negative sizes, as an allocation of 0x0, are ignored.
            if (window && !alive.expired() && newSize.width > 0 && newSize.height > 0) {
                window->resize(newSize);
                // Nothing rotates on a desktop: the window's shape is the orientation.
                Application::shared()->setOrientationForWindowSize(newSize);
            }
        });
    });
    gtk_window_set_child(m_gtkWindow, content);
    // The provider captures the raw GtkWindow; the destructor clears it before destroying that
    // window.
    m_window->setSnapshotProvider([gtkWindow = m_gtkWindow](Duration patience, Window::SnapshotDone done) {
        WidgetSnapshot::pngAfterNextFrame(GTK_WIDGET(gtkWindow), patience, std::move(done));
    });

    // Every handler gets this presenter as data; the destructor disconnects them by that data.
    g_signal_connect(m_gtkWindow, "notify::is-active", G_CALLBACK(onIsActive), this);
    g_signal_connect(m_gtkWindow, "realize", G_CALLBACK(onRealize), this);
    g_signal_connect(m_gtkWindow, "unrealize", G_CALLBACK(onUnrealize), this);
    g_signal_connect(m_gtkWindow, "close-request", G_CALLBACK(onCloseRequest), this);

    // Keys for the top screen's controls: Escape before any widget (a web view takes every
    // key), other keys once the focused widget has passed them on (Return activates a
    // focused button rather than the screen's Done).
    for (const GtkPropagationPhase phase : {GTK_PHASE_CAPTURE, GTK_PHASE_BUBBLE}) {
        // One key controller per phase, both using onKeyPressed, which reads the phase to decide
        // which keys it takes.
        GtkEventController* keys = gtk_event_controller_key_new();
        gtk_event_controller_set_propagation_phase(keys, phase);
        g_signal_connect(keys, "key-pressed", G_CALLBACK(onKeyPressed), this);
        gtk_widget_add_controller(GTK_WIDGET(m_gtkWindow), keys);
    }

    // The weak reference must be initialised before updateScreenFocus uses it; the destructor
    // clears it.
    g_weak_ref_init(&m_focusBehind, nullptr);
    m_windowObserver = View::changeCenter().addObserver(
        ViewDidChangeNotification, static_cast<const View*>(m_window.get()), [this](const Notification& n) {
            // The pointer form of any_cast gives null for an object that is not a ViewChange, so
            // such notifications are ignored.
            const auto* change = std::any_cast<ViewChange>(&n.object);
            if (change && *change == ViewChange::Appearance)
                applyHidden();
            if (change && *change == ViewChange::Subviews) {
                // Once the renderer has the screen's widgets.
                mainQueue().post([this, alive = std::weak_ptr<bool>(m_alive)] {
                    if (!alive.expired())
                        updateScreenFocus();
                });
            }
        });
    // Applies the hidden state at once: a Window not hidden is presented during construction.
    applyHidden();
}

WindowPresenter::~WindowPresenter()
{
    // A pending show would run with this presenter as data, so it is removed first.
    if (m_showSource)
        g_source_remove(m_showSource);
    m_windowObserver.reset();
    m_window->setSnapshotProvider(nullptr);
    if (m_surface)
        g_signal_handlers_disconnect_by_data(m_surface, this);
    g_signal_handlers_disconnect_by_data(m_gtkWindow, this);
    gtk_window_set_child(m_gtkWindow, nullptr);
    m_renderer.reset();
    g_weak_ref_clear(&m_focusBehind);
    gtk_window_destroy(m_gtkWindow);
}

void WindowPresenter::present()
{
    // Shows only when neither the Window is hidden nor hide() has been called.
    if (!m_window->isHidden() && !m_hiddenForQuit)
        show();
}

void WindowPresenter::hide()
{
    // Nothing here clears this flag again, so after hide() neither present() nor applyHidden()
    // shows the window.
    m_hiddenForQuit = true;
    applyHidden();
}

void WindowPresenter::applyHidden()
{
    GtkWidget* widget = GTK_WIDGET(m_gtkWindow);
    if (m_window->isHidden() || m_hiddenForQuit) {
        if (gtk_widget_get_visible(widget)) {
            gtk_widget_set_visible(widget, FALSE);
            // Marks a hide whose answer may not yet have reached GDK, so the next show() waits for
            // it.
            m_hideUnanswered = true;
        }
    } else if (!gtk_widget_get_visible(widget)) {
        show();
    }
}

void WindowPresenter::show()
{
    // No hide pending: the window is presented at once.
    if (!m_hideUnanswered) {
        gtk_window_present(m_gtkWindow);
        return;
    }
    if (m_showSource)
        return;  // already waiting
    // Every answer to the hide is queued for GDK after the round trip; an idle pass runs
    // only once GDK's event source (of a higher priority) has no event left.
    gdk_display_sync(gtk_widget_get_display(GTK_WIDGET(m_gtkWindow)));
    // onHideAnswered clears both m_showSource and the pending flag, then presents unless the
    // window was hidden again meanwhile.
    m_showSource = g_idle_add(onHideAnswered, this);
}

gboolean WindowPresenter::onHideAnswered(gpointer self)
{
    auto* presenter = static_cast<WindowPresenter*>(self);
    presenter->m_showSource = 0;
    presenter->m_hideUnanswered = false;
    if (!presenter->m_window->isHidden() && !presenter->m_hiddenForQuit)
        gtk_window_present(presenter->m_gtkWindow);
    return G_SOURCE_REMOVE;
}

void WindowPresenter::updateScreenFocus()
{
    const auto root = m_window->rootViewController();
    const auto top = m_window->topViewController();
    // The root view controller on top counts as no screen.
    const auto screen = top && top != root ? top->viewIfLoaded() : nullptr;
    GtkWidget* screenWidget = screen ? m_renderer->widgetFor(*screen) : nullptr;
    // Returns before touching focus, so the Subviews change that brings the widget retries.
    if (screen && !screenWidget)
        return;  // not rendered (yet)
    GtkWidget* content = m_renderer->rootWidget();
    for (GtkWidget* child = gtk_widget_get_first_child(content); child; child = gtk_widget_get_next_sibling(child))
        gtk_widget_set_can_focus(child, !screenWidget || child == screenWidget);
    // Nothing to do when the same screen is still focused, or when no screen is up and none was
    // shown before.
    if (screen ? m_focusedScreen.lock() == screen : !m_screenShown)
        return;
    GtkWidget* focus = gtk_window_get_focus(m_gtkWindow);
    if (screenWidget) {
        // The focus is remembered only when the first screen appears; going from one screen to
        // another keeps the focus from before both.
        if (!m_screenShown)
            g_weak_ref_set(&m_focusBehind, focus);
        if (!focus || !gtk_widget_is_ancestor(focus, screenWidget)) {
            // Moves focus into the screen; when nothing in it can take focus the window's focus is
            // cleared so keys reach no widget behind it.
            if (!gtk_widget_child_focus(screenWidget, GTK_DIR_TAB_FORWARD))
                gtk_window_set_focus(m_gtkWindow, nullptr);
        }
    } else {
        // g_weak_ref_get gives a new reference, or null when the widget is gone; adoptGRef takes
        // that reference over.
        GRef<GtkWidget> behind = adoptGRef(static_cast<GtkWidget*>(g_weak_ref_get(&m_focusBehind)));
        g_weak_ref_set(&m_focusBehind, nullptr);
        // The old focus returns only if it is still in this window; otherwise the first focusable
        // widget in the content gets it.
        if (behind && gtk_widget_get_root(behind.get()) == GTK_ROOT(m_gtkWindow))
            gtk_widget_grab_focus(behind.get());
        else
            gtk_widget_child_focus(content, GTK_DIR_TAB_FORWARD);
    }
    m_focusedScreen = screen;
    m_screenShown = screen != nullptr;
}

gboolean WindowPresenter::onKeyPressed(GtkEventControllerKey* controller, guint keyval, guint, GdkModifierType state,
                                       gpointer self)
{
    auto* presenter = static_cast<WindowPresenter*>(self);
    const bool escape = keyval == GDK_KEY_Escape;
    const bool capture = gtk_event_controller_get_propagation_phase(GTK_EVENT_CONTROLLER(controller)) == GTK_PHASE_CAPTURE;
    // Escape is handled only in the capture phase and every other key only in bubble: Escape in
    // bubble, or A in capture, returns FALSE.
    if (escape != capture)
        return FALSE;
    const auto root = presenter->m_window->rootViewController();
    const auto top = presenter->m_window->topViewController();
    if (!top || top == root)
        return FALSE;  // the page's own keys
    // Keypad and ISO Enter become Return so the screen sees one name for all three.
    if (keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter)
        keyval = GDK_KEY_Return;
    // Modifiers outside GTK's default mask are dropped, so Caps Lock, say, does not change the
    // accelerator name.
    GUniquePtr<char> name(gtk_accelerator_name(keyval, static_cast<GdkModifierType>(
                                                           state & gtk_accelerator_get_default_mod_mask())));
    // TRUE stops the key from going further.
    return name && top->performKeyEquivalent(name.get());
}

void WindowPresenter::onIsActive(GObject* object, GParamSpec*, gpointer self)
{
    auto* presenter = static_cast<WindowPresenter*>(self);
    if (presenter->m_events.focusChanged)
        presenter->m_events.focusChanged(gtk_window_is_active(GTK_WINDOW(object)));
}

void WindowPresenter::onRealize(GtkWidget* widget, gpointer self)
{
    auto* presenter = static_cast<WindowPresenter*>(self);
    if (presenter->m_surface)
        g_signal_handlers_disconnect_by_data(presenter->m_surface, presenter);
    // A new surface comes with each realize; handlers on any previous one are disconnected first.
    presenter->m_surface = gtk_native_get_surface(GTK_NATIVE(widget));
    g_signal_connect(presenter->m_surface, "notify::state", G_CALLBACK(onSurfaceState), self);
    g_signal_connect(presenter->m_surface, "notify::mapped", G_CALLBACK(onSurfaceState), self);
}

void WindowPresenter::onUnrealize(GtkWidget*, gpointer self)
{
    auto* presenter = static_cast<WindowPresenter*>(self);
    if (presenter->m_surface)
        g_signal_handlers_disconnect_by_data(presenter->m_surface, presenter);
    presenter->m_surface = nullptr;
}

void WindowPresenter::onSurfaceState(GObject* object, GParamSpec*, gpointer self)
{
    auto* presenter = static_cast<WindowPresenter*>(self);
    GdkSurface* surface = GDK_SURFACE(object);
    // Visible means the surface is mapped and not minimised.
    const bool minimised = (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
    if (presenter->m_events.visibilityChanged)
        presenter->m_events.visibilityChanged(gdk_surface_get_mapped(surface) && !minimised);
}

gboolean WindowPresenter::onCloseRequest(GtkWindow*, gpointer self)
{
    auto* presenter = static_cast<WindowPresenter*>(self);
    // The window stays open here; closing is left to closeRequested.
    if (presenter->m_events.closeRequested)
        presenter->m_events.closeRequested();
    return TRUE;  // the window goes with its presenter
}

}  // namespace plat::gtk
