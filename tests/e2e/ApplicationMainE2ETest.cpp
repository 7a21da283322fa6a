// ApplicationMain on the real desktop: the window and its views, the life cycle that
// window events drive, handed-over URLs, and quitting with background tasks.
#include <gtk/gtk.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "Plugins/push/PushBridge.h"
#include "Plugins/push/PushHooks.h"
#include "platform/foundation/BackgroundQueue.h"
#include "platform/foundation/BackgroundTasks.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/gtk/ApplicationMain.h"
#include "platform/net/PushClientMqtt.h"
#include "platform/gtk/WidgetSnapshot.h"
#include "platform/ui/Application.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/e2e/DesktopScript.h"
#include "tests/e2e/DesktopTest.h"
#include "tests/e2e/ScriptedDelegate.h"
#include "tests/support/FakeHost.h"
#include "tests/support/MosquittoBroker.h"
#include "tests/support/PrivateBus.h"

// Last: the X11 headers define names such as None and Bool as macros.
#include <gdk/x11/gdkx.h>

using hln::test::DesktopScript;
using hln::test::privateBusRole;
using hln::test::runUnderPrivateBus;
using hln::test::spawnThisTestAgain;
using hln::test::ScriptedDelegate;
using plat::Rect;

namespace {

using Trace = std::vector<std::string>;

class ApplicationMainE2E : public hln::test::DesktopTest {
protected:
    // Runs ApplicationMain with the program name and `arguments`; the factory hands out
    // `delegate` and counts how often it was asked.
    int runApplication(const std::vector<std::string>& arguments, const plat::ApplicationMainOptions& options)
    {
        std::vector<std::string> storage{"e2e_tests"};
        storage.insert(storage.end(), arguments.begin(), arguments.end());
        auto argv = pointersTo(storage);
        return plat::ApplicationMain(static_cast<int>(storage.size()), argv.data(),
                                     [this] {
                                         ++delegatesMade;
                                         return delegate;
                                     },
                                     options);
    }
    int runApplication(const std::vector<std::string>& arguments = {}, double gracePeriod = 30)
    {
        plat::ApplicationMainOptions options;
        options.unique = false;
        options.backgroundTaskGracePeriod = plat::Duration(gracePeriod);
        return runApplication(arguments, options);
    }
    // An argv for `arguments` (which must outlive it), null-terminated.
    static std::vector<char*> pointersTo(std::vector<std::string>& arguments)
    {
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        return argv;
    }

    // At launch, shows a window whose root view holds `views` and starts `steps`, whose
    // first step waits until the window is on the screen (then in `gtkWindow`).
    void showWindowAtLaunch(DesktopScript& steps, std::vector<std::shared_ptr<plat::View>> views = {})
    {
        delegate->onLaunch = [this, &steps, views] {
            showWindow(views);
            steps.start();
        };
        steps.then("the window is on the screen", [this] {
            gtkWindow = toplevel();
            return isMapped(gtkWindow);
        });
    }

    // A visible key window the size of the screen whose root view holds `views`.
    void showWindow(const std::vector<std::shared_ptr<plat::View>>& views = {})
    {
        window = std::make_shared<plat::Window>(plat::Screen::main()->bounds());
        root = std::make_shared<plat::ViewController>();
        window->setRootViewController(root);
        for (const auto& view : views)
            root->view()->addSubview(view);
        window->makeKeyAndVisible();
    }

    // The one GtkWindow on the screen, or null.
    static GtkWindow* toplevel()
    {
        GList* toplevels = gtk_window_list_toplevels();
        GtkWindow* found = toplevels && !toplevels->next ? GTK_WINDOW(toplevels->data) : nullptr;
        g_list_free(toplevels);
        return found;
    }
    static guint toplevelCount()
    {
        GList* toplevels = gtk_window_list_toplevels();
        const guint count = g_list_length(toplevels);
        g_list_free(toplevels);
        return count;
    }
    static bool isMapped(GtkWindow* gtkWindow) { return gtkWindow && gtk_widget_get_mapped(GTK_WIDGET(gtkWindow)); }

