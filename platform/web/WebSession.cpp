#include "platform/web/WebSession.h"

#include <algorithm>
#include <filesystem>

#include "platform/foundation/Log.h"

namespace plat {

WebSession& WebSession::shared()
{
    static WebSession session;
    return session;
}

bool WebSession::setStorageDirectories(std::string dataDirectory, std::string cacheDirectory)
{
    {
        std::lock_guard lock(m_mutex);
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

void WebSession::reset()
{
    std::lock_guard lock(m_mutex);
    m_dataDirectory.clear();
    m_cacheDirectory.clear();
    m_fileReadRoots.clear();
    m_inUse = false;
    m_cookies.clear();
    m_cookieSink = nullptr;
}

}  // namespace plat
