/*
 * Implements the main-thread run loop. Any thread adds work under m_mutex: plain tasks go to the
 * FIFO, timers to an id-keyed map, and runSync requests to their own deque; wake() then notifies
 * m_syncArrived and calls the installed wakeup handler. On the main thread, runOnePass serves sync
 * requests first, moves due timers into the FIFO, then runs only the entries counted at that
 * moment. Tests repeat passes with runUntilIdle and advance, which steps a FakeClock from timer to
 * timer. The GLib source at the end drives the same hasDueWork, timeUntilNextTimer and runOnePass
 * calls from the default main context.
 */
#include "platform/foundation/MainQueue.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include <glib.h>

#include "platform/foundation/GRef.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Service.h"

namespace plat {

// Shared by the blocked caller and the main thread: finished and error are written under m_mutex,
// and the caller waits on done with m_mutex held, so it sees both together once the predicate
// holds.
struct MainQueue::SyncRequest {
    Task task;
    bool finished = false;
    std::exception_ptr error;
    std::condition_variable done;
};

namespace {
// The flag only exists so that enrolServiceReset runs during static initialisation; the enrolled
// callback empties the shared queue and rebinds it to the thread that runs the reset.
[[maybe_unused]] const bool g_resetEnrolled =
    enrolServiceReset(service_order::kFoundation + 10, "MainQueue", [] { MainQueue::shared().reset(); });
}

MainQueue& MainQueue::shared()
{
    // Leaked on purpose: background threads may still post while the process exits.
    static MainQueue* queue = new MainQueue;
    return *queue;
}

// The main thread is whichever thread first calls shared(), until reset() or attachToGLib()
// rebinds it.
MainQueue::MainQueue()
    : m_mainThread(std::this_thread::get_id())
{
}

void MainQueue::post(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        // A null live flag marks a plain post, which runOnePass never skips.
        m_fifo.push_back(Entry{std::move(task), nullptr});
    }
    wake();
}

TimerId MainQueue::postAfter(Duration delay, Task task)
{
    // A zero or negative delay becomes a plain post and returns 0. Timer ids start at 1, so
    // cancel(0) finds nothing.
    if (delay.count() <= 0) {
        post(std::move(task));
        return 0;
    }
    TimerId id;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextTimerId++;
        // Due time comes from clock(), so under a FakeClock only advance() can make it due; for
        // example, now 10 s with delay 0.25 s gives due 10.25 s. The order counter breaks ties
        // between equal due times.
        auto due = clock().now() + std::chrono::duration_cast<TimePoint::duration>(delay);
        // Task and live flag are shared so that a FIFO entry made from this timer keeps the task
        // alive after a one-shot timer is erased, and still sees a later cancel.
        m_timers.emplace(id, Timer{due, m_timerOrder++, Duration(0), std::make_shared<Task>(std::move(task)),
                                   std::make_shared<bool>(true)});
    }
    wake();
    return id;
}

TimerId MainQueue::scheduleRepeating(Duration interval, Task task)
{
    // An interval of zero is what marks a one-shot timer in runOnePass, so a repeating timer needs
    // a positive one.
    if (interval.count() <= 0)
        fatal("MainQueue::scheduleRepeating needs a positive interval");
    TimerId id;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextTimerId++;
        auto due = clock().now() + std::chrono::duration_cast<TimePoint::duration>(interval);
        m_timers.emplace(id, Timer{due, m_timerOrder++, interval, std::make_shared<Task>(std::move(task)),
                                   std::make_shared<bool>(true)});
    }
    wake();
    return id;
}

void MainQueue::cancel(TimerId id)
{
    std::lock_guard lock(m_mutex);
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    *it->second.live = false;
    m_timers.erase(it);
}

void MainQueue::runSync(Task task)
{
    // Only the main thread serves requests, so queuing here and waiting would never finish.
    if (isMainThread()) {
        task();
        return;
    }
    auto request = std::make_shared<SyncRequest>();
    request->task = std::move(task);
    {
        std::unique_lock lock(m_mutex);
        m_syncRequests.push_back(request);
        // Wakes serveSyncRequestsUntil at once instead of after its 20 ms poll.
        m_syncArrived.notify_all();
    }
    wake();
    std::unique_lock lock(m_mutex);
    // The predicate is read under the same lock that serveSyncRequests uses to set finished, so a
    // notify sent before this wait starts is not lost.
    request->done.wait(lock, [&] { return request->finished; });
    // Exceptions thrown by the task are carried back and rethrown on the calling thread; posted
    // tasks go through runTask instead.
    if (request->error)
        std::rethrow_exception(request->error);
}

bool MainQueue::isMainThread() const
{
    return std::this_thread::get_id() == m_mainThread.load(std::memory_order_relaxed);
}

void assertMainThread(const char* where)
{
    if (!isMainThread())
        fatal(std::string(where) + " was called off the main thread");
}

