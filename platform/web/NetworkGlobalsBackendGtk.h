#pragma once
// NetworkGlobals on the WebKit network session every web view shares. Attached by
// WebViewFactoryGtk once it has built that session (the settings made before then are
// handed over at once):
// - the cookie accept policy goes to the session's cookie manager (only from the main
//   document's domain = WebKit's "no third party");
// - the URL cache: WebKit sizes its caches itself from a cache model, so capacities of
//   zero select the model that keeps no cache and anything else the browser model; the
//   disk folder is the session's cache folder, fixed when it was built;
// - removing all cached responses clears the session's memory and disk caches
//   (asynchronously; a failure is logged).
// Main thread only.
#include "platform/foundation/GRef.h"
#include "platform/net/NetworkGlobals.h"

typedef struct _WebKitNetworkSession WebKitNetworkSession;

namespace plat {

class NetworkGlobalsBackendGtk final : public NetworkGlobals::Backend {
public:
    // Keeps a reference to the session.
    explicit NetworkGlobalsBackendGtk(WebKitNetworkSession* session);
    ~NetworkGlobalsBackendGtk() override;
    NetworkGlobalsBackendGtk(const NetworkGlobalsBackendGtk&) = delete;
    NetworkGlobalsBackendGtk& operator=(const NetworkGlobalsBackendGtk&) = delete;

    void applyCookieAcceptPolicy(CookieAcceptPolicy policy) override;
    void applyUrlCache(const UrlCacheSettings& settings) override;
    void removeAllCachedResponses() override;

private:
    GRef<WebKitNetworkSession> m_session;
};

}  // namespace plat
