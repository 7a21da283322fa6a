#pragma once
// HLNWhitelistPattern: one allow-list entry, compiled for matching URLs. Scheme and host
// are compared without regard to letter case, the path with it, each against the whole
// text; the port must be the URL's explicit port. A field that is open (none or "*";
// none or "/*" for the path) constrains nothing, so a pattern without fields matches
// every URL.
//
// Each text becomes an expression source (regexFromPattern) in a small language:
// escaped literals, ".*" for any run of characters, a trailing "(\/.*)?" for "optionally
// a slash and anything after it", and, for hosts written "*.domain", a leading
// "([a-z0-9.-]*\.)?" for "optionally subdomains". The matcher walks that compiled form
// iteratively: no backtracking engine and no recursion, so a URL of many megabytes costs
// time, never stack.
//
// A port text that is not a number that fits an int leaves a port constraint that no URL
// meets. A path constraint never matches a path whose decoded form has a ".." segment (a
// "%2F..%2F" could otherwise climb out of the allowed folder).
//
// An immutable value: copy it freely, use it from any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {
class Url;
}

class HLNWhitelistPattern {
public:
    HLNWhitelistPattern(const std::optional<std::string>& scheme, const std::optional<std::string>& host,
                        const std::optional<std::string>& port, const std::optional<std::string>& path);

    bool matches(const plat::Url& url) const;

    // The expression source for a text: metacharacters escaped; with wildcards, "*" as
    // ".*" and a final "/*" as "(\/.*)?"; "$" at the end.
    static std::string regexFromPattern(std::string_view pattern, bool allowWildcards);

    // The expression sources (none: no constraint) and the port constraint.
    std::optional<std::string> scheme() const;
    std::optional<std::string> host() const;
    std::optional<std::string> path() const;
    // Set when the pattern constrains the port; holds no number when the port text was not
    // a number that fits (then nothing matches).
    std::optional<std::optional<int>> port() const { return m_port; }

private:
    // A compiled expression source: literal pieces with a wildcard between each two.
    struct Expression {
        std::string source;
        bool caseInsensitive = false;
        bool subdomains = false;  // "([a-z0-9.-]*\.)?" in front
        std::vector<std::string> pieces;
        std::vector<std::string> piecesWithSlashTail;  // empty unless "(\/.*)?" ends it

        static Expression compile(std::string source, bool caseInsensitive);
        bool matches(std::string_view text) const;
        bool bodyMatches(std::string_view text) const;
        bool globMatches(const std::vector<std::string>& globPieces, std::string_view text) const;
    };

    static std::optional<std::string> sourceOf(const std::optional<Expression>& expression);

    std::optional<Expression> m_scheme;
    std::optional<Expression> m_host;
    std::optional<std::optional<int>> m_port;
    std::optional<Expression> m_path;
};
