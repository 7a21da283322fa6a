#pragma once
// A bounded wait for end-to-end tests: iterates the default GLib main context (where
// the main queue and WebKit deliver their work) until `done` answers true or `limit`
// passes, and answers `done` once more. Main thread only.
#include <chrono>
#include <functional>

#include <glib.h>

namespace hln::test {

inline bool runGLibUntil(const std::function<bool()>& done, std::chrono::duration<double> limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    guint tick = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return done();
}

}  // namespace hln::test
