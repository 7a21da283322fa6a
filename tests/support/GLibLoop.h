#pragma once
// Bounded runs of the default GLib main context, for tests whose main queue is attached
// to it (attachToGLib) and that need no display. Main thread only.
#include <chrono>
#include <functional>

#include <glib.h>

namespace hln::test {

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
