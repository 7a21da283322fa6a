/*
 * Parses entry texts by hand into scheme, host, port and path, turns each entry into one or two
 * HLNWhitelistPattern values, and checks URLs against them. Construction feeds the entries through
 * addWhiteListEntry in order, and that call also grows or lifts the set of permitted schemes.
 * URLIsAllowedLogFailure applies the scheme gate first, then the pseudo-scheme retry, then each
 * pattern in order, and stops at the first match.
 */
#include "HollinLib/HLNWhitelist.h"

#include <charconv>

#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"

namespace {

// Pseudo-scheme for the host-and-path retry. It is not in isAlwaysAllowedScheme, so the retry
// passes the scheme gate only once permitted schemes are unlimited or an entry names it.
constexpr std::string_view kDefaultScheme = "hln-default-scheme";

bool isAlwaysAllowedScheme(std::string_view scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ftps";
}

// What an entry names, as the groups of
//   ^((\*|[A-Za-z-]+):/?/?)?(((\*\.)?[^*/:]+)|\*)?(:(\d+))?(/.*)?
// capture them (2: scheme, 3: host, 7: port, 8: path), read by hand. Every part is
// optional and the expression is anchored only at the start, so each group takes its
// longest match in turn and whatever follows the last one is ignored.
struct EntryParts {
    std::optional<std::string> scheme;
    std::optional<std::string> host;
    std::optional<std::string> port;
    std::optional<std::string> path;
};

bool isSchemeCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-'; }

bool isHostCharacter(char c) { return c != '*' && c != '/' && c != ':'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of a line terminator at the start of `text` (which "." does not match), or 0.
std::size_t lineTerminatorLength(std::string_view text)
{
    if (text[0] == '\n' || text[0] == '\v' || text[0] == '\f' || text[0] == '\r')
        return 1;
    if (plat::startsWith(text, "\xC2\x85"))  // U+0085
        return 2;
    if (plat::startsWith(text, "\xE2\x80\xA8") || plat::startsWith(text, "\xE2\x80\xA9"))  // U+2028, U+2029
        return 3;
    return 0;
}

EntryParts parseEntry(std::string_view entry)
{
    EntryParts parts;
    std::size_t i = 0;
    auto runEnd = [&](std::size_t from, bool (*accepts)(char)) {
        while (from < entry.size() && accepts(entry[from]))
            ++from;
        return from;
    };

    // ((\*|[A-Za-z-]+):/?/?)?
    std::size_t schemeEnd = plat::startsWith(entry, "*") ? 1 : runEnd(0, isSchemeCharacter);
    // A run that is not followed by ":" is no scheme: for "example.com" the run stops at "." and
    // parsing starts again at 0 as a host.
    if (schemeEnd > 0 && schemeEnd < entry.size() && entry[schemeEnd] == ':') {
        parts.scheme = std::string(entry.substr(0, schemeEnd));
        i = schemeEnd + 1;
        for (int slash = 0; slash < 2 && i < entry.size() && entry[i] == '/'; ++slash)
            ++i;
    }

    // (((\*\.)?[^*/:]+)|\*)?
    std::size_t hostStart = plat::startsWith(entry.substr(i), "*.") ? i + 2 : i;
    std::size_t hostEnd = runEnd(hostStart, isHostCharacter);
    if (hostEnd == hostStart && hostStart != i)  // "*." with nothing after it: only "*" remains
        hostEnd = hostStart = i;
    if (hostEnd > hostStart) {
        parts.host = std::string(entry.substr(i, hostEnd - i));
        i = hostEnd;
    } else if (i < entry.size() && entry[i] == '*') {
        parts.host = "*";
        ++i;
    }

    // (:(\d+))?
    if (i < entry.size() && entry[i] == ':') {
        std::size_t portEnd = runEnd(i + 1, isDigit);
        // A ":" with no digits after it is no port group, so i stays on ":" and the path group,
        // which needs "/", does not match either.
        if (portEnd > i + 1) {
            parts.port = std::string(entry.substr(i + 1, portEnd - i - 1));
            i = portEnd;
        }
    }

    // (/.*)?
    if (i < entry.size() && entry[i] == '/') {
        std::size_t pathEnd = i;
        // The path runs to the first line terminator, as "." would stop there; anything after it
        // is dropped.
        while (pathEnd < entry.size() && lineTerminatorLength(entry.substr(pathEnd)) == 0)
            ++pathEnd;
        parts.path = std::string(entry.substr(i, pathEnd - i));
    }
    return parts;
}

}  // namespace

HLNWhitelist::HLNWhitelist(const std::vector<std::string>& entries)
{
    for (const std::string& entry : entries)
        addWhiteListEntry(entry);
}

bool HLNWhitelist::isIPv4Address(std::string_view text)
{
    int parts = 0;
    for (std::size_t start = 0;; ++parts) {
        std::size_t end = text.find('.', start);
        std::string_view part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part != "*") {
            unsigned value = 0;
            auto [stop, error] = std::from_chars(part.data(), part.data() + part.size(), value);
            if (part.empty() || error != std::errc() || stop != part.data() + part.size() || value > 255)
                return false;
        }
        if (end == std::string_view::npos)
            return parts + 1 == 4;
        start = end + 1;
    }
}

