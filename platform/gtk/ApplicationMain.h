#pragma once
// The program's entry into the desktop application loop (the GTK backend; link
// hollin_platform_gtk). ApplicationMain() runs a GtkApplication until the application
// quits and returns its exit status:
// - "startup" (first instance only): the delegate is made by the factory and set on
//   Application::shared(); the general pasteboard becomes the system clipboard; memory
//   warnings, SIGTERM and SIGINT are watched.
// - "activate", or "open" with the URLs given in argv: the launch chain runs once
//   (launch options: null), the key window is shown, and each handed-over URL then
//   reaches the delegate's openURL (source application and annotation are absent).
//   The application becomes active when its window first gets the focus.
// - With `unique`, a second start hands its URLs to the running instance over D-Bus
//   and returns at once (without a session bus every start runs on its own).
// - The loop runs until the application is asked to quit (the window's close button,
//   SIGTERM, SIGINT, Application::requestQuit()), with or without a window. Quitting sends will-terminate, hides
//   the window and keeps the loop running until every background task has ended or
//   the grace period has passed; the rest are expired, then the loop ends.
// - The exit status is the application's exitStatus() when the run itself went well.
//
// argv reaches GApplication: it must hold only the program name and the URLs to open
// (a command line strips its own arguments first). Main thread; call once at a time.
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Clock.h"

namespace plat {

class ApplicationDelegate;

using ApplicationDelegateFactory = std::function<std::shared_ptr<ApplicationDelegate>()>;

struct ApplicationMainOptions {
    // The GApplication id; empty: derived from the main bundle's identifier
    // (applicationIdForBundleIdentifier).
    std::string applicationId;
    // One instance per user and application id.
    bool unique = true;
    // How long quitting waits for background tasks.
    Duration backgroundTaskGracePeriod = Duration(30);
    // Run by the teardown after the delegate went, while the application still lives: the
    // desktop run's installs, taken down in reverse order.
    std::function<void()> takeDown;
};

int ApplicationMain(int argc, char** argv, const ApplicationDelegateFactory& delegateFactory,
                    const ApplicationMainOptions& options = {});

}  // namespace plat
