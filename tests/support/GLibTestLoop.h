#pragma once
// Helpers for e2e tests on the real toolkit: the WebKitGTK platform installed on the test
// thread, and bounded runs of the default GLib main context (GLibLoop.h). Main thread only; for
// executables that link the GTK backend.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <glib.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/web/WebSession.h"
#include "platform/web/WebViewFactoryGtk.h"
#include "tests/support/GLibLoop.h"

namespace hln::test {

inline bool hasDisplay() { return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"); }

// The real clock, the main queue on the GLib loop and the WebKitGTK web views, with the
// web session's folders under `storage`. False when GTK cannot start.
inline bool installWebKitGtk(const std::string& storage)
{
    plat::setClock(std::make_shared<plat::SystemClock>());
    plat::mainQueue().attachToGLib();
    if (!plat::WebViewFactoryGtk::install())
        return false;
    plat::WebSession::shared().setStorageDirectories(storage + "/WebKit", storage + "/Caches/WebKit");
    return true;
}

}  // namespace hln::test
