/*
 * Keeps every posted accessibility notification in a process-wide vector, in posting order, which
 * posted() exposes. post() must run on the main thread. The vector is cleared by resetForTesting()
 * and by the enrolled service reset.
 */
#include "platform/ui/Accessibility.h"

#include <utility>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Service.h"

namespace plat {

namespace {

std::vector<PostedAccessibilityNotification>& record()
{
    // A function-local static is built on first use.
    static std::vector<PostedAccessibilityNotification> posted;
    return posted;
}

}  // namespace

void Accessibility::post(AccessibilityNotification kind, std::string announcement)
{
    assertMainThread("Accessibility::post");
    record().push_back({kind, std::move(announcement)});
}

const std::vector<PostedAccessibilityNotification>& Accessibility::posted()
{
    return record();
}

namespace {
[[maybe_unused]] const bool g_resetEnrolled =
    enrolServiceReset(service_order::kUi + 95, "Accessibility", [] { record().clear(); });
}

void Accessibility::resetForTesting() { record().clear(); }

}  // namespace plat
