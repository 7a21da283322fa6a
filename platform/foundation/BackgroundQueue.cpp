/*
 * Runs background tasks in two ways behind one process-wide slot. ElasticBackgroundQueue keeps a
 * State (mutex, task deque, thread and idle counts). submit fills it and detached workers drain
 * it. A new worker starts whenever queued tasks outnumber idle workers, up to the cap, and a
 * worker that waits ten seconds with nothing to do retires while more than the warm count exist.
 * ManualBackgroundQueue only stores tasks until runNext takes the oldest and runs it on a fresh
 * thread. backgroundQueue and setBackgroundQueue guard the slot with one mutex and keep each
 * replaced queue alive.
 */
#include "platform/foundation/BackgroundQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"

namespace plat {

namespace {
// Exceptions are handed to fatal rather than left to escape a detached worker, where
// std::terminate would end the process with no message.
void runGuarded(const std::function<void()>& task)
{
    try {
        task();
    } catch (const std::exception& e) {
        fatal(std::string("Uncaught exception in a background task: ") + e.what());
    } catch (...) {
        fatal("Uncaught exception in a background task");
    }
}
}  // namespace

// --- ElasticBackgroundQueue ---------------------------------------------------------

struct ElasticBackgroundQueue::State {
    std::mutex mutex;
    std::condition_variable available;
    std::deque<std::function<void()>> tasks;
    std::size_t threads = 0;
    // The number of workers blocked in wait_for; submit compares it with the queue length to
    // decide whether to start a thread.
    std::size_t idle = 0;
    std::size_t warm = 4;
    std::size_t max = 64;
    bool stopping = false;
};

namespace {
constexpr auto kIdleRetirement = std::chrono::seconds(10);

void workerLoop(std::shared_ptr<ElasticBackgroundQueue::State> state);
}  // namespace

ElasticBackgroundQueue::ElasticBackgroundQueue(std::size_t warmThreads, std::size_t maxThreads)
    : m_state(std::make_shared<State>())
{
    m_state->warm = warmThreads;
    // A cap of zero becomes one, so the first submit can still start a worker.
    m_state->max = std::max<std::size_t>(maxThreads, 1);
}

ElasticBackgroundQueue::~ElasticBackgroundQueue()
{
    // Workers are detached and hold the state; they finish what is queued and retire.
    std::lock_guard lock(m_state->mutex);
    // Workers waiting on available wake, and each one that finds the deque empty leaves at once
    // instead of waiting out the timeout.
    m_state->stopping = true;
    m_state->available.notify_all();
}

void ElasticBackgroundQueue::submit(std::function<void()> task)
{
    std::lock_guard lock(m_state->mutex);
    m_state->tasks.push_back(std::move(task));
    // A task may block until another one runs: never leave a task waiting for a busy pool.
    if (m_state->idle < m_state->tasks.size() && m_state->threads < m_state->max) {
        // Counted under the lock before the thread runs, so a concurrent submit already sees it
        // against the cap.
        ++m_state->threads;
        std::thread(workerLoop, m_state).detach();
    } else {
        m_state->available.notify_one();
    }
}

namespace {
void workerLoop(std::shared_ptr<ElasticBackgroundQueue::State> state)
{
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (state->tasks.empty()) {
            ++state->idle;
            // woke is false only when the ten seconds passed with no task and no stop request.
            bool woke = state->available.wait_for(lock, kIdleRetirement,
                                                  [&] { return !state->tasks.empty() || state->stopping; });
            --state->idle;
            // Example with warm 4 and threads 6: two timed-out workers retire, and the remaining
            // four keep waiting because 4 > 4 fails.
            if (state->tasks.empty() && (state->stopping || (!woke && state->threads > state->warm))) {
                --state->threads;
                return;
            }
            // A timed-out worker within the warm count waits again.
            if (state->tasks.empty())
                continue;
        }
        auto task = std::move(state->tasks.front());
        state->tasks.pop_front();
        // The lock is released while the task runs, so submit and the other workers are not held
        // up by a long or blocking task.
        lock.unlock();
        runGuarded(task);
        // The captures are destroyed here, before the lock is retaken, so their destructors may
        // call submit without deadlocking on the mutex.
        task = nullptr;
        lock.lock();
    }
}
}  // namespace

// --- ManualBackgroundQueue ----------------------------------------------------------

void ManualBackgroundQueue::submit(std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
}

std::size_t ManualBackgroundQueue::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_tasks.size();
}

bool ManualBackgroundQueue::runNext()
{
    std::function<void()> task;
    {
        std::lock_guard lock(m_mutex);
        if (m_tasks.empty())
            return false;
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
    }
    // Atomic because the worker sets it while the calling thread's predicate reads it.
    std::atomic<bool> finished{false};
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            task();
            task = nullptr;
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
        // Lets the calling thread's wait notice that finished is now set.
        MainQueue::shared().notifyWaiters();
    });
    MainQueue::shared().serveSyncRequestsUntil([&] { return finished.load(); });
    worker.join();
    // Unlike the elastic queue, a task's exception reaches the caller of runNext once the worker
    // is joined.
    if (error)
        std::rethrow_exception(error);
    return true;
}

std::size_t ManualBackgroundQueue::runAll()
{
    std::size_t ran = 0;
    while (runNext())
        ++ran;
    return ran;
}

// --- process-wide queue -------------------------------------------------------------

namespace {
std::mutex g_queueMutex;
std::shared_ptr<BackgroundQueue>& queueSlot()
{
    static auto* slot = new std::shared_ptr<BackgroundQueue>(std::make_shared<ElasticBackgroundQueue>());
    return *slot;
}
}  // namespace

BackgroundQueue& backgroundQueue()
{
    std::lock_guard lock(g_queueMutex);
    // The reference is used after the lock is released; it stays valid because setBackgroundQueue
    // keeps replaced queues.
    return *queueSlot();
}

void setBackgroundQueue(std::shared_ptr<BackgroundQueue> queue)
{
    // Replaced queues stay alive: a caller may still hold the reference it was handed.
    static auto* retired = new std::vector<std::shared_ptr<BackgroundQueue>>;
    std::lock_guard lock(g_queueMutex);
    retired->push_back(queueSlot());
    // A null queue restores a fresh ElasticBackgroundQueue with the default sizes.
    queueSlot() = queue ? std::move(queue) : std::make_shared<ElasticBackgroundQueue>();
}

}  // namespace plat