    // The widget of the root view's subview at `index` (the window's content holds the
    // root view, which holds its subviews in order).
    static GtkWidget* subviewWidget(GtkWindow* gtkWindow, int index)
    {
        GtkWidget* rootView = gtk_widget_get_first_child(gtk_window_get_child(gtkWindow));
        GtkWidget* child = rootView ? gtk_widget_get_first_child(rootView) : nullptr;
        for (int i = 0; child && i < index; ++i)
            child = gtk_widget_get_next_sibling(child);
        return child;
    }
    // Where a widget is, in the window content's coordinates.
    static Rect placeOf(GtkWindow* gtkWindow, GtkWidget* widget)
    {
        graphene_rect_t bounds;
        if (!widget || !gtk_widget_compute_bounds(widget, gtk_window_get_child(gtkWindow), &bounds))
            return Rect(-1, -1, -1, -1);
        return Rect(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
    }

    // The colour drawn at a point of the window's content, as "r,g,b" (0-255).
    static std::string colourAt(GtkWindow* gtkWindow, int x, int y)
    {
        std::string error;
        plat::GRef<GdkTexture> texture = plat::gtk::WidgetSnapshot::render(gtk_window_get_child(gtkWindow), error);
        if (!texture)
            return "none: " + error;
        const int width = gdk_texture_get_width(texture.get());
        std::vector<guchar> pixels(static_cast<std::size_t>(width) * gdk_texture_get_height(texture.get()) * 4);
        gdk_texture_download(texture.get(), pixels.data(), static_cast<gsize>(width) * 4);
        const guchar* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];  // B G R A, premultiplied
        return std::to_string(p[2]) + "," + std::to_string(p[1]) + "," + std::to_string(p[0]);
    }

    std::shared_ptr<ScriptedDelegate> delegate = std::make_shared<ScriptedDelegate>();
    int delegatesMade = 0;
    GtkWindow* gtkWindow = nullptr;
    std::shared_ptr<plat::Window> window;
    std::shared_ptr<plat::ViewController> root;
    DesktopScript script;
};

void quitWithSignal() { ::kill(::getpid(), SIGTERM); }

Display* xDisplay(GtkWindow* gtkWindow) { return gdk_x11_display_get_xdisplay(gtk_widget_get_display(GTK_WIDGET(gtkWindow))); }

// Returns once the X server has handled every request made so far; its answers are
// then queued for GDK.
void waitForXServer(GtkWindow* gtkWindow) { XSync(xDisplay(gtkWindow), False); }

}  // namespace

TEST_F(ApplicationMainE2E, ShowsTheKeyWindowTitledFromTheBundleWithItsViewsPlacedByTheirFrames)
{
    auto back = std::make_shared<plat::View>(Rect(0, 0, 390, 844));
    auto front = std::make_shared<plat::View>(Rect(20, 40, 100, 50));
    back->setBackgroundColor(plat::Color{1, 0, 0, 1});
    front->setBackgroundColor(plat::Color{0, 0, 1, 1});
    front->setAlpha(0.5);
    showWindowAtLaunch(script, {back, front});
    script
        .then("a titled window of the application", {},
              [&] {
                  EXPECT_STREQ(gtk_window_get_title(gtkWindow), "Hollin Desktop Test");
                  EXPECT_NE(gtk_window_get_application(gtkWindow), nullptr);
              })
        .then("the views are placed by their frames",
              [&] {
                  return placeOf(gtkWindow, subviewWidget(gtkWindow, 0)) == Rect(0, 0, 390, 844)
                      && placeOf(gtkWindow, subviewWidget(gtkWindow, 1)) == Rect(20, 40, 100, 50);
              },
              [&] {
                  EXPECT_NEAR(gtk_widget_get_opacity(subviewWidget(gtkWindow, 1)), 0.5, 1 / 255.0);  // GTK keeps 8 bits
                  EXPECT_TRUE(gtk_widget_get_visible(subviewWidget(gtkWindow, 0)));
                  // The back view's red, and the front view's blue at half strength over it.
                  EXPECT_EQ(colourAt(gtkWindow, 10, 10), "255,0,0");
                  const std::string blended = colourAt(gtkWindow, 60, 60);
                  EXPECT_TRUE(blended == "127,0,128" || blended == "128,0,127") << blended;
                  front->setFrame(Rect(200, 300, 60, 70));
                  back->setHidden(true);
                  root->view()->bringSubviewToFront(back);
                  root->view()->addSubview(std::make_shared<plat::View>(Rect(5, 6, 7, 8)));
              })
        .then("the widgets follow the model",
              [&] {
                  return placeOf(gtkWindow, subviewWidget(gtkWindow, 0)) == Rect(200, 300, 60, 70)
                      && placeOf(gtkWindow, subviewWidget(gtkWindow, 2)) == Rect(5, 6, 7, 8);
              },
              [&] {
                  EXPECT_FALSE(gtk_widget_get_visible(subviewWidget(gtkWindow, 1)));  // back, now in the middle
                  gtk_window_close(gtkWindow);  // the close button
              });

    EXPECT_EQ(runApplication(), 0);
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(delegate->saw("terminate"));
    EXPECT_EQ(toplevelCount(), 0u);
}

