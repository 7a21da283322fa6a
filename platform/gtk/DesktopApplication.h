#pragma once
// The GtkApplication behind ApplicationMain() (see ApplicationMain.h for what a run
// does). It connects the model to the desktop: the delegate and the launch chain, the
// key window shown by a WindowPresenter, the window's focus and visibility fed to a
// DesktopLifeCycle, URLs from "open" (and URLs the application opens or asks about,
// handed to the desktop by DesktopURLOpener), memory warnings from GMemoryMonitor, the
// system clipboard as the general pasteboard, remote notifications shown as desktop
// notifications (DesktopNotifications.h), and quitting with its bounded wait for
// background tasks.
//
// Ownership: ApplicationMain() makes one on its stack for one run; it shares the
// model's Application and owns the GtkApplication, the presenter and its GLib sources,
// which are all gone when run() returns. Main thread only.
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/GRef.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Service.h"
#include "platform/gtk/ApplicationMain.h"
#include "platform/gtk/WindowPresenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/DesktopLifeCycle.h"

namespace plat::gtk {

class DesktopApplication {
public:
    DesktopApplication(ApplicationDelegateFactory delegateFactory, ApplicationMainOptions options);
    ~DesktopApplication();
    DesktopApplication(const DesktopApplication&) = delete;
    DesktopApplication& operator=(const DesktopApplication&) = delete;

    // Runs the GtkApplication with `argv` (program name and URLs); returns its exit status.
    int run(int argc, char** argv);

private:
    static void onStartup(GApplication* application, gpointer self);
    static void onActivate(GApplication* application, gpointer self);
    static void onOpen(GApplication* application, GFile** files, gint count, gchar* hint, gpointer self);
    static void onLowMemory(GMemoryMonitor* monitor, GMemoryMonitorWarningLevel level, gpointer self);
    static gboolean onQuitSignal(gpointer self);
    static gboolean onQuitPoll(gpointer self);

    void launchOnce();
    // Shows the application's key window when it is visible and not shown yet.
    void showKeyWindow();
    void requestQuit(const char* reason);
    // Ends the run once no background task is left or the grace period is over.
    bool quitWhenTasksEnded();
    void teardown();

    ApplicationDelegateFactory m_delegateFactory;
    ApplicationMainOptions m_options;
    GRef<GtkApplication> m_gtkApplication;
    std::shared_ptr<Application> m_application;
    std::unique_ptr<DesktopLifeCycle> m_lifeCycle;
    std::unique_ptr<WindowPresenter> m_presenter;
    GRef<GMemoryMonitor> m_memoryMonitor;
    ObserverToken m_keyWindowObserver;
    guint m_sigtermSource = 0;
    guint m_sigintSource = 0;
    guint m_quitPollSource = 0;
    bool m_quitting = false;
    bool m_holding = false;
    ServiceUndo m_pasteboardUndo;  // the system clipboard as the general pasteboard
    bool m_notificationsInstalled = false;
    std::int64_t m_quitDeadline = 0;  // g_get_monotonic_time() microseconds
};

}  // namespace plat::gtk
