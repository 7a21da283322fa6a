#pragma once
// Notifications to assistive technology: a screen changed, its layout changed, or a text
// to announce. Posted by screens; kept in the model (posted() lists them in order until
// resetForTesting()). GTK 4.8 has no call to announce a text, so on the desktop they stay
// in the model; labels and hints reach GtkAccessible through the renderer. Main thread.
#include <string>
#include <vector>

namespace plat {

enum class AccessibilityNotification { ScreenChanged, LayoutChanged, Announcement };

struct PostedAccessibilityNotification {
    AccessibilityNotification kind;
    std::string announcement;  // the text of an announcement

    friend bool operator==(const PostedAccessibilityNotification&, const PostedAccessibilityNotification&) = default;
};

class Accessibility {
public:
    static void post(AccessibilityNotification kind, std::string announcement = {});
    static const std::vector<PostedAccessibilityNotification>& posted();
    static void resetForTesting();
};

}  // namespace plat
