#pragma once
// The folders the loopback file server may answer from, the private folders it never
// answers from, and the mapping of a request's URL path to an open file. The URL path is
// the file's absolute path on disk, percent-encoded. A path is looked up beneath the
// most specific root that contains it, as written or with the root's own symbolic links
// resolved; beneath the root no symbolic link is followed and ".." is refused (see
// openBeneath), so nothing outside the root can be reached, not even by a folder swapped
// for a link while a request is answered. A path inside a private folder is refused
// whichever root contains it: those hold what the host keeps for itself (website data,
// user defaults, WebKit's cache) and win over every root.
//
// Owned by LoopbackFileServer and shared with its server thread: every member may be
// called from any thread. Roots and private folders are never removed.
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/UniqueFd.h"

namespace plat {

class ServedRoots {
public:
    // How long a client may reuse what it was given without asking again.
    enum class Freshness {
        Revalidate,      // files the app rewrites (Documents, tmp): "no-cache"
        CacheForAnHour,  // the web content folder: "max-age=3600, public"
    };
    enum class Outcome {
        File,       // a regular file beneath a root; `fd` is open on it, `info` describes it
        Directory,  // a folder beneath a root
        Malformed,  // not an absolute path, a bad percent escape or an encoded NUL byte
        Forbidden,  // ".." or a link on the way, outside every root, private, or not a file or folder
        Missing,    // beneath a root, but nothing is there
    };
    struct Resolution {
        Outcome outcome = Outcome::Forbidden;
        std::string path;  // the decoded path, "." segments and repeated slashes removed
        UniqueFd fd;
        struct stat info {};
        Freshness freshness = Freshness::Revalidate;
    };

    ServedRoots();
    ~ServedRoots();

    // Adds an absolute path of an existing folder. "/" and paths with ".." segments are
    // refused. Returns false (with a log line) when the folder is not accepted.
    bool add(const std::string& root, Freshness freshness = Freshness::Revalidate);
    // Adds an absolute path of a folder never to answer from; it need not exist yet.
    bool addPrivate(const std::string& folder);

    // Maps the percent-encoded path of a request URL (no query, no fragment).
    Resolution resolve(std::string_view encodedPath) const;

private:
    struct Root;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<Root>> m_roots;
    std::vector<std::string> m_private;  // canonical
};

}  // namespace plat
