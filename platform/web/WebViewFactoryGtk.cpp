#include "platform/web/WebViewFactoryGtk.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/net/NetworkGlobals.h"
#include "platform/web/DefaultUserAgentGtk.h"
#include "platform/web/NetworkGlobalsBackendGtk.h"
#include "platform/web/WebSession.h"
#include "platform/web/WebViewGtk.h"

namespace plat {

bool WebViewFactoryGtk::install()
{
    if (!gtk_is_initialized() && !gtk_init_check()) {
        log("WebView: GTK cannot start (no display?); web views are not available");
        return false;
    }
    WebViewFactory::setShared(std::make_shared<WebViewFactoryGtk>());
    DefaultUserAgent::setCurrent(std::make_shared<DefaultUserAgentGtk>());
    Device::current().setWebKitVersion(versionText());
    return true;
}

std::shared_ptr<WebView> WebViewFactoryGtk::createWebView(const WebViewConfiguration& configuration)
{
    WebKitNetworkSession* session = networkSession();
    // The settings follow the session; attached again if NetworkGlobals was reset.
    static auto backend = std::make_shared<NetworkGlobalsBackendGtk>(session);
    if (NetworkGlobals::shared().backend() != backend)
        NetworkGlobals::shared().setBackend(backend);
    return WebViewGtk::create(configuration, session);
}

WebKitNetworkSession* WebViewFactoryGtk::networkSession()
{
    // Built once and kept for the life of the process.
    WebSession::shared().markInUse();
    static WebKitNetworkSession* session = [] {
        std::string data = WebSession::shared().dataDirectory();
        std::string cache = WebSession::shared().cacheDirectory();
        if (data.empty() && cache.empty())
            return WEBKIT_NETWORK_SESSION(g_object_ref(webkit_network_session_get_default()));
        return webkit_network_session_new(data.empty() ? nullptr : data.c_str(), cache.empty() ? nullptr : cache.c_str());
    }();
    return session;
}

std::string WebViewFactoryGtk::versionText()
{
    return formatC("%u.%u.%u", webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version());
}

}  // namespace plat
