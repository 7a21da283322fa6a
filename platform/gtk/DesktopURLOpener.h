#pragma once
// Hands URLs to the desktop's default handler for their scheme (mail, telephone and
// the like, or the browser) through GIO: no shell, and through the portal when the
// application runs sandboxed. The launch is not waited for: it ends on the main loop,
// and a failure (no handler for the scheme, a handler that cannot start) is logged.
// The desktop application installs open() as the model Application's URL opener.
// Main thread only.
#include "platform/foundation/Url.h"

namespace plat::gtk {

class DesktopURLOpener {
public:
    // True once the launch is under way.
    static bool open(const Url& url);
};

}  // namespace plat::gtk
