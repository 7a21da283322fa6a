#pragma once
// CookieStore on the WebKit network session every web view shares: its cookie manager
// lists every cookie of the jar and deletes one. A cookie with no expiry is session-only.
// Attached by WebViewFactoryGtk when it builds the session. Main thread only.
#include "platform/foundation/GRef.h"
#include "platform/web/CookieStore.h"

typedef struct _WebKitNetworkSession WebKitNetworkSession;

namespace plat {

class CookieStoreGtk final : public CookieStore::Backend {
public:
    // Keeps a reference to the session.
    explicit CookieStoreGtk(WebKitNetworkSession* session);
    ~CookieStoreGtk() override;
    CookieStoreGtk(const CookieStoreGtk&) = delete;
    CookieStoreGtk& operator=(const CookieStoreGtk&) = delete;

    void getAllCookies(CookieStore::CookiesCompletion completion) override;
    void deleteCookie(const HttpCookie& cookie, std::function<void()> completion) override;

private:
    GRef<WebKitNetworkSession> m_session;
};

}  // namespace plat
