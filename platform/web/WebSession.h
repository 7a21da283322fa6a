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
#include <mutex>
#include <string>
#include <vector>

namespace plat {

class WebSession {
public:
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

    // Forgets the folders, the file read roots and the in-use mark (tests).
    void reset();

private:
    WebSession() = default;
    mutable std::mutex m_mutex;
    std::string m_dataDirectory;
    std::string m_cacheDirectory;
    std::vector<std::string> m_fileReadRoots;
    bool m_inUse = false;
};

}  // namespace plat
