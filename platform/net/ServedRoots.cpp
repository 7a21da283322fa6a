#include "platform/net/ServedRoots.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include <glib.h>

#include "platform/foundation/Log.h"

namespace plat {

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

bool ServedRoots::add(const std::string& root)
{
    std::optional<std::string> written = normalisedAbsolutePath(root);
    std::optional<std::string> canonical = written ? canonicalPath(*written) : std::nullopt;
    struct stat info {};
    if (!written || !canonical || *canonical == "/" || ::stat(canonical->c_str(), &info) != 0
        || !S_ISDIR(info.st_mode)) {
        log("LoopbackFileServer: not serving from \"" + root + "\": it must be an absolute path of a folder other than /");
        return false;
    }
    std::lock_guard lock(m_mutex);
    m_roots.push_back({std::move(*written), std::move(*canonical)});
    return true;
}

bool ServedRoots::insideAnyRoot(const std::string& path, bool canonical) const
{
    std::lock_guard lock(m_mutex);
    for (const Root& root : m_roots) {
        if (isInside(path, root.canonical) || (!canonical && isInside(path, root.written)))
            return true;
    }
    return false;
}

ServedRoots::Resolution ServedRoots::resolve(std::string_view encodedPath) const
{
    // g_uri_unescape_string refuses bad escapes and an encoded NUL byte.
    std::string encoded(encodedPath);
    char* decoded = g_uri_unescape_string(encoded.c_str(), nullptr);
    if (!decoded)
        return {Outcome::Malformed, {}};
    std::string path(decoded);
    g_free(decoded);
    if (path.empty() || path.front() != '/')
        return {Outcome::Malformed, {}};

    std::optional<std::string> normalised = normalisedAbsolutePath(path);
    // The written form is checked before the file system is asked, so that the answer
    // says nothing about what exists outside the roots.
    if (!normalised || !insideAnyRoot(*normalised, false))
        return {Outcome::Forbidden, {}};

    std::optional<std::string> canonical = canonicalPath(*normalised);
    if (!canonical)
        return {errno == ENOENT || errno == ENOTDIR ? Outcome::Missing : Outcome::Forbidden, {}};
    if (!insideAnyRoot(*canonical, true))
        return {Outcome::Forbidden, {}};

    struct stat info {};
    if (::stat(canonical->c_str(), &info) != 0)
        return {Outcome::Missing, {}};
    if (S_ISDIR(info.st_mode))
        return {Outcome::Directory, std::move(*canonical)};
    if (S_ISREG(info.st_mode))
        return {Outcome::File, std::move(*canonical)};
    return {Outcome::Forbidden, {}};
}

}  // namespace plat
