/*
 * Lists and deletes cookies, either from an in-memory list that treats cookies with the same name,
 * domain and path as one, or through an attached backend. getAllCookies and deleteCookie go to the
 * backend when one is set. Otherwise they work on m_cookies and post the completion to the main
 * queue, so the answer always comes on a later pass. setCookie and reset only touch the model.
 */
#include "platform/web/CookieStore.h"

#include <algorithm>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Service.h"

namespace plat {

namespace {

bool sameCookie(const HttpCookie& a, const HttpCookie& b)
{
    // Value and flags are ignored, so two cookies that differ only in value count as the same
    // cookie.
    return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

}  // namespace

[[maybe_unused]] const bool g_resetEnrolled =
    enrolServiceReset(service_order::kWeb + 30, "CookieStore", [] { CookieStore::shared().reset(); });

CookieStore& CookieStore::shared()
{
    static CookieStore store;
    return store;
}

void CookieStore::getAllCookies(CookiesCompletion completion)
{
    assertMainThread("CookieStore::getAllCookies");
    if (m_backend) {
        m_backend->getAllCookies(std::move(completion));
        return;
    }
    // The list is copied now, so a setCookie made before the pass does not show in this answer.
    mainQueue().post([cookies = m_cookies, completion = std::move(completion)] {
        if (completion)
            completion(cookies);
    });
}

void CookieStore::deleteCookie(const HttpCookie& cookie, std::function<void()> completion)
{
    assertMainThread("CookieStore::deleteCookie");
    if (m_backend) {
        m_backend->deleteCookie(cookie, std::move(completion));
        return;
    }
    // The model drops the cookie at once; only the completion waits for the next pass.
    std::erase_if(m_cookies, [&](const HttpCookie& kept) { return sameCookie(kept, cookie); });
    mainQueue().post([completion = std::move(completion)] {
        if (completion)
            completion();
    });
}

void CookieStore::setCookie(HttpCookie cookie)
{
    // Erase, then append: a replaced cookie moves to the end of the list.
    std::erase_if(m_cookies, [&](const HttpCookie& kept) { return sameCookie(kept, cookie); });
    m_cookies.push_back(std::move(cookie));
}

void CookieStore::reset()
{
    m_cookies.clear();
    m_backend.reset();
}

}  // namespace plat
