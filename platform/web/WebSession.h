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
// backend installs them on the web context every web view uses. Only views made with
// WebViewConfiguration::servesAppSchemes (the host's own) get the handler's answers; any
// other view (the in-app browser's) gets 404 without the handler being asked.
#include <functional>
#include <map>
#include <string_view>
#include <mutex>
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

    // Registers `scheme` (kept in lower case); false (and a log line) once the session is
    // in use or when the scheme has a handler already.
    bool registerUrlScheme(std::string scheme, UrlSchemeHandler handler);
    std::vector<std::string> urlSchemes() const;
    // An origin whose pages may read the app's schemes by script (CORS): the loopback origin.
    void addAppOrigin(std::string origin);
    // The answer to a load of `scheme`: 404 with only "Cache-Control: no-cache" for a view
    // that is not the app's own or a scheme without a handler; otherwise the handler's, with
    // "Access-Control-Allow-Origin" when the request came from an app origin. Any thread.
    UrlSchemeResponse respond(std::string_view scheme, const UrlSchemeRequest& request, bool fromAppWebView) const;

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
