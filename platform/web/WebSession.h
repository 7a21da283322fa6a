#pragma once
// The process's one web session, shared by every web view (the in-app browser's too):
// cookies, caches and web storage. The host names its storage folders (the app
// container's Library/WebKit for data and Library/Caches/WebKit for caches) before the
// first web view exists; the backend builds the session from them when it makes its
// first web view and marks the session in use, after which the folders are fixed.
// Empty folders mean the engine's own default places. One process-wide instance;
// thread-safe.
#include <mutex>
#include <string>

namespace plat {

class WebSession {
public:
    static WebSession& shared();

    // False (and a log line) once the session is in use.
    bool setStorageDirectories(std::string dataDirectory, std::string cacheDirectory);
    std::string dataDirectory() const;
    std::string cacheDirectory() const;

    bool isInUse() const;
    // Called by the backend when it builds the session.
    void markInUse();

    // Forgets the folders and the in-use mark (tests).
    void reset();

private:
    WebSession() = default;
    mutable std::mutex m_mutex;
    std::string m_dataDirectory;
    std::string m_cacheDirectory;
    bool m_inUse = false;
};

}  // namespace plat
