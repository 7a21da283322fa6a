/*
 * Runs one GtkApplication session for the model's Application. run() creates the application,
 * connects startup, activate and open, routes SIGTERM and SIGINT through the main loop, blocks in
 * g_application_run and then tears down. Startup wires the delegate, URL hooks, clipboard,
 * notifications, memory warnings and a key-window observer, and holds the application so it lives
 * without windows. Activate and open launch the model once and show the key window through a
 * WindowPresenter whose focus, visibility and close events feed the DesktopLifeCycle. A quit
 * request waits, polled, for background tasks or a deadline, then releases the hold and quits.
 */
#include "platform/gtk/DesktopApplication.h"

#include <glib-unix.h>

#include <any>
#include <csignal>
#include <utility>

#include "platform/foundation/BackgroundTasks.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/GUniquePtr.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Text.h"
#include "platform/gtk/ClipboardPasteboard.h"
#include "platform/gtk/DesktopNotifications.h"
#include "platform/gtk/DesktopURLOpener.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/ApplicationId.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/UserNotificationCenter.h"
#include "platform/ui/Window.h"

namespace plat::gtk {

namespace {
// Interval of the quit poll, so a quit ends at most about 50 ms after the last background task
// does.
constexpr guint kQuitPollMilliseconds = 50;
}

DesktopApplication::DesktopApplication(ApplicationDelegateFactory delegateFactory, ApplicationMainOptions options)
    : m_delegateFactory(std::move(delegateFactory))
    , m_options(std::move(options))
{
}

// run() has already called teardown, which clears each field it undoes, so this second pass finds
// nothing left.
DesktopApplication::~DesktopApplication() { teardown(); }

int DesktopApplication::run(int argc, char** argv)
{
    MainQueue::shared().attachToGLib();
    // An empty applicationId falls back to one derived from the bundle identifier. Either way it
    // must pass GIO's check, or the run ends fatally.
    const std::string id = m_options.applicationId.empty()
        ? applicationIdForBundleIdentifier(Bundle::main()->bundleIdentifier())
        : m_options.applicationId;
    if (!g_application_id_is_valid(id.c_str()))
        fatal("ApplicationMain: '" + id + "' is not a valid application id.");
    // HANDLES_OPEN delivers URLs from the command line through "open". When unique is false,
    // NON_UNIQUE makes each launch its own instance instead of passing its request to a running
    // one.
    const auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_OPEN
                                                      | (m_options.unique ? 0 : G_APPLICATION_NON_UNIQUE));
    m_gtkApplication = adoptGRef(gtk_application_new(id.c_str(), flags));
    GApplication* application = G_APPLICATION(m_gtkApplication.get());
    g_signal_connect(application, "startup", G_CALLBACK(onStartup), this);
    g_signal_connect(application, "activate", G_CALLBACK(onActivate), this);
    g_signal_connect(application, "open", G_CALLBACK(onOpen), this);
    // Both signals go through the main loop, so they start the same ordered quit as closing the
    // window.
    m_sigtermSource = g_unix_signal_add(SIGTERM, onQuitSignal, this);
    m_sigintSource = g_unix_signal_add(SIGINT, onQuitSignal, this);

    const int status = g_application_run(application, argc, argv);
    // teardown keeps m_application, so its exit status can still be read below.
    teardown();
    // A run that ended well ends with the status the application set.
    return status == 0 && m_application ? m_application->exitStatus() : status;
}

void DesktopApplication::teardown()
{
    // Each id is zeroed after removal so a second teardown never removes an id GLib may have given
    // to another source.
    for (guint* source : {&m_sigtermSource, &m_sigintSource, &m_quitPollSource}) {
        if (*source)
            g_source_remove(*source);
        *source = 0;
    }
    m_keyWindowObserver.reset();
    if (m_application) {
        m_application->setQuitHandler(nullptr);
        m_application->setURLOpener(nullptr);
        m_application->setCanOpenURLChecker(nullptr);
    }
    // The monitor is GIO's shared default, so handlers are disconnected by this object before the
    // reference is dropped.
    if (m_memoryMonitor)
        g_signal_handlers_disconnect_by_data(m_memoryMonitor.get(), this);
    m_memoryMonitor.reset();
    m_presenter.reset();
    // The delegate (and the host, plugins and screens it holds) goes now, while the
    // application they may still reach through Application::shared() lives; left to the
    // end of the process it would go while the application itself is being destroyed.
    if (m_application)
        m_application->setDelegate(nullptr);
    // Then what the run installed, the last installed first, while the application lives.
    std::exchange(m_pasteboardUndo, {})();
    // Exchanged out so takeDown runs at most once, even though teardown runs twice.
    if (auto takeDown = std::exchange(m_options.takeDown, nullptr))
        takeDown();
    // Releases the hold taken at startup unless quitWhenTasksEnded already released it.
    if (m_holding && m_gtkApplication)
        g_application_release(G_APPLICATION(m_gtkApplication.get()));
    m_holding = false;
    if (m_gtkApplication && m_notificationsInstalled)
        removeDesktopNotifications(m_gtkApplication.get());
    m_notificationsInstalled = false;
    // Disconnecting the startup, activate and open handlers stops GTK from calling back into this
    // object.
    if (m_gtkApplication)
        g_signal_handlers_disconnect_by_data(m_gtkApplication.get(), this);
    m_gtkApplication.reset();
}

