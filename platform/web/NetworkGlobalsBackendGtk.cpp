/*
 * Applies network settings to the shared WebKit network session it holds a reference to. A cookie
 * policy goes to the session's cookie manager. Cache sizes only choose a cache model, set on the
 * default web context rather than on the session. Clearing cached responses runs asynchronously
 * through the session's website data manager.
 */
#include "platform/web/NetworkGlobalsBackendGtk.h"

#include <webkit/webkit.h>

#include "platform/foundation/GUniquePtr.h"
#include "platform/foundation/Log.h"

namespace plat {

// g_object_ref takes a reference of our own and adoptGRef takes it over without adding another, so
// the session outlives the caller's pointer.
NetworkGlobalsBackendGtk::NetworkGlobalsBackendGtk(WebKitNetworkSession* session)
    : m_session(adoptGRef(WEBKIT_NETWORK_SESSION(g_object_ref(session))))
{
}

NetworkGlobalsBackendGtk::~NetworkGlobalsBackendGtk() = default;

void NetworkGlobalsBackendGtk::applyCookieAcceptPolicy(CookieAcceptPolicy policy)
{
    // Starting from accept-always keeps the value set even for a policy outside the three cases.
    WebKitCookieAcceptPolicy accept = WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS;
    switch (policy) {
    case CookieAcceptPolicy::Always:
        accept = WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS;
        break;
    case CookieAcceptPolicy::Never:
        accept = WEBKIT_COOKIE_POLICY_ACCEPT_NEVER;
        break;
    case CookieAcceptPolicy::OnlyFromMainDocumentDomain:
        accept = WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY;
        break;
    }
    webkit_cookie_manager_set_accept_policy(webkit_network_session_get_cookie_manager(m_session.get()), accept);
}

void NetworkGlobalsBackendGtk::applyUrlCache(const UrlCacheSettings& settings)
{
    // Only both capacities zero count as no cache: memory 0 and disk 0 gives the document-viewer
    // model, while memory 0 and any nonzero disk gives the web-browser model.
    const bool noCache = settings.memoryCapacity == 0 && settings.diskCapacity == 0;
    webkit_web_context_set_cache_model(webkit_web_context_get_default(),
                                       noCache ? WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER : WEBKIT_CACHE_MODEL_WEB_BROWSER);
}

void NetworkGlobalsBackendGtk::removeAllCachedResponses()
{
    // With no captures, the lambda converts to the plain callback pointer GLib expects.
    auto cleared = [](GObject* manager, GAsyncResult* result, gpointer) {
        GUniqueOutPtr<GError> error;
        if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, error.outPtr()))
            log("NetworkGlobals: " + errorFromGError(error.get(), "the cached responses could not be removed").reason());
    };
    const auto types = static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_DISK_CACHE);
    // A timespan of 0 clears the data whatever its age, and there is no cancellable.
    webkit_website_data_manager_clear(webkit_network_session_get_website_data_manager(m_session.get()), types, 0, nullptr,
                                      cleared, nullptr);
}

}  // namespace plat
