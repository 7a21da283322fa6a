#pragma once
// HLNWhitelist: an allow-list of URLs built from entry texts such as "https://*.example.com/app/*",
// "tel:*" or "*". It keeps the compiled patterns in entry order and the schemes the
// entries name, as written. An entry "*" makes the list unlimited: every URL is allowed
// and later entries are ignored. An entry without a scheme stands for http and https;
// "file" and "content" entries without a host take every host.
//
// A URL is allowed when its (lower-cased) scheme passes the scheme gate (http, https,
// ftp and ftps always; others only when an entry names them, or every scheme once an
// entry's scheme is "*"), and then a pattern matches it: first the host and path under
// the pseudo-scheme "hln-default-scheme" (for web URLs with a host), then the URL itself.
//
// Owned by whoever built it (the navigation filter keeps two); read-only once built, so
// it may be read from any thread. Building logs "Unlimited access to network resources"
// for a "*" entry.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "HollinLib/HLNWhitelistPattern.h"

namespace plat {
class Url;
}

class HLNWhitelist {
public:
    explicit HLNWhitelist(const std::vector<std::string>& entries);

    // Four parts split at ".", each "*" or a whole number from 0 to 255.
    static bool isIPv4Address(std::string_view text);

    void addWhiteListEntry(std::string_view entry);

    // http, https, ftp and ftps always (exact comparison); otherwise whether the entries
    // permit the scheme.
    bool schemeIsAllowed(const std::string& scheme) const;

    // With logFailure, a refusal logs errorStringForURL().
    bool URLIsAllowed(const plat::Url& url) const { return URLIsAllowedLogFailure(url, true); }
    bool URLIsAllowedLogFailure(const plat::Url& url, bool logFailure) const;

    // The rejection format with the URL in place of "%@", as log lines show URLs
    // (plat::urlForLog: no query, fragment or user info).
    std::string errorStringForURL(const plat::Url& url) const;

    // None: unlimited.
    const std::optional<std::vector<HLNWhitelistPattern>>& whitelist() const { return m_whitelist; }
    // None: every scheme.
    const std::optional<std::set<std::string>>& permittedSchemes() const { return m_permittedSchemes; }
    const std::string& whitelistRejectionFormatString() const { return m_whitelistRejectionFormatString; }
    void setWhitelistRejectionFormatString(std::string format) { m_whitelistRejectionFormatString = std::move(format); }

private:
    std::optional<std::vector<HLNWhitelistPattern>> m_whitelist { std::in_place };
    std::optional<std::set<std::string>> m_permittedSchemes { std::in_place };
    std::string m_whitelistRejectionFormatString = "ERROR whitelist rejection: url='%@'";
};
