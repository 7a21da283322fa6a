#include "platform/net/HostProcessTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/foundation/UniqueFd.h"

namespace plat {

namespace {

// Parents deeper than this are not followed (a loop, or a tree no host makes).
constexpr int maxDepth = 64;

// The whole of a small /proc file, or nothing when it cannot be read.
std::optional<std::string> readProcFile(const char* path)
{
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    while (true) {
        const std::optional<std::size_t> got = readFully(fd.get(), buffer, sizeof buffer);
        if (!got)
            return std::nullopt;
        text.append(buffer, *got);
        if (*got < sizeof buffer)
            return text;
    }
}

// Calls `each` with every number in a list of numbers separated by blanks (or, for a
// folder's entries, every entry named by a number).
template<typename Each>
void forEachNumber(std::string_view text, Each&& each)
{
    const char* at = text.data();
    const char* end = at + text.size();
    while (at < end) {
        pid_t number = 0;
        const auto [next, error] = std::from_chars(at, end, number);
        if (error == std::errc() && number > 0)
            each(number);
        at = next == at ? at + 1 : next;
    }
}

template<typename Each>
void forEachNumberedEntry(const char* folder, Each&& each)
{
    DIR* directory = ::opendir(folder);
    if (!directory)
        return;
    while (const dirent* entry = ::readdir(directory)) {
        pid_t number = 0;
        const std::string_view name(entry->d_name);
        const auto [next, error] = std::from_chars(name.data(), name.data() + name.size(), number);
        if (error == std::errc() && next == name.data() + name.size() && number > 0)
            each(number);
    }
    ::closedir(directory);
}

// The parent named in /proc/<pid>/stat ("pid (name) state ppid ...", the name may hold
// anything), or 0.
pid_t parentOf(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const std::optional<std::string> stat = readProcFile(path);
    if (!stat)
        return 0;
    const std::size_t nameEnd = stat->rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 4 >= stat->size())
        return 0;
    pid_t parent = 0;
    const char* start = stat->data() + nameEnd + 4;  // past ") S "
    std::from_chars(start, stat->data() + stat->size(), parent);
    return parent;
}

// The children of every thread of `pid`; false when the kernel has no such files.
bool childrenOf(pid_t pid, std::vector<pid_t>& children)
{
    char folder[64];
    std::snprintf(folder, sizeof folder, "/proc/%d/task", static_cast<int>(pid));
    bool found = false;
    forEachNumberedEntry(folder, [&](pid_t thread) {
        char path[96];
        std::snprintf(path, sizeof path, "/proc/%d/task/%d/children", static_cast<int>(pid), static_cast<int>(thread));
        if (const std::optional<std::string> list = readProcFile(path)) {
            found = true;
            forEachNumber(*list, [&](pid_t child) { children.push_back(child); });
        }
    });
    return found;
}

// Whether one of the open descriptors of `pid` is the socket whose link reads `link`.
bool holdsLink(pid_t pid, std::string_view link)
{
    char folder[64];
    std::snprintf(folder, sizeof folder, "/proc/%d/fd", static_cast<int>(pid));
    DIR* directory = ::opendir(folder);
    if (!directory)
        return false;
    bool held = false;
    char target[64];
    while (!held) {
        const dirent* entry = ::readdir(directory);
        if (!entry)
            break;
        if (entry->d_name[0] == '.')
            continue;
        const ssize_t length = ::readlinkat(::dirfd(directory), entry->d_name, target, sizeof target);
        held = length == static_cast<ssize_t>(link.size()) && std::memcmp(target, link.data(), link.size()) == 0;
    }
    ::closedir(directory);
    return held;
}

}  // namespace

HostProcessTree::HostProcessTree(pid_t root)
    : m_root(root ? root : ::getpid())
{
}

bool HostProcessTree::contains(pid_t pid) const
{
    for (int depth = 0; depth < maxDepth && pid > 0; ++depth) {
        if (pid == m_root)
            return true;
        pid = parentOf(pid);
    }
    return false;
}

std::vector<pid_t> HostProcessTree::processes() const
{
    std::vector<pid_t> tree {m_root};
    if (childrenOf(m_root, tree)) {
        for (std::size_t next = 1; next < tree.size() && tree.size() < 65536; ++next)
            childrenOf(tree[next], tree);
        return tree;
    }
    // No children files: every process's parent, then the tree from the root down.
    std::unordered_multimap<pid_t, pid_t> childrenByParent;
    forEachNumberedEntry("/proc", [&](pid_t pid) { childrenByParent.emplace(parentOf(pid), pid); });
    for (std::size_t next = 0; next < tree.size() && tree.size() < 65536; ++next) {
        const auto [first, last] = childrenByParent.equal_range(tree[next]);
        for (auto child = first; child != last; ++child)
            tree.push_back(child->second);
    }
    return tree;
}

bool HostProcessTree::holdsSocket(ino_t inode)
{
    char text[48];
    const int length = std::snprintf(text, sizeof text, "socket:[%llu]", static_cast<unsigned long long>(inode));
    const std::string_view link(text, static_cast<std::size_t>(length));
    // The process that held the last one most often holds the next (WebKit's network
    // process). A process found is asked for its parents after its descriptors: one that
    // ended and whose number went to another program meanwhile is not taken for the host's.
    if (m_lastHolder && holdsLink(m_lastHolder, link) && contains(m_lastHolder))
        return true;
    for (pid_t pid : processes()) {
        if (pid != m_lastHolder && holdsLink(pid, link) && contains(pid)) {
            m_lastHolder = pid;
            return true;
        }
    }
    return false;
}

}  // namespace plat