void HLNWhitelist::addWhiteListEntry(std::string_view entry)
{
    if (!m_whitelist)
        return;
    if (entry == "*") {
        plat::log("Unlimited access to network resources");
        m_whitelist.reset();
        m_permittedSchemes.reset();
        return;
    }

    EntryParts parts = parseEntry(entry);
    // These schemes without a host get "*", which the pattern treats as no host check at all.
    if ((parts.scheme == "file" || parts.scheme == "content") && !parts.host)
        parts.host = "*";
    if (parts.scheme) {
        m_whitelist->emplace_back(parts.scheme, parts.host, parts.port, parts.path);
    } else {
        // A scheme-less entry becomes two patterns but adds nothing to the permitted set, since
        // http and https always pass the gate.
        m_whitelist->emplace_back(std::string("http"), parts.host, parts.port, parts.path);
        m_whitelist->emplace_back(std::string("https"), parts.host, parts.port, parts.path);
    }

    if (m_permittedSchemes && parts.scheme) {
        // A "*" scheme lifts the gate for every scheme, and later entries cannot narrow it again
        // because the set stays absent.
        if (*parts.scheme == "*")
            m_permittedSchemes.reset();
        else
            m_permittedSchemes->insert(*parts.scheme);
    }
}

bool HLNWhitelist::schemeIsAllowed(const std::string& scheme) const
{
    if (isAlwaysAllowedScheme(scheme))
        return true;
    return !m_permittedSchemes || m_permittedSchemes->count(scheme) > 0;
}

bool HLNWhitelist::URLIsAllowedLogFailure(const plat::Url& url, bool logFailure) const
{
    if (!m_whitelist)
        return true;
    auto refuse = [&] {
        if (logFailure)
            plat::log(errorStringForURL(url));
        return false;
    };

    const std::string scheme = plat::lowercase(url.scheme());
    if (!schemeIsAllowed(scheme))
        return refuse();

    // Web URLs are also tried as host and path alone, under the pseudo-scheme (which is
    // not a web scheme, so this goes one level deep). Without a host there is nothing to try.
    if (isAlwaysAllowedScheme(scheme) && !url.host().empty()) {
        if (std::optional<std::string> path = url.decodedPath()) {
            std::string text = std::string(kDefaultScheme) + "://" + url.host()
                + plat::Url::percentEncode(*path, plat::Url::CharacterSet::PathAllowed);
            std::optional<plat::Url> pseudo = plat::Url::parse(text);
            // The retry never logs; only the outer call reports a final refusal.
            if (pseudo && URLIsAllowedLogFailure(*pseudo, false))
                return true;
        }
    }

    for (const HLNWhitelistPattern& pattern : *m_whitelist) {
        if (pattern.matches(url))
            return true;
    }
    return refuse();
}

std::string HLNWhitelist::errorStringForURL(const plat::Url& url) const
{
    std::string text = m_whitelistRejectionFormatString;
    // Only the first "%@" is replaced; a format without one is logged unchanged.
    if (std::size_t at = text.find("%@"); at != std::string::npos)
        text.replace(at, 2, plat::urlForLog(url.absoluteString()));
    return text;
}
