#include "platform/net/ServedRoots.h"

#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include <glib.h>

#include "platform/foundation/FilePath.h"
#include "platform/foundation/GUniquePtr.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/OpenBeneath.h"

namespace plat {

struct ServedRoots::Root {
    std::string written;    // as given, without "." segments and repeated slashes
    std::string canonical;  // symbolic links resolved
    UniqueFd fd;            // the folder, opened when added
    Freshness freshness;
};

namespace {

// Joins the segments of an absolute path again without empty and "." segments.
// A ".." segment gives nullopt: it is refused, never resolved.
std::optional<std::string> normalisedAbsolutePath(std::string_view path)
{
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    std::string result;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view segment = path.substr(start, end - start);
        start = end + 1;
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..")
            return std::nullopt;
        result += '/';
        result += segment;
    }
    return result.empty() ? std::string("/") : result;
}

bool isInside(const std::string& path, const std::string& root)
{
    return path.size() >= root.size() && path.compare(0, root.size(), root) == 0
        && (path.size() == root.size() || path[root.size()] == '/');
}

// realpath(3) into a std::string; nullopt with errno set on failure.
std::optional<std::string> canonicalPath(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

}  // namespace

ServedRoots::ServedRoots() = default;
ServedRoots::~ServedRoots() = default;

bool ServedRoots::add(const std::string& root, Freshness freshness)
{
    std::optional<std::string> written = normalisedAbsolutePath(root);
    std::optional<std::string> canonical = written ? canonicalPath(*written) : std::nullopt;
    UniqueFd fd(canonical && *canonical != "/" ? ::open(canonical->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC) : -1);
    if (!fd) {
        log("LoopbackFileServer: not serving from \"" + root + "\": it must be an absolute path of a folder other than /");
        return false;
    }
    auto entry = std::make_unique<Root>(Root {std::move(*written), std::move(*canonical), std::move(fd), freshness});
    std::lock_guard lock(m_mutex);
    m_roots.push_back(std::move(entry));
    return true;
}

bool ServedRoots::addPrivate(const std::string& folder)
{
    std::optional<std::string> written = normalisedAbsolutePath(folder);
    if (!written || *written == "/") {
        log("LoopbackFileServer: \"" + folder + "\" cannot be kept private: it must be an absolute path other than /");
        return false;
    }
    std::string canonical = canonicalPathEvenIfMissing(*written);
    std::lock_guard lock(m_mutex);
    m_private.push_back(std::move(canonical));
    return true;
}

ServedRoots::Resolution ServedRoots::resolve(std::string_view encodedPath) const
{
    Resolution result;
    // g_uri_unescape_string refuses bad escapes and an encoded NUL byte.
    std::string encoded(encodedPath);
    GUniquePtr<char> decoded(g_uri_unescape_string(encoded.c_str(), nullptr));
    if (!decoded) {
        result.outcome = Outcome::Malformed;
        return result;
    }
    std::string path(decoded.get());
    if (path.empty() || path.front() != '/') {
        result.outcome = Outcome::Malformed;
        return result;
    }
    std::optional<std::string> normalised = normalisedAbsolutePath(path);
    if (!normalised)
        return result;
    result.path = *normalised;

    // The most specific root containing the path, as written or canonical. Nothing on
    // disk is asked before, so the answer says nothing about what exists outside.
    const Root* root = nullptr;
    std::size_t prefixLength = 0;
    std::string target;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& candidate : m_roots) {
            for (const std::string* prefix : {&candidate->written, &candidate->canonical}) {
                if (isInside(*normalised, *prefix) && (!root || prefix->size() > prefixLength)) {
                    root = candidate.get();
                    prefixLength = prefix->size();
                }
            }
        }
        if (!root)
            return result;
        // Beneath the root nothing is a link, so this is where the path leads.
        target = root->canonical + normalised->substr(prefixLength);
        for (const std::string& folder : m_private) {
            if (isInside(target, folder))
                return result;
        }
    }
    std::string_view relative = std::string_view(*normalised).substr(prefixLength);
    if (!relative.empty())
        relative.remove_prefix(1);  // the slash after the root
    OpenedBeneath opened = openBeneath(root->fd.get(), relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    result.freshness = root->freshness;
    if (!opened) {
        result.outcome = opened.error == ENOENT || opened.error == ENOTDIR ? Outcome::Missing : Outcome::Forbidden;
        return result;
    }
    if (::fstat(opened.fd.get(), &result.info) != 0)
        return result;
    if (S_ISDIR(result.info.st_mode)) {
        result.outcome = Outcome::Directory;
    } else if (S_ISREG(result.info.st_mode)) {
        result.outcome = Outcome::File;
        result.fd = std::move(opened.fd);
    }
    return result;
}

}  // namespace plat