// Takes one request at a time and runs it without the lock, so the task may post or queue more.
// Requests that arrive meanwhile are served in the same call.
std::size_t MainQueue::serveSyncRequests()
{
    std::size_t served = 0;
    for (;;) {
        std::shared_ptr<SyncRequest> request;
        {
            std::lock_guard lock(m_mutex);
            if (m_syncRequests.empty())
                return served;
            request = std::move(m_syncRequests.front());
            m_syncRequests.pop_front();
        }
        std::exception_ptr error;
        // Catches everything, FatalError included, so the waiting thread gets the exception and
        // the main thread goes on.
        try {
            request->task();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(m_mutex);
            request->error = error;
            request->finished = true;
        }
        // Notified after the lock is released. The waiter checks finished under the lock, so it
        // cannot miss the change.
        request->done.notify_all();
        ++served;
    }
}

void MainQueue::serveSyncRequestsUntil(const std::function<bool()>& done)
{
    for (;;) {
        serveSyncRequests();
        if (done())
            return;
        std::unique_lock lock(m_mutex);
        // Returns at once when requests are already waiting. Otherwise it wakes at least every 20
        // ms to call done() again, even without notifyWaiters().
        m_syncArrived.wait_for(lock, std::chrono::milliseconds(20), [&] { return !m_syncRequests.empty(); });
    }
}

void MainQueue::notifyWaiters()
{
    std::lock_guard lock(m_mutex);
    m_syncArrived.notify_all();
}

void MainQueue::runTask(Task& task)
{
    try {
        // FatalError passes through unchanged so a test's throwing fatal handler reaches the test;
        // any other exception turns into fatal() with its message.
        task();
    } catch (const FatalError&) {
        throw;
    } catch (const std::exception& e) {
        fatal(std::string("Uncaught exception in a main-queue task: ") + e.what());
    } catch (...) {
        fatal("Uncaught exception in a main-queue task");
    }
}

std::size_t MainQueue::runOnePass()
{
    if (!isMainThread())
        fatal("MainQueue::runOnePass called off the main thread");
    std::size_t ran = serveSyncRequests();
    std::size_t count;
    {
        std::lock_guard lock(m_mutex);
        auto now = clock().now();
        // Collects pointers into the map, then sorts them. Erasing one map node leaves the
        // pointers to the others valid.
        std::vector<std::pair<TimerId, Timer*>> due;
        for (auto& [id, timer] : m_timers) {
            if (timer.due <= now)
                due.emplace_back(id, &timer);
        }
        // Orders by due time, then creation order. Example: C due 4 s; B due 5 s, order 1; A due 5
        // s, order 3. They run as C, B, A.
        std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
            return a.second->due != b.second->due ? a.second->due < b.second->due : a.second->order < b.second->order;
        });
        for (auto& [id, timer] : due) {
            auto task = timer->task;
            m_fifo.push_back(Entry{[task] { (*task)(); }, timer->live});
            if (timer->interval.count() > 0) {
                auto step = std::chrono::duration_cast<TimePoint::duration>(timer->interval);
                // Example: interval 0.1 s, due 1.0 s, now 1.35 s. Due first becomes 1.1 s, which
                // is still not later than now, so it is set to 1.45 s, and the timer fires once in
                // this pass.
                timer->due += step;
                if (timer->due <= now)
                    timer->due = now + step;  // a late repeating timer fires once, not in a burst
                // A fresh order number puts the rescheduled timer behind timers already waiting
                // with the same due time.
                timer->order = m_timerOrder++;
            } else {
                m_timers.erase(id);
            }
        }
        // This snapshot counts the tasks queued before the pass plus the timers just moved, so
        // tasks posted while the pass runs wait for the next pass.
        count = m_fifo.size();
    }
    for (std::size_t i = 0; i < count; ++i) {
        Entry entry;
        {
            std::lock_guard lock(m_mutex);
            // The FIFO may empty early, for example when a task calls reset().
            if (m_fifo.empty())
                break;
            entry = std::move(m_fifo.front());
            m_fifo.pop_front();
            // A cancelled timer's entry is dropped. It still uses one of the count slots, but it
            // is not added to ran.
            if (entry.live && !*entry.live)
                continue;
        }
        runTask(entry.task);
        ++ran;
    }
    return ran;
}

bool MainQueue::hasDueWorkLocked(TimePoint now, std::size_t besidesQueued) const
{
    // besidesQueued lets a caller ignore its own queued task: with one task queued and
    // besidesQueued 1, the FIFO alone does not count as work.
    if (m_fifo.size() > besidesQueued || !m_syncRequests.empty())
        return true;
    for (const auto& [id, timer] : m_timers) {
        if (timer.due <= now)
            return true;
    }
    return false;
}

bool MainQueue::hasDueWork(std::size_t besidesQueued) const
{
    auto now = clock().now();
    std::lock_guard lock(m_mutex);
    return hasDueWorkLocked(now, besidesQueued);
}

std::size_t MainQueue::runUntilIdle(std::size_t maxPasses)
{
    std::size_t ran = 0;
    std::size_t passes = 0;
    while (hasDueWork()) {
        // A repeating timer moves past now in each pass, so only tasks that keep re-posting can
        // exceed the limit.
        if (++passes > maxPasses)
            fatal("MainQueue::runUntilIdle: still busy after the pass limit (a task keeps re-posting itself?)");
        ran += runOnePass();
    }
    return ran;
}

