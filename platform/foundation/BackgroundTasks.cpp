/*
 * Keeps a mutex-guarded list of outstanding background tasks, each with an id from a counter
 * starting at 1, its name and its expiry handler. begin appends an entry, end removes one by id,
 * and expireAll walks a snapshot of the ids, calling each handler outside the lock before ending
 * the task. The shared instance is enrolled for service reset, which drops every entry.
 */
#include "platform/foundation/BackgroundTasks.h"

#include <algorithm>

#include "platform/foundation/Service.h"

namespace plat {

namespace {
// The reset empties the shared list; entries are not expired.
[[maybe_unused]] const bool g_resetEnrolled =
    enrolServiceReset(service_order::kFoundation + 20, "BackgroundTasks", [] { BackgroundTasks::shared().reset(); });
}

BackgroundTasks& BackgroundTasks::shared()
{
    static auto* tasks = new BackgroundTasks;
    return *tasks;
}

BackgroundTaskId BackgroundTasks::begin(std::string name, std::function<void()> expiryHandler)
{
    std::lock_guard lock(m_mutex);
    BackgroundTaskId id = m_next++;
    m_tasks.push_back(Entry{id, std::move(name), std::move(expiryHandler)});
    return id;
}

void BackgroundTasks::end(BackgroundTaskId id)
{
    // Declared before the lock so the moved-out handler is destroyed after the mutex is released,
    // letting its captures' destructors call back into this class.
    std::function<void()> dropped;
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_tasks.begin(), m_tasks.end(), [&](const Entry& e) { return e.id == id; });
    if (it != m_tasks.end()) {
        dropped = std::move(it->expiry);
        m_tasks.erase(it);
    }
}

std::vector<BackgroundTaskId> BackgroundTasks::outstanding() const
{
    std::lock_guard lock(m_mutex);
    std::vector<BackgroundTaskId> ids;
    for (const auto& entry : m_tasks)
        ids.push_back(entry.id);
    return ids;
}

std::string BackgroundTasks::nameOf(BackgroundTaskId id) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& entry : m_tasks) {
        if (entry.id == id)
            return entry.name;
    }
    return {};
}

void BackgroundTasks::expireAll()
{
    // A snapshot of the ids, so handlers may begin or end tasks; a task already ended by an
    // earlier handler is skipped, and one begun meanwhile is not expired.
    for (BackgroundTaskId id : outstanding()) {
        std::function<void()> expiry;
        {
            std::lock_guard lock(m_mutex);
            auto it = std::find_if(m_tasks.begin(), m_tasks.end(), [&](const Entry& e) { return e.id == id; });
            if (it == m_tasks.end())
                continue;
            // Copied and run outside the lock, because the handler usually calls end, which takes
            // the mutex and erases this entry.
            expiry = it->expiry;
        }
        if (expiry)
            expiry();
        // Ends the task if its handler did not; an id already gone is ignored.
        end(id);
    }
}

void BackgroundTasks::reset()
{
    // Swapped out so the handlers are destroyed after the lock is released.
    std::vector<Entry> dropped;
    std::lock_guard lock(m_mutex);
    dropped.swap(m_tasks);
}

}  // namespace plat