// --- GApplication signals ---

void DesktopApplication::onStartup(GApplication*, gpointer self)
{
    auto* desktop = static_cast<DesktopApplication*>(self);
    desktop->m_application = Application::shared();
    // A missing factory and a factory that returns null both end the run.
    auto delegate = desktop->m_delegateFactory ? desktop->m_delegateFactory() : nullptr;
    if (!delegate)
        fatal("ApplicationMain: the delegate factory made no delegate.");
    desktop->m_application->setDelegate(std::move(delegate));
    desktop->m_application->setURLOpener(openWithDesktop);
    desktop->m_application->setCanOpenURLChecker(canOpenWithDesktop);
    desktop->m_lifeCycle = std::make_unique<DesktopLifeCycle>(desktop->m_application);
    // The model's quit goes through requestQuit, the same bounded wait a signal or a window close
    // gets.
    desktop->m_application->setQuitHandler([desktop](const std::string& reason) {
        desktop->requestQuit(reason.c_str());
    });
    // The application runs until it is asked to quit, with or without a window.
    g_application_hold(G_APPLICATION(desktop->m_gtkApplication.get()));
    desktop->m_holding = true;

    // Without a default display, the pasteboard service is left as it was and m_pasteboardUndo
    // stays empty.
    if (GdkDisplay* display = gdk_display_get_default())
        desktop->m_pasteboardUndo =
            Pasteboard::service().install(std::make_shared<ClipboardPasteboard>(gdk_display_get_clipboard(display)));
    // Remote notifications shown while the window is hidden or minimised; a click brings it back.
    installDesktopNotifications(desktop->m_gtkApplication.get(), [desktop] {
        if (desktop->m_presenter)
            desktop->m_presenter->present();
    });
    desktop->m_notificationsInstalled = true;
    desktop->m_memoryMonitor = adoptGRef(g_memory_monitor_dup_default());
    // With no monitor, no low-memory warnings are delivered.
    if (desktop->m_memoryMonitor)
        g_signal_connect(desktop->m_memoryMonitor.get(), "low-memory-warning", G_CALLBACK(onLowMemory), self);

    // A window made key and visible at any time (during launch or later) is shown.
    desktop->m_keyWindowObserver = View::changeCenter().addObserver(
        ViewDidChangeNotification, nullptr, [desktop](const Notification& n) {
            // Only appearance changes of the current key window after launch matter; before
            // launch, launchOnce shows the key window itself.
            const auto* change = std::any_cast<ViewChange>(&n.object);
            if (!change || *change != ViewChange::Appearance || !desktop->m_application->isLaunched())
                return;
            if (auto key = desktop->m_application->keyWindow(); key && static_cast<const View*>(key.get()) == n.sender)
                desktop->showKeyWindow();
        });
}

void DesktopApplication::onActivate(GApplication*, gpointer self)
{
    auto* desktop = static_cast<DesktopApplication*>(self);
    // Launching happens once. Each later activation, such as another launch reaching a unique
    // instance, only presents the window again.
    desktop->launchOnce();
    if (desktop->m_presenter)
        desktop->m_presenter->present();
}

void DesktopApplication::onOpen(GApplication* application, GFile** files, gint count, gchar*, gpointer self)
{
    auto* desktop = static_cast<DesktopApplication*>(self);
    // "open" arrives instead of "activate", so it launches first. URLs are dropped once a quit is
    // under way.
    onActivate(application, self);
    if (desktop->m_quitting)
        return;
    for (gint i = 0; i < count; ++i) {
        const std::string text = takeGString(g_file_get_uri(files[i]));
        auto url = Url::parse(text);
        // A URI that fails to parse is logged, but the parse result is still passed to
        // simulateOpenURL.
        if (!url)
            log("ApplicationMain: what was handed over is not a URL: " + urlForLog(text));
        desktop->m_application->simulateOpenURL(url);
    }
}

