#pragma once
// The process's one web session, shared by every web view (the in-app browser's too):
// cookies, caches and web storage. The host names its storage folders (the app
// container's Library/WebKit for data and Library/Caches/WebKit for caches) before the
// first web view exists; the backend builds the session from them when it makes its
// first web view and marks the session in use, after which the folders are fixed.
// Empty folders mean the engine's own default places.
//
// File reads: once a folder is named with addFileReadRoot(), pages of every web view
// read file: URLs only inside the named folders (the page, frames, subresources, XHR and
// fetch alike); everything else of the file system is refused. With no folder named,
// file loads are not limited. A web content process takes the folders named when it
// starts, so engines name theirs before their first load. One process-wide instance;
// thread-safe.
//
// Session cookies the host sets itself (the loopback origin's access secret) are kept
// here in memory, never on disk: the backend puts them in the session's cookie jar
// before its first web view loads anything, and at once when the session exists already.
//
// The app's own URL schemes (hlnfile) are registered here before the first web view; the
// backend installs them on the web context every web view uses. They are the app page's
// alone: the handler is asked only for a view made with
// WebViewConfiguration::servesAppSchemes (the host's own) while its top-level page is an
// app page (a file page, or a page of an app origin), and only for a request that, when it
// carries an "Origin" or "Referer" header, names an app page too. Loads that carry neither
// (images, scripts, style sheets, media) are kept from other frames by the backend: it
// blocks the app schemes in the web process for every frame whose document is not an app
// page, and answers nothing for a view until that guard is in place. Everything else
// gets 404 without the handler being asked.
#include <functional>
#include <map>
#include <string_view>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/web/UrlSchemeHandler.h"

namespace plat {

class WebSession {
public:
    // A host-only, HttpOnly, SameSite=Strict cookie for path "/" that ends with the
    // process.
    struct SessionCookie {
        std::string host;
        std::string name;
        std::string value;
    };
    using CookieSink = std::function<void(const SessionCookie&)>;

    static WebSession& shared();

    // False (and a log line) once the session is in use.
    bool setStorageDirectories(std::string dataDirectory, std::string cacheDirectory);
    std::string dataDirectory() const;
    std::string cacheDirectory() const;

    // `folder` as an absolute path with links resolved; false (and a log line) when it
    // does not exist.
    bool addFileReadRoot(const std::string& folder);
    // In the order named; empty: file loads are not limited.
    std::vector<std::string> fileReadRoots() const;

    bool isInUse() const;
    // Called by the backend when it builds the session.
    void markInUse();

    // Replaces a cookie of the same host and name.
    void addSessionCookie(SessionCookie cookie);
    std::vector<SessionCookie> sessionCookies() const;
    // Set by the backend once its session exists: gets every cookie added from then on.
    // Called on the thread that adds the cookie (the main thread).
    void setCookieSink(CookieSink sink);

    // Registers `scheme` (kept in lower case) here and with the URL loading
    // (UrlLoadingSchemes); false (and a log line) once the session is in use or when the
    // scheme has a handler already.
    bool registerUrlScheme(std::string scheme, UrlSchemeHandler handler);
    std::vector<std::string> urlSchemes() const;
    // An origin ("http://localhost:8080") whose pages are the app's: they may load the app's
    // schemes and read them by script (CORS). File pages are always the app's.
    void addAppOrigin(std::string origin);
    std::vector<std::string> appOrigins() const;
    // Whether `url` is an app page: a file URL, or a URL of an app origin.
    bool isAppPage(const std::string& url) const;
    // The answer to a load of `scheme` from a view whose top-level page is `appViewPage`:
    // none when the view is not the app's own (or its frame guard is not in place yet).
    // 404 with only "Cache-Control: no-cache" (and one log line) unless the scheme has a
    // handler, the page is an app page and the request's "Origin" and "Referer", where it
    // has them, name app pages; otherwise the handler's answer, with
    // "Access-Control-Allow-Origin" when the request came from an app origin. Any thread.
    UrlSchemeResponse respond(std::string_view scheme, const UrlSchemeRequest& request,
                              const std::optional<std::string>& appViewPage) const;

    // Forgets the folders, the file read roots, the cookies, the sink, the schemes, the
    // origins and the in-use mark (tests).
    void reset();

private:
    WebSession() = default;
    mutable std::mutex m_mutex;
    std::string m_dataDirectory;
    std::string m_cacheDirectory;
    std::vector<std::string> m_fileReadRoots;
    bool m_inUse = false;
    std::vector<SessionCookie> m_cookies;
    CookieSink m_cookieSink;
    std::map<std::string, UrlSchemeHandler, std::less<>> m_schemes;
    std::vector<std::string> m_appOrigins;
};

}  // namespace plat
