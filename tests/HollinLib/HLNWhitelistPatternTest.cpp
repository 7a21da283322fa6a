/*
 * Checks HLNWhitelistPattern in three ways. The static regexFromPattern turns one pattern text
 * into an expression source anchored only at the end. The constructor turns four optional texts
 * (scheme, host, port, path) into constraints, and an absent field or a star wildcard leaves that
 * part open. matches then tests a parsed URL against every constraint the pattern holds. Each
 * table builds a pattern from its row, compares the accessors or the match result, and prints the
 * row's inputs when it fails. The last test checks that matching gives the expected answers on
 * paths and hosts about a megabyte long.
 */
#include "HollinLib/HLNWhitelistPattern.h"

#include <gtest/gtest.h>

#include "platform/foundation/Url.h"

namespace {

using Text = std::optional<std::string>;
// Shorthand so an absent field reads as none in the tables, keeping each row on one line.
constexpr std::nullopt_t none = std::nullopt;

// Parses text into a URL and records a test failure when it does not parse. The failed row then
// goes on with about:blank, so the rest of the table still runs instead of reading an empty
// optional.
plat::Url url(const std::string& text)
{
    auto parsed = plat::Url::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(*plat::Url::parse("about:blank"));
}

TEST(HLNWhitelistPatternTest, RegexFromPatternEscapesAndExpandsWildcards)
{
    struct Case {
        const char* text;
        bool wildcards;
        const char* source;
    };
    const Case cases[] = {
        {"example.com", false, "example\\.com$"},
        {"a+b?(c)[d]{e}^f$g|h\\i/j*k", false, "a\\+b\\?\\(c\\)\\[d]\\{e\\}\\^f\\$g\\|h\\\\i\\/j\\*k$"},
        {"/a*b", true, "\\/a.*b$"},
        {"/app/*", true, "\\/app(\\/.*)?$"},
        {"/*", true, "(\\/.*)?$"},
        {"/app/*/x", true, "\\/app\\/.*\\/x$"},
        {"/app/*", false, "\\/app\\/\\*$"},
        {"", true, "$"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HLNWhitelistPattern::regexFromPattern(c.text, c.wildcards), c.source) << c.text;
}

TEST(HLNWhitelistPatternTest, FieldsBecomeConstraints)
{
    HLNWhitelistPattern open(none, none, none, none);
    EXPECT_EQ(open.scheme(), none);
    EXPECT_EQ(open.host(), none);
    EXPECT_EQ(open.port(), none);
    EXPECT_EQ(open.path(), none);

    HLNWhitelistPattern stars(std::string("*"), std::string("*"), std::string("*"), std::string("/*"));
    EXPECT_EQ(stars.scheme(), none);
    EXPECT_EQ(stars.host(), none);
    EXPECT_EQ(stars.port(), none);
    EXPECT_EQ(stars.path(), none);

    HLNWhitelistPattern full(std::string("https"), std::string("*.example.com"), std::string("8080"),
                             std::string("/app/*"));
    EXPECT_EQ(full.scheme(), "https$");
    EXPECT_EQ(full.host(), "([a-z0-9.-]*\\.)?example\\.com$");
    // port() is a nested optional: the outer layer says a port is required, the inner one holds
    // the number the text parsed to, 8080 here.
    EXPECT_EQ(full.port(), std::make_optional(std::optional<int>(8080)));
    EXPECT_EQ(full.path(), "\\/app(\\/.*)?$");
}

TEST(HLNWhitelistPatternTest, MatchesUrls)
{
    struct Case {
        Text scheme, host, port, path;
        const char* url;
        bool matches;
    };
    const Case cases[] = {
        // No fields: everything.
        {none, none, none, none, "tel:123", true},
        {none, none, none, none, "http://example.com/x", true},
        // Schemes: whole text, any case.
        {"HTTP", none, none, none, "http://example.com/", true},
        {"http", none, none, none, "https://example.com/", false},
        {"ht", none, none, none, "http://example.com/", false},
        // Hosts: "*." is the domain and every subdomain, in any case; nothing else.
        {none, "*.example.com", none, none, "http://example.com/", true},
        {none, "*.example.com", none, none, "http://a.b-c.example.com/", true},
        {none, "*.example.com", none, none, "http://WWW.Example.COM/", true},
        {none, "*.example.com", none, none, "http://evilexample.com/", false},
        {none, "*.example.com", none, none, "http://example.com.evil.org/", false},
        {none, "*.example.com", none, none, "http://a_b.example.com/", false},
        {none, "example.com", none, none, "http://EXAMPLE.com/", true},
        {none, "example.com", none, none, "http://www.example.com/", false},
        {none, "example.com", none, none, "http://examplexcom/", false},
        {none, "x", none, none, "tel:123", false},  // no host
        {none, "*", none, none, "tel:123", true},
        // Ports: the explicit port only.
        {none, none, "8080", none, "http://h:8080/", true},
        {none, none, "8080", none, "http://h/", false},
        {none, none, "8080", none, "http://h:80/", false},
        {none, none, "80", none, "http://h/", false},
        {none, none, "08080", none, "http://h:8080/", true},
        // Paths: whole, case-sensitive, decoded; "/*" at the end is optional.
        {none, none, none, "/app/*", "http://h/app", true},
        {none, none, none, "/app/*", "http://h/app/", true},
        {none, none, none, "/app/*", "http://h/app/x/y.html", true},
        {none, none, none, "/app/*", "http://h/App/x", false},
        {none, none, none, "/app/*", "http://h/apple", false},
        {none, none, none, "/app/*", "http://h/app%2Fx", true},
        {none, none, none, "/a*b*c", "http://h/abc", true},
        {none, none, none, "/a*b*c", "http://h/axxbyybc", true},
        {none, none, none, "/a*b*c", "http://h/axxcyyb", false},
        {none, none, none, "/a*b*c", "http://h/ab", false},
        {none, none, none, "/x.y", "http://h/x.y", true},
        {none, none, none, "/x.y", "http://h/xzy", false},  // "." is literal
        {none, none, none, "/x", "http://h/x/", false},
        {none, none, none, "/x", "http://h", false},
        // A decoded ".." segment never passes a path constraint.
        {none, none, none, "/app/*", "file:///app/..%2Fsecret", false},
        {none, none, none, "/app/*", "file:///app/%2E%2E/secret", false},
        {none, none, none, "/app/*", "file:///app/..x/y", true},
        {none, none, none, "/app/*", "file:///app/%00", false},  // no decoded path
        // All together.
        {"https", "*.example.com", "8443", "/api/*", "https://api.example.com:8443/api/v1", true},
        {"https", "*.example.com", "8443", "/api/*", "https://api.example.com:8443/web/v1", false},
    };
    // A fresh pattern per row; the failure message repeats every field, with "-" for an absent
    // one.
    for (const auto& c : cases) {
        HLNWhitelistPattern pattern(c.scheme, c.host, c.port, c.path);
        EXPECT_EQ(pattern.matches(url(c.url)), c.matches)
            << c.url << " scheme=" << c.scheme.value_or("-") << " host=" << c.host.value_or("-")
            << " port=" << c.port.value_or("-") << " path=" << c.path.value_or("-");
    }
}

// Port texts that do not fit an int still create a port constraint, but its inner value is empty,
// and then no URL matches. The texts are: a 20-digit number, one just above the largest 32-bit
// int, trailing letters, a leading "+" and the empty text. Even a URL with no port fails.
TEST(HLNWhitelistPatternTest, PortTextThatIsNoIntNeverMatches)
{
    for (const char* port : {"99999999999999999999", "2147483648", "80x", "+80", ""}) {
        HLNWhitelistPattern pattern(none, none, std::string(port), none);
        EXPECT_EQ(pattern.port(), std::make_optional(std::optional<int>())) << port;
        for (const char* text : {"http://h/", "http://h:80/", "http://h:65535/"})
            EXPECT_FALSE(pattern.matches(url(text))) << port << " " << text;
    }
}

// The path is two runs of 2^20 "a"s around one "b", ending in ".html", matched against the
// three-star pattern "/a*b*a*.html". The second URL lacks the "b" and the third has the wrong
// ending, so both must fail.
TEST(HLNWhitelistPatternTest, MegabyteUrlsMatchWithoutRecursion)
{
    const std::string filler(1 << 20, 'a');
    HLNWhitelistPattern path(none, none, none, std::string("/a*b*a*.html"));
    EXPECT_TRUE(path.matches(url("http://h/" + filler + "b" + filler + ".html")));
    EXPECT_FALSE(path.matches(url("http://h/" + filler + ".html")));
    EXPECT_FALSE(path.matches(url("http://h/" + filler + "b" + filler + ".htm")));

    // 2^19 copies of "a." give a megabyte of labels in front of the domain; the wildcard host must
    // still accept them before "example.com" and reject them before any other domain.
    std::string subdomains;
    for (int i = 0; i < (1 << 19); ++i)
        subdomains += "a.";
    HLNWhitelistPattern host(none, std::string("*.example.com"), none, none);
    EXPECT_TRUE(host.matches(url("http://" + subdomains + "example.com/")));
    EXPECT_FALSE(host.matches(url("http://" + subdomains + "evil.com/")));
}

}  // namespace
