#pragma once
// The start-up steps every program that runs the full host on the desktop takes
// (hollin-run, and the bench host that measures it), in this order:
// openApplicationFolder(), readApplicationConfiguration(), startWebBackend(), then
// runDesktopHost().
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "HollinLib/HLNHostConfiguration.h"

#include "platform/foundation/AppDirs.h"
#include "platform/gtk/ApplicationMain.h"

// Makes `appDir` the main bundle and its private container (in `dataDir`, or the
// default place when empty) the current one. Null when the container cannot be made.
std::shared_ptr<const plat::AppDirs> openApplicationFolder(const std::string& appDir, const std::string& dataDir);

// Reads the main bundle's config.xml as the host view controller will, with
// `overrides` on top. A file that is missing or does not parse stops the host with an
// assertion; here its line is logged and the answer is none, so a program can end
// with a message and status 1 instead of a core dump before anything starts.
std::optional<HLNHostConfiguration> readApplicationConfiguration(
    const std::vector<HollinPreferences::Entry>& overrides);

// Puts the web data (local storage, IndexedDB, cookies) and WebKit's cache in the
// container, shared by every web view of the process, and installs the WebKitGTK
// backend. False, with a message naming `program`, when GTK cannot start.
bool startWebBackend(const plat::AppDirs& dirs, const char* program);

// Runs the desktop application (argv: the program name and URLs) with the page's
// alert, confirm and prompt panels and the "open with" chooser shown as GTK dialogs over
// its window, and files opened in the desktop's applications; returns its exit status.
// The platform's desktop services and each plugin's desktop backends (through its hook;
// `mappedPluginClasses`, the classes config.xml maps a service to, tells a plugin whether
// the application uses it) are installed first and taken down in reverse order by the
// application's teardown, after its delegate went and while the application still lives.
int runDesktopHost(int argc, char** argv, const plat::ApplicationDelegateFactory& delegateFactory,
                   std::set<std::string> mappedPluginClasses = {});