TEST_F(ApplicationMainE2E, TheShownWindowGivesAPngAndAQuitRequestEndsTheRunWithTheApplicationsStatus)
{
    auto red = std::make_shared<plat::View>(Rect(0, 0, 390, 844));
    red->setBackgroundColor(plat::Color{1, 0, 0, 1});
    std::optional<plat::Bytes> png;
    std::string error;
    showWindowAtLaunch(script, {red});
    script.then("the window is pictured, then the application asks to quit",
                [&] { return colourAt(gtkWindow, 10, 10) == "255,0,0"; },
                [&] {
                    window->pngSnapshot(plat::Duration(5), [&](std::optional<plat::Bytes> picture, const std::string& reason) {
                        png = std::move(picture);
                        error = reason;
                        plat::Application::shared()->setExitStatus(3);
                        plat::Application::shared()->requestQuit("a test's request");
                    });
                });

    EXPECT_EQ(runApplication(), 3);
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(delegate->saw("terminate"));
    ASSERT_TRUE(png) << error;
    const plat::Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    ASSERT_GT(png->size(), 100u);
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png->begin()));
    // Gone from the screen, the window has no picture.
    window->pngSnapshot(plat::Duration(5), [&](std::optional<plat::Bytes> picture, const std::string& reason) {
        png = std::move(picture);
        error = reason;
    });
    EXPECT_FALSE(png);
    EXPECT_EQ(error, "the window is not shown");
}

TEST_F(ApplicationMainE2E, ResizingTheGtkWindowResizesTheModelWindow)
{
    showWindowAtLaunch(script);
    script
        .then("the desktop resizes the window", {},
              [&] {
                  // What a window manager does when the user drags the window's edge.
                  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(gtkWindow));
                  ASSERT_TRUE(GDK_IS_X11_SURFACE(surface)) << "the end-to-end tests run on X11 (Xvfb)";
                  Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
                  XResizeWindow(display, gdk_x11_surface_get_xid(surface), 500, 900);
                  XFlush(display);
              })
        .then("the model window and its root view take the new size",
              [&] {
                  return window->bounds().size == plat::Size{500, 900}
                      && root->view()->frame() == Rect(0, 0, 500, 900);
              },
              quitWithSignal);

    EXPECT_EQ(runApplication(), 0);
    EXPECT_TRUE(script.finished());
}

