#include "HollinLib/HLNWhitelistPattern.h"

#include <algorithm>
#include <charconv>

#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"

namespace {

// The characters escaped in an expression source.
constexpr std::string_view kMetacharacters = "\\*?+[(){}^$|./";
// The two groups the language knows besides literals and ".*".
constexpr std::string_view kSubdomainsGroup = "([a-z0-9.-]*\\.)?";
constexpr std::string_view kSlashTailGroup = "(\\/.*)?";
constexpr std::string_view kEscapedSlashWildcard = "\\/.*";

char foldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A character of [a-z0-9.-], matched without regard to case.
bool isSubdomainCharacter(char c)
{
    c = foldCase(c);
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Example: "/a/../b" has such a segment; "/a..b/" and "/..a" do not.
bool hasDotDotSegment(std::string_view path)
{
    std::size_t start = 0;
    for (;;) {
        std::size_t end = path.find('/', start);
        if (path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == "..")
            return true;
        if (end == std::string_view::npos)
            return false;
        start = end + 1;
    }
}

}  // namespace

HLNWhitelistPattern::HLNWhitelistPattern(const std::optional<std::string>& scheme,
                                         const std::optional<std::string>& host,
                                         const std::optional<std::string>& port,
                                         const std::optional<std::string>& path)
{
    // Schemes and hosts match without regard to case and take no wildcards: a "*" inside them is
    // escaped as a literal.
    if (scheme && *scheme != "*")
        m_scheme = Expression::compile(regexFromPattern(*scheme, false), true);

    if (host && *host != "*") {
        // Example: "*.example.com" matches "example.com" and "a.b.example.com" but not
        // "badexample.com".
        if (plat::startsWith(*host, "*."))
            m_host = Expression::compile(std::string(kSubdomainsGroup) + regexFromPattern(host->substr(2), false), true);
        else
            m_host = Expression::compile(regexFromPattern(*host, false), true);
    }

    if (port && *port != "*") {
        int number = 0;
        const char* end = port->data() + port->size();
        auto [stop, error] = std::from_chars(port->data(), end, number);
        // A port text that does not parse whole as an int leaves an empty inner value, and
        // matches() then refuses every URL.
        m_port = error == std::errc() && stop == end && !port->empty() ? std::optional<int>(number) : std::nullopt;
    }

    // Paths match with case significant, and here "*" does become a wildcard.
    if (path && *path != "/*")
        m_path = Expression::compile(regexFromPattern(*path, true), false);
}

std::string HLNWhitelistPattern::regexFromPattern(std::string_view pattern, bool allowWildcards)
{
    std::string source;
    source.reserve(pattern.size() * 2 + 8);
    for (char c : pattern) {
        if (c == '*' && allowWildcards) {
            source += ".*";
        } else {
            if (kMetacharacters.find(c) != std::string_view::npos)
                source += '\\';
            source += c;
        }
    }
    if (allowWildcards && plat::endsWith(source, kEscapedSlashWildcard)) {
        source.resize(source.size() - kEscapedSlashWildcard.size());
        source += kSlashTailGroup;
    }
    source += '$';
    return source;
}

bool HLNWhitelistPattern::matches(const plat::Url& url) const
{
    if (m_scheme && !m_scheme->matches(url.scheme()))
        return false;
    // A URL with no host fails any host pattern.
    if (m_host && (url.host().empty() || !m_host->matches(url.host())))
        return false;
    if (m_port && (!*m_port || url.port() != **m_port))
        return false;
    if (m_path) {
        std::optional<std::string> path = url.decodedPath();
        if (!path || hasDotDotSegment(*path) || !m_path->matches(*path))
            return false;
    }
    return true;
}

// The accessors return this compiled source, such as "\/app(\/.*)?$", and not the text of the
// entry.
std::optional<std::string> HLNWhitelistPattern::sourceOf(const std::optional<Expression>& expression)
{
    return expression ? std::optional<std::string>(expression->source) : std::nullopt;
}

std::optional<std::string> HLNWhitelistPattern::scheme() const { return sourceOf(m_scheme); }

std::optional<std::string> HLNWhitelistPattern::host() const { return sourceOf(m_host); }

std::optional<std::string> HLNWhitelistPattern::path() const { return sourceOf(m_path); }

// Reads only what regexFromPattern writes (behind an optional subdomains group): "\x" is
// the literal x, an unescaped ".*" a wildcard, "(\/.*)?" the slash tail, a final "$" the end.
HLNWhitelistPattern::Expression HLNWhitelistPattern::Expression::compile(std::string source, bool caseInsensitive)
{
    Expression expression;
    expression.caseInsensitive = caseInsensitive;
    // Pieces always holds at least one string; each unescaped ".*" starts a new one, so n
    // wildcards give n+1 pieces.
    expression.pieces.emplace_back();
    std::string_view text = source;
    std::size_t i = 0;
    bool slashTail = false;
    if (plat::startsWith(text, kSubdomainsGroup)) {
        expression.subdomains = true;
        i = kSubdomainsGroup.size();
    }
    while (i < text.size()) {
        if (text.substr(i, kSlashTailGroup.size()) == kSlashTailGroup) {
            slashTail = true;
            i += kSlashTailGroup.size();
        } else if (text[i] == '\\' && i + 1 < text.size()) {
            expression.pieces.back() += text[i + 1];
            i += 2;
        } else if (text.substr(i, 2) == ".*") {
            expression.pieces.emplace_back();
            i += 2;
        } else if (text[i] == '$' && i + 1 == text.size()) {
            ++i;
        } else {
            expression.pieces.back() += text[i++];
        }
    }
    if (slashTail) {
        // P(\/.*)? is P or P\/.*: the second is the same pieces with "/" and a wildcard after.
        expression.piecesWithSlashTail = expression.pieces;
        expression.piecesWithSlashTail.back() += '/';
        expression.piecesWithSlashTail.emplace_back();
    }
    expression.source = std::move(source);
    return expression;
}

bool HLNWhitelistPattern::Expression::matches(std::string_view text) const
{
    if (!subdomains)
        return bodyMatches(text);
    // ([a-z0-9.-]*\.)? takes no text, or a run of subdomain characters ending in a dot.
    if (bodyMatches(text))
        return true;
    // Each dot inside a leading run of [a-z0-9.-] ends a candidate subdomain prefix, and the text
    // after that dot must match the body.
    for (std::size_t i = 0; i < text.size() && isSubdomainCharacter(text[i]); ++i) {
        if (text[i] == '.' && bodyMatches(text.substr(i + 1)))
            return true;
    }
    return false;
}

bool HLNWhitelistPattern::Expression::bodyMatches(std::string_view text) const
{
    return globMatches(pieces, text) || (!piecesWithSlashTail.empty() && globMatches(piecesWithSlashTail, text));
}

// Anchored at both ends: the first piece starts the text, the last ends it, and the pieces
// between are found left to right in what remains (the leftmost place is always as good
// as any later one, since a wildcard takes any characters).
bool HLNWhitelistPattern::Expression::globMatches(const std::vector<std::string>& globPieces,
                                                  std::string_view text) const
{
    auto same = [this](char a, char b) { return caseInsensitive ? foldCase(a) == foldCase(b) : a == b; };
    auto equal = [&](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
    };
    const std::string& first = globPieces.front();
    // With no wildcard, the text must equal the single piece.
    if (globPieces.size() == 1)
        return equal(text, first);
    const std::string& last = globPieces.back();
    // Requiring room for both ends keeps the first and last pieces from overlapping, so "ab" does
    // not match "ab*b".
    if (text.size() < first.size() + last.size() || !equal(text.substr(0, first.size()), first)
        || !equal(text.substr(text.size() - last.size()), last))
        return false;
    std::string_view rest = text.substr(first.size(), text.size() - first.size() - last.size());
    for (std::size_t k = 1; k + 1 < globPieces.size(); ++k) {
        const std::string& piece = globPieces[k];
        auto found = std::search(rest.begin(), rest.end(), piece.begin(), piece.end(), same);
        // An empty middle piece (from "**") is found at once and consumes nothing.
        if (found == rest.end() && !piece.empty())
            return false;
        // Consuming up to the end of the found piece means the next piece is sought only after it,
        // which keeps the pieces in order.
        rest.remove_prefix(static_cast<std::size_t>(found - rest.begin()) + piece.size());
    }
    return true;
}