void MainQueue::advance(Duration dt)
{
    auto fake = std::dynamic_pointer_cast<FakeClock>(currentClock());
    if (!fake)
        fatal("MainQueue::advance needs the FakeClock");
    auto target = fake->now() + std::chrono::duration_cast<TimePoint::duration>(dt);
    // Runs the work that is due at the starting time before the clock moves.
    runUntilIdle();
    for (;;) {
        Duration wait = timeUntilNextTimer();
        // A wait of -1 means no timers are left. Example: now 0, dt 1 s, a repeating 0.3 s timer:
        // the clock steps to 0.3, 0.6 and 0.9 s, running each pass; the next firing at 1.2 s lies
        // past the target, so the loop stops.
        if (wait.count() < 0 || fake->now() + std::chrono::duration_cast<TimePoint::duration>(wait) > target)
            break;
        fake->advance(wait);
        runUntilIdle();
    }
    if (fake->now() < target)
        fake->advance(target - fake->now());
    runUntilIdle();
}

std::size_t MainQueue::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_fifo.size();
}

Duration MainQueue::timeUntilNextTimer() const
{
    auto now = clock().now();
    std::lock_guard lock(m_mutex);
    if (m_timers.empty())
        return Duration(-1);
    // Linear scan of all timers. An overdue timer reports zero, which callers tell apart from -1
    // (no timers).
    TimePoint earliest = TimePoint::max();
    for (const auto& [id, timer] : m_timers)
        earliest = std::min(earliest, timer.due);
    return earliest <= now ? Duration(0) : Duration(earliest - now);
}

std::size_t MainQueue::timerCount() const
{
    std::lock_guard lock(m_mutex);
    return m_timers.size();
}

void MainQueue::reset()
{
    // Only the swap happens under the lock; the dropped tasks are destroyed when these locals go
    // out of scope.
    std::deque<Entry> fifo;
    std::map<TimerId, Timer> timers;
    {
        std::lock_guard lock(m_mutex);
        fifo.swap(m_fifo);
        timers.swap(m_timers);
        m_mainThread = std::this_thread::get_id();
    }
    // Dropped tasks are destroyed outside the lock: their captures may post.
}

void MainQueue::setWakeupHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_wakeup = std::move(handler);
}

void MainQueue::wake()
{
    std::function<void()> wakeup;
    {
        std::lock_guard lock(m_mutex);
        // The handler is copied under the lock and called after it is released, because std::mutex
        // is not recursive and the handler may call back into the queue.
        wakeup = m_wakeup;
        m_syncArrived.notify_all();
    }
    if (wakeup)
        wakeup();
}

// --- GLib driver -------------------------------------------------------------------

namespace {
struct QueueSource {
    // The GSource must be the first member: g_source_new allocates sizeof(QueueSource), and the
    // callbacks cast the GSource pointer back.
    GSource source;
    MainQueue* queue;
};

gboolean sourcePrepare(GSource* source, gint* timeout)
{
    auto* queue = reinterpret_cast<QueueSource*>(source)->queue;
    if (queue->hasDueWork()) {
        *timeout = 0;
        return TRUE;
    }
    Duration wait = queue->timeUntilNextTimer();
    *timeout = wait.count() < 0 ? -1 : static_cast<gint>(std::ceil(wait.count() * 1000.0));
    return FALSE;
}

// Asked again after the poll because time has passed and other threads may have added work.
gboolean sourceCheck(GSource* source) { return reinterpret_cast<QueueSource*>(source)->queue->hasDueWork(); }

gboolean sourceDispatch(GSource* source, GSourceFunc, gpointer)
{
    reinterpret_cast<QueueSource*>(source)->queue->runOnePass();
    // G_SOURCE_CONTINUE keeps the source attached for later iterations.
    return G_SOURCE_CONTINUE;
}

GSourceFuncs g_queueSourceFuncs = {sourcePrepare, sourceCheck, sourceDispatch, nullptr, nullptr, nullptr};
}  // namespace

void MainQueue::attachToGLib()
{
    {
        std::lock_guard lock(m_mutex);
        // Attaching twice would add a second source; the second call returns here without
        // rebinding the thread.
        if (m_attachedToGLib)
            return;
        m_attachedToGLib = true;
        m_mainThread = std::this_thread::get_id();
    }
    // The default context keeps the source from here on.
    GRef<GSource> source = adoptGRef(g_source_new(&g_queueSourceFuncs, sizeof(QueueSource)));
    reinterpret_cast<QueueSource*>(source.get())->queue = this;
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    g_source_set_name(source.get(), "hollin-main-queue");
    g_source_attach(source.get(), nullptr);
    // Work posted from a dispatch on the loop's own thread needs no wakeup: the loop is not
    // waiting, and the next pass's prepare sees the work (two system calls fewer per post).
    setWakeupHandler([] {
        // Wakes the context unless the call comes from a dispatch on the thread that owns the
        // default context.
        if (!g_main_current_source() || !g_main_context_is_owner(nullptr))
            g_main_context_wakeup(nullptr);
    });
}

}  // namespace plat