void DesktopApplication::onLowMemory(GMemoryMonitor*, GMemoryMonitorWarningLevel level, gpointer self)
{
    auto* desktop = static_cast<DesktopApplication*>(self);
    log(formatC("ApplicationMain: low-memory warning (level %d).", static_cast<int>(level)));
    // Warnings before launch or during a quit are only logged.
    if (desktop->m_application && desktop->m_application->isLaunched() && !desktop->m_quitting)
        desktop->m_application->simulateMemoryWarning();
}

gboolean DesktopApplication::onQuitSignal(gpointer self)
{
    static_cast<DesktopApplication*>(self)->requestQuit("a quit signal");
    // The source stays installed; a second signal reaches requestQuit, which ignores it.
    return G_SOURCE_CONTINUE;
}

// --- launch and the window ---

void DesktopApplication::launchOnce()
{
    // Nothing happens when a quit has started, startup has not set the application yet, or the
    // model has already launched.
    if (m_quitting || !m_application || m_application->isLaunched())
        return;
    // Order: finishing the launch lets the delegate set up the key window, which is then shown,
    // and only then is the life cycle told.
    m_application->finishLaunching(nullptr);
    showKeyWindow();
    m_lifeCycle->applicationDidLaunch();
}

void DesktopApplication::showKeyWindow()
{
    auto window = m_application->keyWindow();
    // Comparing with the presented window stops every appearance change from replacing the
    // presenter for a window already shown.
    if (m_quitting || !window || window->isHidden() || (m_presenter && m_presenter->window() == window))
        return;
    WindowPresenter::Events events;
    events.focusChanged = [this](bool focused) { m_lifeCycle->windowFocusChanged(focused); };
    events.visibilityChanged = [this](bool shown) { m_lifeCycle->windowVisibilityChanged(shown); };
    events.closeRequested = [this] { requestQuit("the window was closed"); };
    // The old presenter lives until the new one has been made and presented, and goes when this
    // function returns.
    auto previous = std::move(m_presenter);
    m_presenter = std::make_unique<WindowPresenter>(m_gtkApplication.get(), std::move(window), std::move(events));
    m_presenter->present();
}

// --- quitting ---

void DesktopApplication::requestQuit(const char* reason)
{
    // Later requests, such as a second signal or a close during the wait, end here.
    if (m_quitting)
        return;
    m_quitting = true;
    log(std::string("ApplicationMain: quitting after ") + reason + ".");
    // No notification may outlive the run: a click on it could not be answered.
    UserNotificationCenter::shared()->withdrawAll();
    if (m_application && m_application->isLaunched())
        m_lifeCycle->terminate();
    if (m_presenter)
        m_presenter->hide();
    // The grace period counts seconds: 5 taken at monotonic time T gives a deadline of T +
    // 5,000,000 µs.
    m_quitDeadline = g_get_monotonic_time()
        + static_cast<std::int64_t>(m_options.backgroundTaskGracePeriod.count() * G_USEC_PER_SEC);
    // With no outstanding task, the quit completes here and no poll is started.
    if (quitWhenTasksEnded())
        return;
    log(formatC("ApplicationMain: waiting for %zu background task(s) to end.",
                BackgroundTasks::shared().outstanding().size()));
    m_quitPollSource = g_timeout_add(kQuitPollMilliseconds, onQuitPoll, this);
}

gboolean DesktopApplication::onQuitPoll(gpointer self)
{
    auto* desktop = static_cast<DesktopApplication*>(self);
    if (!desktop->quitWhenTasksEnded())
        return G_SOURCE_CONTINUE;
    // Zeroed because returning G_SOURCE_REMOVE ends the source, so teardown must not remove it
    // again.
    desktop->m_quitPollSource = 0;
    return G_SOURCE_REMOVE;
}

bool DesktopApplication::quitWhenTasksEnded()
{
    const auto outstanding = BackgroundTasks::shared().outstanding();
    // The wait goes on while tasks remain and the deadline is ahead; after it, the remaining tasks
    // are expired and the quit goes ahead.
    if (!outstanding.empty() && g_get_monotonic_time() < m_quitDeadline)
        return false;
    if (!outstanding.empty()) {
        log(formatC("ApplicationMain: %zu background task(s) did not end in time; expiring them.",
                    outstanding.size()));
        BackgroundTasks::shared().expireAll();
    }
    // The window goes first, then the startup hold is released, and g_application_quit makes
    // g_application_run return.
    m_presenter.reset();
    if (m_holding) {
        m_holding = false;
        g_application_release(G_APPLICATION(m_gtkApplication.get()));
    }
    g_application_quit(G_APPLICATION(m_gtkApplication.get()));
    return true;
}

}  // namespace plat::gtk
