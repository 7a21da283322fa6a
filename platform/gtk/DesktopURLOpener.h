#pragma once
// Hands a URL to the desktop's default handler for its scheme (GIO's default
// application for the URI; no shell is involved). The launch runs asynchronously: the
// answer is true once the launch has been asked for, and a launch that fails later is
// logged with the URL and the reason. canOpenWithDesktop() asks whether such a handler
// exists: GIO's default application for "x-scheme-handler/<scheme>", which it finds in
// the desktop's mimeapps.list files and the MimeType lines of installed applications
// (their mimeinfo.cache index). Main thread only.
#include "platform/foundation/Url.h"

namespace plat::gtk {

bool openWithDesktop(const Url& url);
bool canOpenWithDesktop(const Url& url);

}  // namespace plat::gtk
