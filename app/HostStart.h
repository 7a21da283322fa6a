#pragma once
// The start-up steps every program that runs the full host on the desktop takes
// (hollin-run, and the bench host that measures it), in this order:
// openApplicationFolder(), startWebBackend(), then runDesktopHost().
#include <memory>
#include <string>

#include "platform/foundation/AppDirs.h"
#include "platform/gtk/ApplicationMain.h"

// Makes `appDir` the main bundle and its private container (in `dataDir`, or the
// default place when empty) the current one. Null when the container cannot be made.
std::shared_ptr<const plat::AppDirs> openApplicationFolder(const std::string& appDir, const std::string& dataDir);

// Puts the web data (local storage, IndexedDB, cookies) and WebKit's cache in the
// container, shared by every web view of the process, and installs the WebKitGTK
// backend. False, with a message naming `program`, when GTK cannot start.
bool startWebBackend(const plat::AppDirs& dirs, const char* program);

// Runs the desktop application (argv: the program name and URLs) with the page's
// alert, confirm and prompt panels and the "open with" chooser shown as GTK dialogs over
// its window, and files opened in the desktop's applications; returns its exit status.
int runDesktopHost(int argc, char** argv, const plat::ApplicationDelegateFactory& delegateFactory);
