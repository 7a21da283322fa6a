#pragma once
// The platform's default-priority global concurrent queue: tasks run on worker
// threads, concurrently, with no ordering between them and no completion.
//
// ElasticBackgroundQueue is the real one: a few warm threads, a new thread whenever
// all are busy (tasks may block on each other), idle threads retire after a while.
// ManualBackgroundQueue is for tests: tasks wait until the test runs them, on a real
// worker thread, while the calling (main) thread keeps serving runSync requests.
//
// Shutdown: the pool is never joined from the main thread; the process-wide queue is
// leaked on purpose so that late tasks never find it gone.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace plat {

class BackgroundQueue {
public:
    virtual ~BackgroundQueue() = default;
    virtual void submit(std::function<void()> task) = 0;
};

class ElasticBackgroundQueue final : public BackgroundQueue {
public:
    explicit ElasticBackgroundQueue(std::size_t warmThreads = 4, std::size_t maxThreads = 64);
    ~ElasticBackgroundQueue() override;
    void submit(std::function<void()> task) override;

    struct State;  // shared with the detached worker threads

private:
    std::shared_ptr<State> m_state;
};

class ManualBackgroundQueue final : public BackgroundQueue {
public:
    void submit(std::function<void()> task) override;
    std::size_t pending() const;
    // Runs the oldest task on a worker thread and waits for it, serving the main
    // queue's runSync requests meanwhile. Returns false when nothing was queued.
    bool runNext();
    // Runs tasks until none are left (tasks submitted meanwhile included).
    std::size_t runAll();

private:
    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
};

// The process-wide background queue (an ElasticBackgroundQueue unless replaced).
BackgroundQueue& backgroundQueue();
void setBackgroundQueue(std::shared_ptr<BackgroundQueue> queue);

}  // namespace plat
