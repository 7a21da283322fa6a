#pragma once
// Helpers for e2e tests on the real toolkit: the WebKitGTK platform installed on the test
// thread, and bounded runs of the default GLib main context. Main thread only; for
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

// Iterates the default GLib main context until `done` answers true or `limit` passes.
inline bool runUntil(const std::function<bool()>& done, std::chrono::duration<double> limit = std::chrono::seconds(20))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    guint tick = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return done();
}

}  // namespace hln::test
