#pragma once
// The main thread's run loop. Everything that touches views, the web view or plugin
// state runs here.
//
// Semantics (both the headless model and the GLib driver share this core):
// - post() never runs the task inline, even on the main thread; tasks run in FIFO
//   order across all posters.
// - Tasks run in passes. A pass first moves the timers due at its start into the FIFO
//   (by due time, then creation order), then runs exactly the tasks that were queued
//   when it began; a task posted during a pass waits for the next pass.
// - postAfter(0, task) is post(task).
// - runSync() from another thread blocks until the main thread ran the task; on the
//   main thread it runs inline. Waiting sync requests are served at the start of
//   every pass and while a ManualBackgroundQueue worker runs.
// - A task that throws is logged and is fatal: nothing unwinds through the loop.
//
// Tests drive the queue with runOnePass(), runUntilIdle() and advance(); the GTK
// backend attaches it to the default GLib main context with attachToGLib().
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/foundation/Clock.h"

namespace plat {

using Task = std::function<void()>;
using TimerId = std::uint64_t;

class MainQueue {
public:
    // The process's main queue. Created on first use, bound to the thread that first
    // asks for it; reset() rebinds it to the calling thread and drops everything queued.
    static MainQueue& shared();

    void post(Task task);
    // One-shot timer; returns an id that cancel() accepts. Delay <= 0 is post().
    TimerId postAfter(Duration delay, Task task);
    // Repeating timer, first due after one interval.
    TimerId scheduleRepeating(Duration interval, Task task);
    void cancel(TimerId id);

    // Blocks a background caller until the main thread ran `task`; inline on main.
    void runSync(Task task);

    bool isMainThread() const;

    // --- driving ---
    // Runs one pass; returns the number of tasks run (timers included).
    std::size_t runOnePass();
    // Runs passes until nothing is queued and no timer is due now. A runaway (more than
    // maxPasses passes) is fatal.
    std::size_t runUntilIdle(std::size_t maxPasses = 100000);
    // Advances the FakeClock by dt in steps, running every pass due on the way; runs
    // until idle at the end. Fatal when the current clock is not a FakeClock.
    void advance(Duration dt);
    // Number of tasks in the FIFO (not counting timers that are not due yet).
    std::size_t pending() const;
    // Whether a task is queued, a runSync request waits or a timer is due now; the first
    // `besidesQueued` queued tasks do not count (a caller that knows one of them is its own).
    bool hasDueWork(std::size_t besidesQueued = 0) const;
    // Time until the earliest timer is due (zero when overdue), or -1 when there is none.
    Duration timeUntilNextTimer() const;
    std::size_t timerCount() const;
    // Serves waiting runSync requests; returns how many ran. Main thread only.
    std::size_t serveSyncRequests();

    // Serves runSync requests until done() answers true. Main thread only; used while the
    // main thread waits for a worker (ManualBackgroundQueue). Call notifyWaiters() after
    // changing what done() reads.
    void serveSyncRequestsUntil(const std::function<bool()>& done);
    void notifyWaiters();

    // Drops every task and timer and binds the queue to the calling thread.
    void reset();

    // Called (from any thread) whenever new work is queued; the GLib driver uses it to
    // wake the main context. Set once from the main thread.
    void setWakeupHandler(std::function<void()> handler);

    // Real backend: drive the queue from one GSource on the default GLib main context.
    void attachToGLib();

private:
    MainQueue();
    struct Entry {
        Task task;
        std::shared_ptr<bool> live;  // timers only; false once cancelled (guarded by m_mutex)
    };
    struct Timer {
        TimePoint due;
        std::uint64_t order;
        Duration interval;  // zero for one-shot timers
        std::shared_ptr<Task> task;
        std::shared_ptr<bool> live;
    };
    struct SyncRequest;
    void runTask(Task& task);
    void wake();
    bool hasDueWorkLocked(TimePoint now, std::size_t besidesQueued = 0) const;

    mutable std::mutex m_mutex;
    std::condition_variable m_syncArrived;
    std::deque<Entry> m_fifo;
    std::map<TimerId, Timer> m_timers;
    std::deque<std::shared_ptr<SyncRequest>> m_syncRequests;
    std::uint64_t m_nextTimerId = 1;
    std::uint64_t m_timerOrder = 0;
    // Written under m_mutex (reset, attachToGLib); read without it, so the main-thread
    // check is one compare.
    std::atomic<std::thread::id> m_mainThread;
    std::function<void()> m_wakeup;
    bool m_attachedToGLib = false;
};

// Shorthands for the shared queue.
inline MainQueue& mainQueue() { return MainQueue::shared(); }
inline bool isMainThread() { return MainQueue::shared().isMainThread(); }

// The thread contract, checked in every build: fatal, naming `where`, when called off the
// main thread. Library callbacks that arrive on threads of their own post to mainQueue()
// (or touch only state under a lock of their own) before they reach anything that calls it.
void assertMainThread(const char* where);

}  // namespace plat