// Hiding and showing the window again quickly is one hide and one show to the
// application, however late the X server's answers come: where no window manager reports
// minimisation, GDK takes an UnmapNotify it reads while the window is meant to be shown as
// minimising it, so the window is shown only once the answers to its hide have been read.
TEST_F(ApplicationMainE2E, FocusAndVisibilityDriveTheLifeCycle)
{
    GtkWidget* other = nullptr;
    bool minimisedSeen = false;
    auto last = [&] { return delegate->trace.back(); };
    showWindowAtLaunch(script);
    script
        .then("active once the window has the focus", [&] { return last() == "active"; },
              [&] {
                  g_signal_connect(gtk_native_get_surface(GTK_NATIVE(gtkWindow)), "notify::state",
                                   G_CALLBACK(+[](GObject* surface, GParamSpec*, gpointer seen) {
                                       if (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED)
                                           *static_cast<bool*>(seen) = true;
                                   }),
                                   &minimisedSeen);
                  other = gtk_window_new();
                  gtk_window_present(GTK_WINDOW(other));
              })
        .then("inactive when another window takes it", [&] { return last() == "resign"; },
              [&] { window->setHidden(true); })
        .then("background when hidden", [&] { return last() == "background"; }, [&] { window->setHidden(false); })
        .then("foreground, then active when shown and focused again", [&] { return last() == "active"; },
              [&] {
                  // Shown again before GDK has read the X server's answer to the hide.
                  window->setHidden(true);
                  waitForXServer(gtkWindow);
                  window->setHidden(false);
              })
        .then("once more, and every answer of the X server read",
              [&] {
                  return delegate->trace.size() >= 10 && last() == "active" && isMapped(gtkWindow)
                      && !XPending(xDisplay(gtkWindow));
              },
              quitWithSignal);

    EXPECT_EQ(runApplication(), 0);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(delegate->trace, (Trace{"launch null", "active", "resign", "background", "foreground", "active", "resign",
                                      "background", "foreground", "active", "terminate"}));
    EXPECT_FALSE(minimisedSeen) << "the answer to a hide, read after the window was shown again, minimised it";
    if (other)
        gtk_window_destroy(GTK_WINDOW(other));
}

TEST_F(ApplicationMainE2E, URLsOnTheCommandLineReachOpenURLAfterLaunch)
{
    showWindowAtLaunch(script);
    script.then("quit", {}, quitWithSignal);

    EXPECT_EQ(runApplication({"hollin-e2e://open?x=1", "/tmp/a b"}), 0);
    ASSERT_GE(delegate->trace.size(), 3u);
    EXPECT_EQ(Trace(delegate->trace.begin(), delegate->trace.begin() + 3),
              (Trace{"launch null", "openURL hollin-e2e://open?x=1 - null", "openURL file:///tmp/a%20b - null"}));
}

TEST_F(ApplicationMainE2E, RunsUntilAskedToQuitEvenWithoutAWindow)
{
    delegate->onLaunch = [&] { script.start(); };
    script.then("quit", {}, quitWithSignal);

    EXPECT_EQ(runApplication(), 0);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(delegate->trace, (Trace{"launch null", "terminate"}));  // never focused, never active
    // The run lets its delegate go while the application still lives.
    EXPECT_EQ(plat::Application::shared()->delegate(), nullptr);
    EXPECT_EQ(delegate.use_count(), 1);
}

TEST_F(ApplicationMainE2E, TheTeardownUninstallsTheRunsServicesAfterItsDelegateWhileTheApplicationLives)
{
    auto model = plat::Pasteboard::general();
    std::vector<std::string> steps;
    plat::ApplicationMainOptions options;
    options.unique = false;
    options.takeDown = [&] {
        auto application = plat::Application::service().peek();
        steps.push_back(!application ? "no application" : application->delegate() ? "delegate kept" : "delegate gone");
        steps.push_back(plat::Pasteboard::general() == model ? "model pasteboard back" : "clipboard still installed");
    };
    delegate->onLaunch = [&] {
        steps.push_back(plat::Pasteboard::general() != model ? "clipboard installed" : "model pasteboard");
        script.start();
    };
    script.then("quit", {}, quitWithSignal);

    EXPECT_EQ(runApplication({}, options), 0);
    EXPECT_EQ(steps, (std::vector<std::string> {"clipboard installed", "delegate gone", "model pasteboard back"}));
    EXPECT_EQ(delegate.use_count(), 1);
}

