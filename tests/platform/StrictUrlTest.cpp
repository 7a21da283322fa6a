/*
 * Checks plat::StrictUrl::parse three ways. Text it accepts must split into scheme, host, path,
 * query and fragment, while absoluteString gives the input back byte for byte. Malformed text must
 * yield no URL. decodedPath and pathComponents must turn the raw path into decoded text and
 * segments. Each table row is one input with its expected parts, and each assertion names that
 * input.
 */
#include "platform/foundation/StrictUrl.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Strings = std::vector<std::string>;

TEST(StrictUrl, SplitsTheComponentsAsWritten)
{
    // Host, query and fragment are optional so a row can tell an absent part (nullopt) from one
    // that is present but empty, as with the trailing "?" in the fourth row giving an empty query.
    struct Case {
        const char* text;
        const char* scheme;
        std::optional<std::string> host;
        const char* path;
        std::optional<std::string> query;
        std::optional<std::string> fragment;
    } cases[] = {
        { "hlnfile://localhost/persistent/a%20b?v=1&w=2#top", "hlnfile", "localhost", "/persistent/a%20b", "v=1&w=2",
          "top" },
        { "HLNFILE://LocalHost/x", "HLNFILE", "LocalHost", "/x", std::nullopt, std::nullopt },
        { "hlnfile://localhost", "hlnfile", "localhost", "", std::nullopt, std::nullopt },
        { "hlnfile://user@localhost:80/x?", "hlnfile", "localhost", "/x", "", std::nullopt },
        { "http://[::1]:8080/", "http", "::1", "/", std::nullopt, std::nullopt },
        { "assets-library:", "assets-library", std::nullopt, "", std::nullopt, std::nullopt },
        { "file:///tmp/x", "file", "", "/tmp/x", std::nullopt, std::nullopt },
        { "a/b?c", "", std::nullopt, "a/b", "c", std::nullopt },  // a relative reference
    };
    for (const auto& c : cases) {
        auto url = plat::StrictUrl::parse(c.text);
        ASSERT_TRUE(url) << c.text;
        // The whole text must come back unchanged, including case, user info and port, even though
        // host() leaves user info and port out.
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme) << c.text;
        EXPECT_EQ(url->host(), c.host) << c.text;
        EXPECT_EQ(url->path(), c.path) << c.text;
        EXPECT_EQ(url->query(), c.query) << c.text;
        EXPECT_EQ(url->fragment(), c.fragment) << c.text;
    }
}

TEST(StrictUrl, RefusesWhatIsNotAUrl)
{
    // Each row breaks one rule: a raw space, tab or non-ASCII byte, a short or non-hex percent
    // escape, an unescaped quote, angle bracket, backslash, caret, backtick, brace or pipe, a
    // second "#", brackets outside a host, or a port with a letter in it.
    const char* texts[] = {
        "",
        "hlnfile://localhost/a b",
        "hlnfile://localhost/caf\xC3\xA9",
        "hlnfile://localhost/a%2",
        "hlnfile://localhost/a%zz",
        "hlnfile://localhost/a\"b",
        "hlnfile://localhost/<a>",
        "hlnfile://localhost/a\\b",
        "hlnfile://localhost/a^b",
        "hlnfile://localhost/a`b",
        "hlnfile://localhost/a{b}",
        "hlnfile://localhost/a|b",
        "hlnfile://localhost/a#b#c",
        "hlnfile://localhost/a[b]",
        "hlnfile://localhost:8x/a",
        "hlnfile://localhost/a\tb",
    };
    for (const char* text : texts)
        EXPECT_FALSE(plat::StrictUrl::parse(text)) << text;
}

TEST(StrictUrl, DecodedPathAndComponents)
{
    // One trailing slash is dropped ("/persistent//" decodes to "/persistent/"), and empty
    // segments vanish from the components. Splitting happens after decoding, so "..%2Fx" gives the
    // two parts ".." and "x". A path whose decoding is refused yields nullopt and no components.
    struct Case {
        const char* text;
        std::optional<std::string> decoded;
        Strings components;
    } cases[] = {
        { "hlnfile://localhost/temporary/dir/", "/temporary/dir", { "/", "temporary", "dir" } },
        { "hlnfile://localhost/persistent//", "/persistent/", { "/", "persistent" } },
        { "hlnfile://localhost/", "/", { "/" } },
        { "hlnfile://localhost", "", {} },
        { "hlnfile://localhost/t/a%20b/..%2Fx", "/t/a b/../x", { "/", "t", "a b", "..", "x" } },
        { "hlnfile://localhost/t/%00", std::nullopt, {} },
        { "hlnfile://localhost/t/%FF", std::nullopt, {} },  // not UTF-8
    };
    for (const auto& c : cases) {
        auto url = plat::StrictUrl::parse(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->decodedPath(), c.decoded) << c.text;
        EXPECT_EQ(url->pathComponents(), c.components) << c.text;
    }
}

}  // namespace
