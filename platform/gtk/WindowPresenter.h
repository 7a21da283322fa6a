#pragma once
// Shows one model Window as a GtkApplicationWindow: titled from the bundle's
// "CFBundleDisplayName", first sized to the window's frame and resizable, its content
// the window's rendered view tree (ViewRenderer). The model window's hidden flag shows
// and hides it; a new size from the desktop becomes Window::resize() on the next
// main-queue pass. While it shows the window it answers the window's pngSnapshot()
// (WidgetSnapshot of the GtkWindow after its next frame). What the desktop does to the window (focus, shown or hidden and
// minimised, a close request) is reported through the Events callbacks; closing is
// left to them (the window stays until the presenter goes).
//
// Screens: a presented view controller's view is a subview of the window above the root
// view, so it covers the window's content area (the web view included) for the pointer;
// the presenter gives it the keyboard too, following the model: the window's key screen
// (Window::keyScreen) holds the keyboard at its focused stop (ViewController::focusedStop,
// its first responder when it has just come), whose widget the renderer names
// (ViewRenderer::widgetForStop; a list scrolls to a row it does not show, and the focus
// follows a frame later). While a screen shows, only the key screen's widgets can take the
// focus, so the page behind receives no key. Tab and Shift+Tab move the model's focus
// (ViewController::moveFocus), before any widget sees them (a page on the screen, the
// in-app browser's, keeps them for its own links); the focus follows each move
// (KeyFocusDidChangeNotification), and a click that moves the focus tells the model which
// stop holds it. When the last screen goes, the focus goes back to the widget that held
// it before the first one came (the web view).
// A key pressed while a screen shows goes to the key screen's controls
// (ViewController::performKeyEquivalent): Escape first of all, other keys when the focused
// widget leaves them; a key no control carries goes on as usual. The page behind gets none.
//
// Showing the window again after a hide waits until GDK has read the display server's
// answers to the hide (a round trip, then an idle pass behind the display's events).
// Where no window manager reports minimisation (_NET_WM_STATE_HIDDEN; a bare X server),
// GDK takes an UnmapNotify that it reads while the window is meant to be shown as the
// window being minimised, and the MapNotify after it as restored: the late UnmapNotify of
// a hide, read after the window was shown again, was reported as a second hide and show.
//
// Ownership: the desktop application owns it; it keeps the model window alive and owns
// the GtkWindow, which it destroys when it goes. Main thread only.
#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "platform/foundation/NotificationCenter.h"
#include "platform/gtk/ViewRenderer.h"
#include "platform/ui/Window.h"

namespace plat::gtk {

class WindowPresenter {
public:
    struct Events {
        std::function<void(bool focused)> focusChanged;
        // Shown: mapped and not minimised.
        std::function<void(bool shown)> visibilityChanged;
        std::function<void()> closeRequested;
    };

    WindowPresenter(GtkApplication* application, std::shared_ptr<Window> window, Events events);
    ~WindowPresenter();
    WindowPresenter(const WindowPresenter&) = delete;
    WindowPresenter& operator=(const WindowPresenter&) = delete;

    const std::shared_ptr<Window>& window() const { return m_window; }
    GtkWindow* gtkWindow() const { return m_gtkWindow; }
    const ViewRenderer& renderer() const { return *m_renderer; }

    // Brings the GtkWindow to the front when the model window is visible.
    void present();
    // Takes the GtkWindow off the screen whatever the model says (quitting).
    void hide();

private:
    static gboolean onKeyPressed(GtkEventControllerKey* controller, guint keyval, guint keycode,
                                 GdkModifierType state, gpointer self);
    static void onIsActive(GObject* object, GParamSpec*, gpointer self);
    static void onRealize(GtkWidget* widget, gpointer self);
    static void onUnrealize(GtkWidget* widget, gpointer self);
    static void onSurfaceState(GObject* object, GParamSpec*, gpointer self);
    static gboolean onCloseRequest(GtkWindow* window, gpointer self);
    void applyHidden();
    // Shows the window, once the answers to its last hide have been read.
    void show();
    static gboolean onHideAnswered(gpointer self);
    // Gives the keyboard to the key screen, or back to what held it before.
    void updateScreenFocus();
    // Gives the focus to the widget of the key screen's focused stop (KeyStops.h); a row of
    // a list that is not drawn yet is tried again on the next passes, `tries` times.
    void followKeyFocus(int tries);
    static constexpr int kStopWidgetTries = 10;
    // A person moved the focus (a click): the model hears which stop holds it.
    static void onFocusWidget(GObject* object, GParamSpec*, gpointer self);

    std::shared_ptr<Window> m_window;
    Events m_events;
    GtkWindow* m_gtkWindow = nullptr;  // owned by GTK's toplevel list until destroyed here
    GdkSurface* m_surface = nullptr;
    std::unique_ptr<ViewRenderer> m_renderer;
    ObserverToken m_windowObserver;
    ObserverToken m_keyFocusObserver;
    bool m_followingModel = false;  // the focus moves as the model says: no report back
    bool m_hiddenForQuit = false;
    bool m_hideUnanswered = false;  // hidden since the last round trip to the display server
    guint m_showSource = 0;        // the idle pass that shows the window after that round trip
    std::weak_ptr<View> m_focusedScreen;  // the screen given the keyboard last
    bool m_screenShown = false;
    GWeakRef m_focusBehind;  // what held the focus before the first screen came
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace plat::gtk
