#pragma once
// Steps run one after another from the GLib main loop of a running application: each
// waits, polled every 20 ms, until its condition holds (none: at once), then acts. A
// step that waits longer than its limit fails the test and quits the application with
// SIGTERM (its quit path), so a run never hangs. A step may name work it waits on that
// shows its progress (a child process still running): its limit counts from when that
// work last moved. Owned by the test; main thread only.
#include <glib.h>

#include <csignal>
#include <deque>
#include <functional>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

namespace hln::test {

class DesktopScript {
public:
    explicit DesktopScript(double limitSeconds = 10) : m_limit(static_cast<gint64>(limitSeconds * G_USEC_PER_SEC)) {}
    ~DesktopScript()
    {
        if (m_source)
            g_source_remove(m_source);
    }

    DesktopScript& then(std::string name, std::function<bool()> ready, std::function<void()> act = {})
    {
        m_steps.push_back(Step{std::move(name), std::move(ready), std::move(act), {}});
        return *this;
    }

    // As then(), with the limit counted from the last poll at which `busy` held.
    DesktopScript& thenWhileBusy(std::string name, std::function<bool()> ready, std::function<bool()> busy,
                                 std::function<void()> act = {})
    {
        m_steps.push_back(Step{std::move(name), std::move(ready), std::move(act), std::move(busy)});
        return *this;
    }

    // Starts polling (call from inside the running application, e.g. at launch).
    void start()
    {
        m_stepStarted = g_get_monotonic_time();
        m_source = g_timeout_add(20, &DesktopScript::poll, this);
    }
    bool finished() const { return m_steps.empty(); }

private:
    struct Step {
        std::string name;
        std::function<bool()> ready;
        std::function<void()> act;
        std::function<bool()> busy;
    };

    static gboolean poll(gpointer data)
    {
        auto* script = static_cast<DesktopScript*>(data);
        while (!script->m_steps.empty()) {
            Step& step = script->m_steps.front();
            if (step.ready && !step.ready()) {
                if (step.busy && step.busy())
                    script->m_stepStarted = g_get_monotonic_time();
                if (g_get_monotonic_time() - script->m_stepStarted < script->m_limit)
                    return G_SOURCE_CONTINUE;
                ADD_FAILURE() << "timed out waiting for: " << step.name;
                script->m_steps.clear();
                script->m_source = 0;
                ::kill(::getpid(), SIGTERM);
                return G_SOURCE_REMOVE;
            }
            Step done = std::move(step);
            script->m_steps.pop_front();
            script->m_stepStarted = g_get_monotonic_time();
            if (done.act)
                done.act();
        }
        script->m_source = 0;
        return G_SOURCE_REMOVE;
    }

    std::deque<Step> m_steps;
    gint64 m_limit;
    gint64 m_stepStarted = 0;
    guint m_source = 0;
};

}  // namespace hln::test
