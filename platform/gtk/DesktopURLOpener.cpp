/*
 * Implements the desktop URL hooks with GIO. Opening starts the default handler for the URI
 * asynchronously and heap-copies the URI for the completion callback, which logs any failure and
 * frees the copy. The check only asks whether a default handler exists for the URL's scheme.
 */
#include "platform/gtk/DesktopURLOpener.h"

#include <gio/gio.h>

#include <string>

#include "platform/foundation/GRef.h"
#include "platform/foundation/GUniquePtr.h"
#include "platform/foundation/Log.h"

namespace plat::gtk {

namespace {

void launched(GObject*, GAsyncResult* result, gpointer data)
{
    auto* uri = static_cast<std::string*>(data);
    GUniqueOutPtr<GError> error;
    if (!g_app_info_launch_default_for_uri_finish(result, error.outPtr()))
        log("Application: " + errorFromGError(error.get(), "could not open " + urlForLog(*uri)).reason());
    delete uri;
}

}  // namespace

bool openWithDesktop(const Url& url)
{
    const std::string uri = url.absoluteString();
    // A URL with an empty absolute string is refused without asking GIO.
    if (uri.empty())
        return false;
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, launched, new std::string(uri));
    return true;
}

bool canOpenWithDesktop(const Url& url)
{
    if (url.scheme().empty())
        return false;
    return adoptGRef(g_app_info_get_default_for_uri_scheme(url.scheme().c_str())).get() != nullptr;
}

}  // namespace plat::gtk