TEST_F(ApplicationMainE2E, QuittingWaitsForBackgroundTasksWithinTheGracePeriod)
{
    struct Row {
        const char* name;
        double gracePeriod;
        bool taskEnds;  // 300 ms after the quit signal
        const char* outcome;
    };
    const Row rows[] = {
        {"a task that ends in time", 30, true, "task ended"},
        {"a task that outlives the grace period", 0.3, false, "task expired"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        hln::test::resetPlatform();
        plat::setClock(std::make_shared<plat::SystemClock>());
        plat::Bundle::setMain(bundleDir);
        delegate = std::make_shared<ScriptedDelegate>();
        DesktopScript steps;
        DesktopScript afterQuit;
        bool hiddenWhileWaiting = false;
        plat::BackgroundTaskId task = plat::kInvalidBackgroundTask;
        gint64 quitAt = 0;
        auto passed = [&](int milliseconds) { return g_get_monotonic_time() - quitAt >= milliseconds * 1000; };
        showWindowAtLaunch(steps);
        steps.then("a task, then quit", {}, [&] {
            task = plat::Application::shared()->beginBackgroundTask("upload", [&] {
                delegate->trace.push_back("task expired");
                plat::Application::shared()->endBackgroundTask(task);
            });
            quitAt = g_get_monotonic_time();
            quitWithSignal();
            afterQuit.start();
        });
        afterQuit.then("150 ms after the quit signal", [&] { return passed(150); }, [&] {
            hiddenWhileWaiting = toplevel() == gtkWindow && !isMapped(gtkWindow);  // still there, off screen
        });
        if (row.taskEnds) {
            afterQuit.then("300 ms after the quit signal", [&] { return passed(300); }, [&] {
                delegate->trace.push_back("task ended");
                plat::Application::shared()->endBackgroundTask(task);
            });
        }

        EXPECT_EQ(runApplication({}, row.gracePeriod), 0);
        EXPECT_TRUE(steps.finished());
        ASSERT_GE(delegate->trace.size(), 2u);
        EXPECT_EQ(Trace(delegate->trace.end() - 2, delegate->trace.end()), (Trace{"terminate", row.outcome}));
        EXPECT_TRUE(hiddenWhileWaiting);
        EXPECT_TRUE(plat::BackgroundTasks::shared().outstanding().empty());
    }
}

// A second start of the application hands its URLs over D-Bus to the first one and
// ends without making a delegate of its own. The test runs itself again: once under a
// private session bus as the first instance, which starts the second one.
TEST_F(ApplicationMainE2E, ASecondInstanceHandsItsURLsToTheFirst)
{
    static const char kUrl[] = "hollin-e2e://second?from=2";
    const std::string role = privateBusRole();
    plat::ApplicationMainOptions unique;
    unique.applicationId = "org.hollin.e2e.SecondInstance";

    if (role == "secondary") {
        EXPECT_EQ(runApplication({kUrl}, unique), 0);
        EXPECT_EQ(delegatesMade, 0);
        return;
    }
    if (role == "primary") {
        int secondaryStatus = -1;
        bool secondaryRuns = false;
        showWindowAtLaunch(script);
        script
            .then("a second start", {},
                  [&] {
                      if (const GPid secondary = spawnThisTestAgain({}, "secondary")) {
                          secondaryRuns = true;
                          g_child_watch_add(secondary, [](GPid, gint status, gpointer data) {
                              *static_cast<int*>(data) = status;
                          }, &secondaryStatus);
                      }
                  })
            // The second instance is a whole process: under load its start and its exit
            // (the sanitizers' leak check) take seconds of their own, so the wait lasts while
            // it runs.
            .thenWhileBusy(
                "the URL reached the first instance and the second one ended",
                [&] { return delegate->saw(std::string("openURL ") + kUrl + " - null") && secondaryStatus != -1; },
                [&] { return secondaryRuns && secondaryStatus == -1; }, quitWithSignal);
        EXPECT_EQ(runApplication({}, unique), 0);
        EXPECT_TRUE(script.finished());
        EXPECT_TRUE(g_spawn_check_wait_status(secondaryStatus, nullptr)) << "the second instance failed";
        return;
    }

    runUnderPrivateBus("primary");
}

// A low-memory warning from the system's memory monitor (the low-memory-monitor service
// on the system bus, played here by the test on a private bus) becomes the
// application's memory warning.
TEST_F(ApplicationMainE2E, SystemMemoryWarningsReachTheApplication)
{
    if (privateBusRole() != "memory") {
        runUnderPrivateBus("memory");
        return;
    }
    GError* error = nullptr;
    GDBusConnection* systemBus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    ASSERT_NE(systemBus, nullptr) << error->message;
    const guint owner = g_bus_own_name_on_connection(systemBus, "org.freedesktop.LowMemoryMonitor",
                                                     G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
    int warnings = 0;
    auto token = plat::NotificationCenter::defaultCenter().addObserver(
        plat::ApplicationDidReceiveMemoryWarningNotification, nullptr, [&](const plat::Notification&) { ++warnings; });
    showWindowAtLaunch(script);
    script.then("a memory warning, once the monitor listens",
                [&] {
                    g_dbus_connection_emit_signal(systemBus, nullptr, "/org/freedesktop/LowMemoryMonitor",
                                                  "org.freedesktop.LowMemoryMonitor", "LowMemoryWarning",
                                                  g_variant_new("(y)", 50), nullptr);
                    return delegate->saw("memory warning");
                },
                quitWithSignal);

    EXPECT_EQ(runApplication(), 0);
    EXPECT_TRUE(script.finished());
    EXPECT_GE(warnings, 1);  // the delegate, then the notification
    g_bus_unown_name(owner);
    g_object_unref(systemBus);
}

// The desktop's notification service (org.freedesktop.Notifications), played by the test
// on the private session bus: it records every Notify and can say one was clicked.
class NotificationService {
public:
    struct Notified {
        guint32 id;
        std::string summary;
        std::string body;
        std::string everything;  // the whole call, printed
    };

    explicit NotificationService(GDBusConnection* bus) : m_bus(bus)
    {
        static const char kInterface[] =
            "<node><interface name='org.freedesktop.Notifications'>"
            "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
            "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
            "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
            "<arg type='u' direction='out'/></method>"
            "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
            "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
            "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
            "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
            "</interface></node>";
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
               GDBusMethodInvocation* invocation, gpointer data) {
                auto* service = static_cast<NotificationService*>(data);
                if (g_strcmp0(method, "Notify") == 0) {
                    const gchar* summary = nullptr;
                    const gchar* body = nullptr;
                    g_variant_get_child(parameters, 3, "&s", &summary);
                    g_variant_get_child(parameters, 4, "&s", &body);
                    gchar* printed = g_variant_print(parameters, TRUE);
                    const guint32 id = static_cast<guint32>(service->notified.size() + 1);
                    service->notified.push_back({id, summary, body, printed});
                    g_free(printed);
                    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
                } else if (g_strcmp0(method, "GetCapabilities") == 0) {
                    const gchar* capabilities[] = {"actions", "body", nullptr};
                    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
                } else {
                    g_dbus_method_invocation_return_value(invocation, nullptr);
                }
            },
            nullptr, nullptr, {}};
        m_object = g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable,
                                                     this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        m_name = g_bus_own_name_on_connection(bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                                              [](GDBusConnection*, const gchar*, gpointer data) {
                                                  static_cast<NotificationService*>(data)->owned = true;
                                              },
                                              nullptr, this, nullptr);
    }
    ~NotificationService()
    {
        g_bus_unown_name(m_name);
        g_dbus_connection_unregister_object(m_bus, m_object);
    }

    // The person clicks the notification (its default action).
    void click(guint32 id)
    {
        g_dbus_connection_emit_signal(m_bus, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                      "ActionInvoked", g_variant_new("(us)", id, "default"), nullptr);
    }

    std::vector<Notified> notified;
    bool owned = false;

private:
    GDBusConnection* m_bus;
    guint m_object = 0;
    guint m_name = 0;
};

