/*
 * Keeps the process's single list of resets, enrolled by service holders and other global state,
 * and runs them in order for tests. Enrolment appends under the list's mutex and records its
 * position. resetServicesForTesting() copies the list under the lock, sorts the copy by order and
 * runs each reset outside the lock, so a reset that enrols more state does not wait on it.
 */
#include "platform/foundation/Service.h"

#include <algorithm>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"

namespace plat {

namespace {

struct EnrolledReset {
    int order;
    std::size_t enrolment;
    std::string name;
    std::function<void()> reset;
};

struct ResetList {
    std::mutex mutex;
    std::vector<EnrolledReset> resets;
};

ResetList& resetList()
{
    // Leaked on purpose: holders in other files may enrol while the process exits.
    static auto* list = new ResetList;
    return *list;
}

}  // namespace

bool enrolServiceReset(int order, std::string name, std::function<void()> reset)
{
    auto& list = resetList();
    std::lock_guard lock(list.mutex);
    list.resets.push_back({order, list.resets.size(), std::move(name), std::move(reset)});
    return true;
}

void resetServicesForTesting()
{
    std::vector<EnrolledReset> resets;
    {
        auto& list = resetList();
        std::lock_guard lock(list.mutex);
        resets = list.resets;
    }
    // stable_sort keeps equal orders in enrolment order: two resets at 100 run as enrolled, and
    // both run before any at 200.
    std::stable_sort(resets.begin(), resets.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
    for (const auto& entry : resets)
        entry.reset();
}

namespace service_detail {

void checkMainThread(const char* name)
{
    if (!isMainThread())
        fatal(std::string(name) + " was called off the main thread");
}

}  // namespace service_detail

}  // namespace plat
