#include "platform/ui/Accessibility.h"

#include <utility>

#include "platform/foundation/MainQueue.h"

namespace plat {

namespace {

std::vector<PostedAccessibilityNotification>& record()
{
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

void Accessibility::resetForTesting()
{
    record().clear();
}

}  // namespace plat
