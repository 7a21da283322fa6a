#pragma once
// Path texts as the file plugin handles them, and the one mapping of a path inside a root
// folder to a local path that cannot leave the root.
//
// The text helpers behave like the phone platform's path operations: components are the
// segments between "/" with empty ones dropped; appending joins with exactly one "/" and
// drops a final "/". They never touch the file system. Pure functions, any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The segments between "/" characters, empty ones dropped ("/a//b/" gives a, b).
std::vector<std::string> pathComponents(std::string_view path);
// `base` and `component` joined by one "/", runs of "/" folded to one and a final "/"
// dropped (the root "/" stays). A `component` beginning with "/" still goes below `base`.
std::string appendingPathComponent(std::string_view base, std::string_view component);
// The last component, a final "/" ignored: "/" for "/", empty for empty.
std::string lastPathComponent(std::string_view path);
// The text after the last "." of the last component; empty without one.
std::string pathExtension(std::string_view path);
// The text before the first "?", or all of it.
std::string_view stripQuery(std::string_view path);

// Empty and "." segments dropped, ".." removing the segment before it (and simply
// removed where there is none), so the result never climbs above where it starts:
// "a/b/../../c" gives "c", "../../x" gives "x", "/./a//b/.." gives "/a". A leading "/"
// is kept.
std::string normalizePath(std::string_view path);

// A path inside a root mapped to the local file system.
struct MappedPath {
    std::string relative;  // below the root, segments joined by "/"; "" for the root itself
    std::string local;     // the root and `relative` joined
};
// The one way from a path inside a root (a file system's full path) to a local path: the
// query stripped, then normalizePath(); a NUL byte gives none. The result is the root or
// below it. `root` is an absolute path, "/" or without a final "/".
std::optional<MappedPath> mapBeneathRoot(std::string_view root, std::string_view fullPath);

// `path` relative to `root` when it is the root itself ("") or lies below it ("/rest"):
// only the root followed by "/" counts, so "/data2/x" is not inside "/data". The root "/"
// holds every absolute path. Texts only: callers pass normalised or canonical paths.
std::optional<std::string> pathBelowRoot(std::string_view root, std::string_view path);
bool isPathWithinRoot(std::string_view root, std::string_view path);

// The one helper here that reads the file system: an absolute path without "." and ".."
// segments with its links resolved, even when it does not exist (yet): its nearest
// existing ancestor resolved, the rest appended as written.
std::string canonicalPathEvenIfMissing(const std::string& path);

}  // namespace plat
