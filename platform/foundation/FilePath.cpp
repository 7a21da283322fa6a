/*
 * Splits paths into segments with pathComponents() and rejoins them with joinComponents(),
 * restoring a leading "/" read from the input; appending, normalising and root mapping all go
 * through that pair. canonicalPathEvenIfMissing is the only function here that reads the file
 * system.
 */
#include "platform/foundation/FilePath.h"

#include <cstdlib>

namespace plat {

namespace {

// An empty list gives "/" when leadingSlash is set, else "".
std::string joinComponents(const std::vector<std::string>& components, bool leadingSlash)
{
    std::string joined = leadingSlash ? "/" : "";
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0)
            joined += '/';
        joined += components[i];
    }
    return joined;
}

}  // namespace

std::vector<std::string> pathComponents(std::string_view path)
{
    std::vector<std::string> components;
    std::size_t start = 0;
    // `<=` keeps the segment after the last "/": for "a/b", find fails at start 2, slash becomes
    // 3, "b" is taken and start becomes 4, ending the loop.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos)
            slash = path.size();
        if (slash > start)
            components.emplace_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return components;
}

std::string appendingPathComponent(std::string_view base, std::string_view component)
{
    std::string joined(base);
    if (!joined.empty() && !component.empty())
        joined += '/';
    joined += component;
    // Read before splitting, which loses the leading "/": base "/" and "x" join as "//x" and come
    // back as "/x".
    const bool absolute = !joined.empty() && joined.front() == '/';
    auto components = pathComponents(joined);
    return joinComponents(components, absolute);
}

std::string lastPathComponent(std::string_view path)
{
    auto components = pathComponents(path);
    // A path of only slashes, as in "//", gives "/".
    if (components.empty())
        return path.empty() ? "" : "/";
    return components.back();
}

std::string pathExtension(std::string_view path)
{
    std::string last = lastPathComponent(path);
    std::size_t dot = last.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".bashrc" gives "", while "a.tar.gz"
    // gives "gz".
    if (dot == std::string::npos || dot == 0)
        return "";
    return last.substr(dot + 1);
}

std::string_view stripQuery(std::string_view path) { return path.substr(0, path.find('?')); }

std::string normalizePath(std::string_view path)
{
    std::vector<std::string> kept;
    for (auto& component : pathComponents(path)) {
        if (component == ".")
            continue;
        if (component == "..") {
            if (!kept.empty())
                kept.pop_back();
            continue;
        }
        kept.push_back(std::move(component));
    }
    return joinComponents(kept, !path.empty() && path.front() == '/');
}

std::optional<MappedPath> mapBeneathRoot(std::string_view root, std::string_view fullPath)
{
    fullPath = stripQuery(fullPath);
    // A NUL byte fails the whole mapping instead of reaching the local path.
    if (fullPath.find('\0') != std::string_view::npos)
        return std::nullopt;
    MappedPath mapped;
    mapped.relative = normalizePath(fullPath);
    if (!mapped.relative.empty() && mapped.relative.front() == '/')
        mapped.relative.erase(0, 1);
    std::string base(root);
    // Trailing slashes go but "/" stays: root "/data/" with "/a/../b" gives relative "b" and local
    // "/data/b".
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (mapped.relative.empty())
        mapped.local = base;
    else
        mapped.local = (base == "/" ? "/" : base + "/") + mapped.relative;
    return mapped;
}

std::optional<std::string> pathBelowRoot(std::string_view root, std::string_view path)
{
    while (root.size() > 1 && root.back() == '/')
        root.remove_suffix(1);
    if (root == "/")
        return path.empty() || path.front() != '/' ? std::nullopt : std::optional<std::string>(path == "/" ? "" : path);
    if (path.substr(0, root.size()) != root)
        return std::nullopt;
    std::string_view rest = path.substr(root.size());
    // The match must end at a "/": root "/data" with "/data2/x" leaves "2/x" and is refused.
    if (!rest.empty() && rest.front() != '/')
        return std::nullopt;
    return std::string(rest);
}

bool isPathWithinRoot(std::string_view root, std::string_view path) { return pathBelowRoot(root, path).has_value(); }

std::string canonicalPathEvenIfMissing(const std::string& path)
{
    std::string existing = path;
    std::string rest;
    while (true) {
        // A missing path fails realpath, so final segments move into `rest` until an ancestor
        // resolves: with only "/tmp" existing, "/tmp/new/f" gives the resolved "/tmp" plus
        // "/new/f". A resolved "/" becomes "" to avoid "//".
        if (char* resolved = ::realpath(existing.c_str(), nullptr)) {
            std::string canonical(resolved);
            std::free(resolved);
            return (canonical == "/" ? "" : canonical) + rest;
        }
        const std::size_t slash = existing.rfind('/');
        // With no "/" left nothing resolved, and the input comes back unchanged.
        if (slash == std::string::npos)
            return path;
        rest = existing.substr(slash) + rest;
        existing = slash == 0 ? "/" : existing.substr(0, slash);
    }
}

}  // namespace plat
