/*
 * Answers CookieStore::Backend through the cookie manager of a WebKit network session. Each call
 * puts its completion on the heap in a Pending and passes it as the async callback's user data.
 * The callback takes it back into a unique_ptr, so it is freed when the callback returns. Cookies
 * arrive as SoupCookie and are converted to HttpCookie. An error is logged, and the completion
 * still runs.
 */
#include "platform/web/CookieStoreGtk.h"

#include <webkit/webkit.h>

#include "platform/foundation/GUniquePtr.h"
#include "platform/foundation/Log.h"

namespace plat {

namespace {

HttpCookie cookieFromSoup(SoupCookie* cookie)
{
    // A cookie without a path gets "/", the same as HttpCookie's default.
    const char* path = soup_cookie_get_path(cookie);
    // A cookie without an expiry date is marked sessionOnly.
    return HttpCookie{soup_cookie_get_name(cookie), soup_cookie_get_value(cookie), soup_cookie_get_domain(cookie),
                      path ? path : "/", soup_cookie_get_expires(cookie) == nullptr, soup_cookie_get_http_only(cookie) != 0,
                      soup_cookie_get_secure(cookie) != 0};
}

template <typename Completion>
struct Pending {
    Completion completion;
};

}  // namespace

CookieStoreGtk::CookieStoreGtk(WebKitNetworkSession* session)
    : m_session(adoptGRef(WEBKIT_NETWORK_SESSION(g_object_ref(session))))
{
}

CookieStoreGtk::~CookieStoreGtk() = default;

void CookieStoreGtk::getAllCookies(CookieStore::CookiesCompletion completion)
{
    webkit_cookie_manager_get_all_cookies(
        webkit_network_session_get_cookie_manager(m_session.get()), nullptr,
        [](GObject* manager, GAsyncResult* result, gpointer data) {
            // Ownership is taken back first, so the Pending is freed on every path, the error path
            // included.
            std::unique_ptr<Pending<CookieStore::CookiesCompletion>> pending(
                static_cast<Pending<CookieStore::CookiesCompletion>*>(data));
            GUniqueOutPtr<GError> error;
            GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(manager), result,
                                                                        error.outPtr());
            // After an error the completion still runs, with whatever the list held; a null list
            // gives an empty vector.
            if (error)
                log(std::string("CookieStore: the cookies could not be listed: ") + error->message);
            std::vector<HttpCookie> cookies;
            for (GList* item = list; item; item = item->next)
                cookies.push_back(cookieFromSoup(static_cast<SoupCookie*>(item->data)));
            // The list and each SoupCookie are freed here; the HttpCookie values hold their own
            // std::string copies.
            g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            if (pending->completion)
                pending->completion(std::move(cookies));
        },
        new Pending<CookieStore::CookiesCompletion>{std::move(completion)});
}

void CookieStoreGtk::deleteCookie(const HttpCookie& cookie, std::function<void()> completion)
{
    SoupCookie* soupCookie = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.c_str(),
                                             cookie.path.c_str(), -1);
    webkit_cookie_manager_delete_cookie(
        webkit_network_session_get_cookie_manager(m_session.get()), soupCookie, nullptr,
        [](GObject* manager, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending<std::function<void()>>> pending(static_cast<Pending<std::function<void()>>*>(data));
            GUniqueOutPtr<GError> error;
            // On failure the log line carries the GError's message, or nothing when there is none;
            // the completion runs either way.
            if (!webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(manager), result, error.outPtr()))
                log(std::string("CookieStore: a cookie could not be deleted: ") + (error ? error->message : ""));
            if (pending->completion)
                pending->completion();
        },
        new Pending<std::function<void()>>{std::move(completion)});
    soup_cookie_free(soupCookie);
}

}  // namespace plat
