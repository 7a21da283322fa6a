#pragma once
// Bounded runs of the default GLib main context, for tests whose main queue is attached
// to it (attachToGLib) and that need no display. Main thread only.
#include <chrono>
#include <cstddef>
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

// Iterates until `done` answers true for as long as the work moves on: false once
// `progress` (a count the test sees grow, such as messages received) has stayed the same
// for `patience`. For a wait whose length grows with the machine's load while each step
// of it can be seen, where a fixed limit would fail a run that is slow but not stuck.
inline bool runWhileProgressing(const std::function<bool()>& done, const std::function<std::size_t()>& progress,
                                std::chrono::duration<double> patience = std::chrono::seconds(20))
{
    std::size_t seen = progress();
    while (!done()) {
        if (!runUntil([&] { return done() || progress() != seen; }, patience))
            return false;
        seen = progress();
    }
    return true;
}

}  // namespace hln::test
