/*
 * Keeps process-wide web settings and URL scheme handlers, each getter copying them under one
 * mutex. Storage folders and schemes can be set only before markInUse, and reset clears everything
 * back. respond gates scheme requests: it picks the handler by lowercased scheme and answers 404
 * unless the view's committed page and the request's Origin and Referer headers all belong to an
 * app origin or, for the page, a file URL. For an app Origin it adds an
 * Access-Control-Allow-Origin header.
 */
#include "platform/web/WebSession.h"

#include <algorithm>
#include <filesystem>

#include "platform/foundation/Log.h"
#include "platform/foundation/Service.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"
#include "platform/net/UrlLoadingSchemes.h"

namespace plat {

// The web session goes last: what the other services dropped no longer reaches it.
namespace {
// The flag exists only so the enrolment runs during static initialisation.
[[maybe_unused]] const bool g_resetEnrolled =
    enrolServiceReset(service_order::kWeb + 90, "WebSession", [] { WebSession::shared().reset(); });
}

WebSession& WebSession::shared()
{
    // Built on first use; the language makes that initialisation thread-safe.
    static WebSession session;
    return session;
}

bool WebSession::setStorageDirectories(std::string dataDirectory, std::string cacheDirectory)
{
    {
        std::lock_guard lock(m_mutex);
        // Refused once a view exists; the log line is written after the lock is released.
        if (!m_inUse) {
            m_dataDirectory = std::move(dataDirectory);
            m_cacheDirectory = std::move(cacheDirectory);
            return true;
        }
    }
    log("WebSession: the storage folders cannot change once a web view exists");
    return false;
}

std::string WebSession::dataDirectory() const
{
    std::lock_guard lock(m_mutex);
    return m_dataDirectory;
}

std::string WebSession::cacheDirectory() const
{
    std::lock_guard lock(m_mutex);
    return m_cacheDirectory;
}

bool WebSession::addFileReadRoot(const std::string& folder)
{
    std::error_code error;
    // canonical resolves symlinks and relative parts, so the stored root is an absolute,
    // symlink-free path, and one folder spelled two ways is kept once.
    std::filesystem::path resolved = std::filesystem::canonical(folder, error);
    if (error || !std::filesystem::is_directory(resolved, error)) {
        log("WebSession: pages cannot be given the folder " + folder + ": it does not exist");
        return false;
    }
    std::lock_guard lock(m_mutex);
    if (std::find(m_fileReadRoots.begin(), m_fileReadRoots.end(), resolved.string()) == m_fileReadRoots.end())
        m_fileReadRoots.push_back(resolved.string());
    return true;
}

std::vector<std::string> WebSession::fileReadRoots() const
{
    std::lock_guard lock(m_mutex);
    return m_fileReadRoots;
}

bool WebSession::isInUse() const
{
    std::lock_guard lock(m_mutex);
    return m_inUse;
}

void WebSession::markInUse()
{
    std::lock_guard lock(m_mutex);
    m_inUse = true;
}

void WebSession::addSessionCookie(SessionCookie cookie)
{
    CookieSink sink;
    {
        std::lock_guard lock(m_mutex);
        // A cookie replaces any kept one with the same host and name; the sink is copied under the
        // lock and called outside it, so a sink calling back into the session does not deadlock on
        // the mutex.
        std::erase_if(m_cookies, [&](const SessionCookie& kept) { return kept.host == cookie.host && kept.name == cookie.name; });
        m_cookies.push_back(cookie);
        sink = m_cookieSink;
    }
    if (sink)
        sink(cookie);
}

std::vector<WebSession::SessionCookie> WebSession::sessionCookies() const
{
    std::lock_guard lock(m_mutex);
    return m_cookies;
}

void WebSession::setCookieSink(CookieSink sink)
{
    std::lock_guard lock(m_mutex);
    m_cookieSink = std::move(sink);
}

bool WebSession::registerUrlScheme(std::string scheme, UrlSchemeHandler handler)
{
    // Stored lowercased, so App and app collide; respond lowercases the same way before its
    // lookup.
    scheme = lowercase(scheme);
    {
        std::lock_guard lock(m_mutex);
        if (!m_inUse && handler && !m_schemes.contains(scheme)) {
            m_schemes.emplace(scheme, std::move(handler));
            UrlLoadingSchemes::registerScheme(scheme);
            return true;
        }
    }
    log("WebSession: the URL scheme " + scheme + " cannot be registered (already registered, or a web view exists)");
    return false;
}

std::vector<std::string> WebSession::urlSchemes() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> schemes;
    for (const auto& entry : m_schemes)
        schemes.push_back(entry.first);
    return schemes;
}

