#pragma once
// Background tasks: work that asks the application to stay alive a little longer
// (a backup on resign, a transfer). begin() returns an id and takes an expiry
// handler that runs on the main thread when the time granted runs out; end() ends
// the task. The real application waits for outstanding tasks at termination (bounded)
// and then expires the rest; tests list them and fire their expiry. Thread-safe.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

using BackgroundTaskId = std::uint64_t;
inline constexpr BackgroundTaskId kInvalidBackgroundTask = 0;

class BackgroundTasks {
public:
    static BackgroundTasks& shared();

    BackgroundTaskId begin(std::string name, std::function<void()> expiryHandler);
    void end(BackgroundTaskId id);
    std::vector<BackgroundTaskId> outstanding() const;
    std::string nameOf(BackgroundTaskId id) const;
    // Runs the expiry handlers of every outstanding task (main thread). The handlers are
    // expected to end their tasks; tasks still outstanding afterwards are ended.
    void expireAll();
    void reset();

private:
    struct Entry {
        BackgroundTaskId id;
        std::string name;
        std::function<void()> expiry;
    };
    mutable std::mutex m_mutex;
    std::vector<Entry> m_tasks;
    BackgroundTaskId m_next = 1;
};

}  // namespace plat
