#pragma once
// The folders the loopback file server may answer from, and the mapping of a request's
// URL path to a file. The URL path is the file's absolute path on disk, percent-encoded;
// a file is served only when it lies inside one of the roots both as the path is written
// and after symbolic links are resolved, so a link inside a root cannot lead out of it.
//
// Owned by LoopbackFileServer and shared with its server thread: add() and resolve() may
// be called from any thread.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class ServedRoots {
public:
    enum class Outcome {
        File,       // a regular file inside a root; `path` is its canonical path
        Directory,  // a folder inside a root; `path` is its canonical path
        Malformed,  // not an absolute path, a bad percent escape or an encoded NUL byte
        Forbidden,  // a ".." segment, outside every root, or not a regular file or folder
        Missing,    // inside a root, but nothing is there
    };
    struct Resolution {
        Outcome outcome;
        std::string path;
    };

    // Adds an absolute path of an existing folder. "/" and paths with ".." segments are
    // refused. Returns false (with a log line) when the folder is not accepted.
    bool add(const std::string& root);

    // Maps the percent-encoded path of a request URL (no query, no fragment).
    Resolution resolve(std::string_view encodedPath) const;

private:
    struct Root {
        std::string written;    // as given, without "." segments and repeated slashes
        std::string canonical;  // symbolic links resolved
    };
    bool insideAnyRoot(const std::string& path, bool canonical) const;

    mutable std::mutex m_mutex;
    std::vector<Root> m_roots;
};

}  // namespace plat