void WebSession::addAppOrigin(std::string origin)
{
    std::lock_guard lock(m_mutex);
    if (std::find(m_appOrigins.begin(), m_appOrigins.end(), origin) == m_appOrigins.end())
        m_appOrigins.push_back(std::move(origin));
}

std::vector<std::string> WebSession::appOrigins() const
{
    std::lock_guard lock(m_mutex);
    return m_appOrigins;
}

namespace {

// "scheme://host[:port]" of an http(s) URL as an Origin header writes it; "file://" for
// a file URL; none for anything else.
std::optional<std::string> originOf(const std::string& text)
{
    auto url = Url::parse(text);
    if (!url)
        return std::nullopt;
    if (url->isFileUrl())
        return std::string("file://");
    if ((url->scheme() != "http" && url->scheme() != "https") || url->host().empty())
        return std::nullopt;
    std::string origin = url->scheme() + "://";
    origin += url->host().find(':') != std::string::npos ? "[" + url->host() + "]" : url->host();
    // The port is written only when the URL states one.
    if (url->port())
        origin += ":" + std::to_string(*url->port());
    return origin;
}

}  // namespace

bool WebSession::isAppPage(const std::string& url) const
{
    auto origin = originOf(url);
    if (!origin)
        return false;
    // Any file URL counts as an app page without consulting the origin list.
    if (*origin == "file://")
        return true;
    std::lock_guard lock(m_mutex);
    return std::find(m_appOrigins.begin(), m_appOrigins.end(), *origin) != m_appOrigins.end();
}

UrlSchemeResponse WebSession::respond(std::string_view scheme, const UrlSchemeRequest& request,
                                      const std::optional<std::string>& appViewPage) const
{
    UrlSchemeHandler handler;
    {
        std::lock_guard lock(m_mutex);
        // The handler is copied under the lock and called outside it, so a slow handler holds no
        // lock.
        if (auto found = m_schemes.find(lowercase(scheme)); found != m_schemes.end())
            handler = found->second;
    }
    // Why the request is refused, when it is.
    const char* refusal = nullptr;
    const auto origin = request.header("Origin");
    if (!handler || !appViewPage)
        refusal = "";  // not the app's view or scheme: nothing to say
    else if (!isAppPage(*appViewPage))
        refusal = "the page shown is not the application's";
    else if (origin && !(*origin == "null" ? originOf(*appViewPage) == "file://" : isAppPage(*origin + "/")))
        refusal = "it comes from another origin";
    else if (auto referrer = request.header("Referer"); referrer && !isAppPage(*referrer))
        refusal = "it comes from another page";
    UrlSchemeResponse response;
    if (refusal) {
        if (*refusal)
            log("WebSession: refused a " + std::string(scheme) + " load: " + refusal);
        response.statusCode = 404;
        response.headers = {{"Cache-Control", "no-cache"}};
        return response;
    }
    response = handler(request);
    // The CORS grant echoes the exact Origin only for an app origin; a null Origin gets none.
    if (origin && *origin != "null" && isAppPage(*origin + "/"))
        response.headers.emplace_back("Access-Control-Allow-Origin", *origin);
    return response;
}

namespace {

std::optional<std::string> findHeader(const std::vector<std::pair<std::string, std::string>>& headers,
                                      std::string_view name)
{
    // Names compare without case, and the first match wins.
    for (const auto& [key, value] : headers) {
        if (lowercase(key) == lowercase(name))
            return value;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> UrlSchemeResponse::header(std::string_view name) const { return findHeader(headers, name); }

std::optional<std::string> UrlSchemeRequest::header(std::string_view name) const { return findHeader(headers, name); }

void WebSession::reset()
{
    // Returns the session to its fresh state, m_inUse included, so storage folders and schemes may
    // be set again.
    std::lock_guard lock(m_mutex);
    m_schemes.clear();
    m_appOrigins.clear();
    m_dataDirectory.clear();
    m_cacheDirectory.clear();
    m_fileReadRoots.clear();
    m_inUse = false;
    m_cookies.clear();
    m_cookieSink = nullptr;
}

}  // namespace plat
