/*
 * Checks HLNWhitelist, which reads a list of entry texts once at construction into
 * HLNWhitelistPattern objects and a set of permitted schemes. whitelist() and permittedSchemes()
 * expose the result, and either becomes empty when an entry lifts that limit. URLIsAllowed,
 * URLIsAllowedLogFailure and schemeIsAllowed then decide for single URLs and schemes. The helper
 * Fields flattens each compiled pattern into its four expression sources, so a whole list can be
 * compared in one expectation. Rejections are checked through captured log lines.
 */
#include "HollinLib/HLNWhitelist.h"

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/Url.h"

namespace {

using Text = std::optional<std::string>;
using Schemes = std::optional<std::set<std::string>>;
constexpr std::nullopt_t none = std::nullopt;

// Parses a URL for a row; a text that does not parse fails the test and continues as about:blank.
plat::Url url(const std::string& text)
{
    auto parsed = plat::Url::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(*plat::Url::parse("about:blank"));
}

// One compiled pattern as its expression sources; port -1 stands for "no number".
struct Fields {
    Text scheme, host;
    // Empty when the pattern has no port constraint. -1 when it has one whose text was no int, so
    // that case can still be compared with ==.
    std::optional<int> port;
    Text path;
    // Defaulted == compares all four parts, letting a vector of Fields be checked with one
    // EXPECT_EQ.
    bool operator==(const Fields&) const = default;
};

// Lets gtest print a Fields on a mismatch, with "-" for each absent part.
std::ostream& operator<<(std::ostream& out, const Fields& f)
{
    return out << "{" << f.scheme.value_or("-") << " " << f.host.value_or("-") << " "
               << (f.port ? std::to_string(*f.port) : "-") << " " << f.path.value_or("-") << "}";
}

// Flattens whitelist() into Fields in list order. value() needs a list that still has patterns, so
// this is not used on an unlimited one.
std::vector<Fields> fieldsOf(const HLNWhitelist& list)
{
    std::vector<Fields> fields;
    for (const auto& pattern : list.whitelist().value()) {
        // Maps the nested port optional onto Fields: outer empty stays none, and an inner empty
        // becomes -1.
        auto port = pattern.port();
        fields.push_back({pattern.scheme(), pattern.host(), port ? std::optional<int>(port->value_or(-1)) : none,
                          pattern.path()});
    }
    return fields;
}

TEST(HLNWhitelistTest, EntriesBecomePatternsAndPermittedSchemes)
{
    const Text host = "example\\.com$";
    struct Case {
        const char* entry;
        std::vector<Fields> patterns;
        Schemes schemes;
    };
    const std::vector<Case> cases = {
        {"http://example.com", {{"http$", host, none, none}}, std::set<std::string>{"http"}},
        {"example.com:8080/app/*",
         {{"http$", host, 8080, "\\/app(\\/.*)?$"}, {"https$", host, 8080, "\\/app(\\/.*)?$"}},
         std::set<std::string>{}},
        {"file://", {{"file$", none, none, none}}, std::set<std::string>{"file"}},
        {"content:", {{"content$", none, none, none}}, std::set<std::string>{"content"}},
        {"file:///data/*", {{"file$", none, none, "\\/data(\\/.*)?$"}}, std::set<std::string>{"file"}},
        {"tel:*", {{"tel$", none, none, none}}, std::set<std::string>{"tel"}},
        {"Tel:*", {{"Tel$", none, none, none}}, std::set<std::string>{"Tel"}},
        {"*://*.example.com/*", {{none, "([a-z0-9.-]*\\.)?example\\.com$", none, none}}, none},
        {"https://*", {{"https$", none, none, none}}, std::set<std::string>{"https"}},
        {"http:///x", {{"http$", none, none, "\\/x$"}}, std::set<std::string>{"http"}},
        {"http://h:/x", {{"http$", "h$", none, none}}, std::set<std::string>{"http"}},  // ":" without digits ends it
        {"*.:8080", {{"http$", none, none, none}, {"https$", none, none, none}}, std::set<std::string>{}},
        {"http://h:99999999999999999999/", {{"http$", "h$", -1, "\\/$"}}, std::set<std::string>{"http"}},
        {"my-app://x/a b\nc", {{"my-app$", "x$", none, "\\/a b$"}}, std::set<std::string>{"my-app"}},
    };
    for (const auto& c : cases) {
        // The list is built from this one entry and read back at once.
        HLNWhitelist list({c.entry});
        EXPECT_EQ(fieldsOf(list), c.patterns) << c.entry;
        EXPECT_EQ(list.permittedSchemes(), c.schemes) << c.entry;
    }
}

// Once a "*" entry is reached, both accessors are empty and every URL is allowed. The log holds
// one "Unlimited access" line, although "*" appears twice and entries follow it.
TEST(HLNWhitelistTest, StarIsUnlimitedAndEndsTheList)
{
    // Collects log lines written from here on, so lines() shows only this list's output.
    plat::LogCapture log;
    HLNWhitelist list({"tel:*", "*", "http://example.com", "*"});
    EXPECT_EQ(list.whitelist(), std::nullopt);
    EXPECT_EQ(list.permittedSchemes(), std::nullopt);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Unlimited access to network resources"});
    EXPECT_TRUE(list.URLIsAllowed(url("anything:at-all")));

    // A "*" scheme lifts the scheme gate but keeps the patterns.
    HLNWhitelist anyScheme({"tel:*", "*://example.com"});
    EXPECT_EQ(anyScheme.permittedSchemes(), std::nullopt);
    EXPECT_EQ(anyScheme.whitelist()->size(), 2u);
}

// Each row builds a list and asks URLIsAllowedLogFailure (second argument false) and then
// URLIsAllowed, and both must agree. Across the two calls exactly one rejection line is expected
// for a denied URL, and none for an allowed one. Scheme-less entries cover http and https but not
// ftp or tel. The entry's scheme is compared with the URL's lower-cased one, so "Tel:*" refuses
// "tel:123". The hln-default-scheme entries let web URLs through on host and path, and the space
// in "a b" matches "%20".
TEST(HLNWhitelistTest, DecidesUrls)
{
    struct Case {
        std::vector<std::string> entries;
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {{"*.example.com"}, "http://example.com/", true},
        {{"*.example.com"}, "https://WWW.Example.com/x", true},
        {{"*.example.com"}, "http://evilexample.com/", false},
        {{"*.example.com"}, "ftp://example.com/", false},
        {{"*.example.com"}, "tel:123", false},
        {{"http://example.com/app/*"}, "http://example.com/app", true},
        {{"http://example.com/app/*"}, "http://example.com/app/x", true},
        {{"http://example.com/app/*"}, "http://example.com/APP/x", false},
        {{"http://example.com:8080/*"}, "http://example.com/", false},
        {{"http://example.com:8080/*"}, "http://example.com:8080/", true},
        // The URL's scheme is lower-cased; the entry's stays as written.
        {{"Tel:*"}, "tel:123", false},
        {{"tel:*"}, "tel:123", true},
        {{"tel:*"}, "mailto:a@example.com", false},
        {{"*://*.example.com/*"}, "foo://a.example.com/x", true},
        {{"*://*.example.com/*"}, "foo://example.org/x", false},
        {{"file://"}, "file:///tmp/a", true},
        {{"file://"}, "http://example.com/", false},
        // Web URLs pass through the pseudo-scheme with their host and path.
        {{"hln-default-scheme://example.com/a b/*"}, "http://example.com/a%20b/c", true},
        {{"hln-default-scheme://example.com/*"}, "ftps://example.com/x", true},
        {{"hln-default-scheme://example.com/*"}, "http://example.org/x", false},
        {{"hln-default-scheme://example.com/*"}, "mailto:x@example.com", false},
        // ... but only with a host.
        {{"hln-default-scheme://*/*"}, "http:///x", false},
    };
    for (const auto& c : cases) {
        HLNWhitelist list(c.entries);
        // Capture starts after construction, so only the two decisions' lines are seen.
        plat::LogCapture log;
        EXPECT_EQ(list.URLIsAllowedLogFailure(url(c.url), false), c.allowed) << c.entries[0] << " " << c.url;
        EXPECT_EQ(list.URLIsAllowed(url(c.url)), c.allowed) << c.entries[0] << " " << c.url;
        std::vector<std::string> expected;
        if (!c.allowed)
            expected.push_back("ERROR whitelist rejection: url='" + url(c.url).absoluteString() + "'");
        EXPECT_EQ(log.lines(), expected) << c.entries[0] << " " << c.url;
    }
}

// With "tel:*" and the scheme-less "example.com", the allowed schemes are tel plus http, https,
// ftp and ftps. Upper-case variants, unlisted schemes and the empty text are refused.
TEST(HLNWhitelistTest, SchemeGate)
{
    HLNWhitelist list({"tel:*", "example.com"});
    for (const char* scheme : {"http", "https", "ftp", "ftps", "tel"})
        EXPECT_TRUE(list.schemeIsAllowed(scheme)) << scheme;
    for (const char* scheme : {"HTTP", "Tel", "mailto", "file", ""})
        EXPECT_FALSE(list.schemeIsAllowed(scheme)) << scheme;
}

// Four dot-separated parts, each a number up to 255 or "*". These fail: 256, three or five parts,
// letters, an empty part, a minus sign and a trailing space.
TEST(HLNWhitelistTest, IsIPv4Address)
{
    for (const char* text : {"1.2.3.4", "255.*.0.0", "*.*.*.*", "0.0.0.0"})
        EXPECT_TRUE(HLNWhitelist::isIPv4Address(text)) << text;
    for (const char* text : {"256.1.1.1", "1.2.3", "1.2.3.4.5", "a.b.c.d", "1..2.3", "", "1.2.3.-4", "1.2.3.4 "})
        EXPECT_FALSE(HLNWhitelist::isIPv4Address(text)) << text;
}

}  // namespace
