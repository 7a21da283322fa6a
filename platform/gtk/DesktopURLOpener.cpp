#include "platform/gtk/DesktopURLOpener.h"

#include <gtk/gtk.h>

#include <string>

#include "platform/foundation/GRef.h"
#include "platform/foundation/Log.h"

namespace plat::gtk {

namespace {

void launched(GObject*, GAsyncResult* result, gpointer data)
{
    auto* url = static_cast<std::string*>(data);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
        log("Application: the desktop cannot open " + *url + ": " + (error ? error->message : "unknown error"));
        g_clear_error(&error);
    }
    delete url;
}

}  // namespace

bool DesktopURLOpener::open(const Url& url)
{
    GRef<GAppLaunchContext> context;
    if (GdkDisplay* display = gdk_display_get_default())
        context = adoptGRef(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
    auto* text = new std::string(url.absoluteString());
    g_app_info_launch_default_for_uri_async(text->c_str(), context.get(), nullptr, launched, text);
    return true;
}

}  // namespace plat::gtk