// A message that arrives while the window is hidden becomes a desktop notification (title
// and body only); its click brings the window back and the message to the page, tapped.
// The application is unique: a non-unique one has no bus connection to notify through.
TEST_F(ApplicationMainE2E, ABackgroundPushIsADesktopNotificationWhoseClickBringsItToThePage)
{
    if (privateBusRole() != "push") {
        runUnderPrivateBus("push");
        return;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(bus, nullptr) << error->message;
    NotificationService service(bus);

    hln::test::MosquittoBroker broker;
    ASSERT_TRUE(broker.start());
    std::ofstream(bundleDir + "/push-client.json")
        << R"({"host":"127.0.0.1","port":)" << broker.port() << R"(,"tls":false})";
    plat::setBackgroundQueue(std::make_shared<plat::ElasticBackgroundQueue>());  // the client connects there
    auto client = std::make_shared<plat::MqttPushClient>(std::string(), HOLLIN_PUSH_CHANNEL_PROGRAM);
    plat::PushClient::setShared(client);
    PushBridge::resetForTesting();
    PushHooks::resetForTesting();
    auto hooks = PushHooks::install(*delegate);
    auto host = hln::test::FakeHost::create();
    host->factories().registerClass<PushBridge>(PushBridge::kClassName);
    host->mapService("PushBridge", PushBridge::kClassName);
    plat::LogCapture log;
    bool ready = false;
    auto pageGot = [&](const std::string& part) {
        for (const auto& script : host->engine().scripts())
            if (script.find("PushBridge.onNotificationReceived(") == 0 && script.find(part) != std::string::npos)
                return true;
        return false;
    };

    showWindowAtLaunch(script);
    script
        .then("the page is ready and the channel subscribed",
              [&] {
                  if (!ready)
                      ready = !host->call("PushBridge", "ready", HLNValue::array()).empty();
                  return service.owned && log.contains("Connected to the push service.")
                      && broker.log().find("\t/topics/all (QoS 1)") != std::string::npos;
              },
              [&] {
                  // As the person hides it (no window manager to minimise it here): the
                  // application's window stays shown in the model.
                  gtk_widget_set_visible(GTK_WIDGET(gtkWindow), FALSE);
                  waitForXServer(gtkWindow);
              })
        .then("in the background", [&] { return delegate->trace.back() == "background"; },
              [&] {
                  EXPECT_TRUE(broker.publish("/topics/all",
                                             R"({"notification":{"title":"Parcel","body":"It has arrived"},"kept":"in-process"})"));
              })
        .then("one desktop notification", [&] { return service.notified.size() == 1; },
              [&] { service.click(service.notified[0].id); })
        .then("the window is back and the page has the message, tapped",
              [&] { return isMapped(gtkWindow) && pageGot(R"("wasTapped":true)"); }, quitWithSignal);

    plat::ApplicationMainOptions options;
    options.applicationId = "org.hollin.e2e.Push";
    EXPECT_EQ(runApplication({}, options), 0);
    EXPECT_TRUE(script.finished()) << testing::PrintToString(log.lines());
    ASSERT_EQ(service.notified.size(), 1u);
    EXPECT_EQ(service.notified[0].summary, "Parcel");
    EXPECT_EQ(service.notified[0].body, "It has arrived");
    EXPECT_EQ(service.notified[0].everything.find("in-process"), std::string::npos);  // the payload stays here
    EXPECT_TRUE(pageGot(R"("kept":"in-process")")) << testing::PrintToString(host->engine().scripts()) << testing::PrintToString(log.lines());
    plat::PushClient::setShared(nullptr);
    PushBridge::resetForTesting();
    PushHooks::resetForTesting();
    g_object_unref(bus);
}
