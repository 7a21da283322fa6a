/*
 * Tests plat::Url parsing, resolution, file URL building and percent encoding, then the defaults,
 * header and method rules of plat::UrlRequest. Parsing keeps escapes as written except where the
 * expected strings show otherwise. resolve joins a reference onto a parsed base, and fileUrl and
 * decodedPath turn a file-system path into an encoded URL and back. The request tests check
 * case-insensitive header handling and that values able to break a request's line structure are
 * refused without changing what is stored.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/Url.h"
#include "platform/foundation/UrlRequest.h"

using plat::Url;
using plat::UrlRequest;

TEST(Url, ParsesAbsoluteUrlsKeepingTheirEncoding)
{
    struct Case {
        const char* text;
        const char* absolute;
        const char* scheme;
        const char* host;
        std::optional<int> port;
        const char* path;
        std::optional<std::string> query;
        std::optional<std::string> fragment;
    } cases[] = {
        {"HTTPS://Example.com:8443/a%20b/c.html?x=1%262&y#top", "https://Example.com:8443/a%20b/c.html?x=1%262&y#top",
         "https", "Example.com", 8443, "/a%20b/c.html", "x=1%262&y", "top"},
        {"http://127.0.0.1/", "http://127.0.0.1/", "http", "127.0.0.1", std::nullopt, "/", std::nullopt, std::nullopt},
        {"http://[::1]:80/x?", "http://[::1]:80/x?", "http", "::1", 80, "/x", "", std::nullopt},
        {"file:///tmp/a%2Fb", "file:///tmp/a%2Fb", "file", "", std::nullopt, "/tmp/a%2Fb", std::nullopt, std::nullopt},
        {"about:blank", "about:blank", "about", "", std::nullopt, "blank", std::nullopt, std::nullopt},
        {"hollin://ready", "hollin://ready", "hollin", "ready", std::nullopt, "", std::nullopt, std::nullopt},
        {"http://a/%7euser", "http://a/~user", "http", "a", std::nullopt, "/~user", std::nullopt, std::nullopt},
    };
    // The first row lowers the scheme but keeps the host's case and keeps %20 and %262. The last
    // row writes %7e back as "~".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = Url::parse(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->absoluteString(), c.absolute);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->fragment(), c.fragment);
        // isFileUrl is expected to follow the scheme alone.
        EXPECT_EQ(url->isFileUrl(), std::string(c.scheme) == "file");
    }
}

TEST(Url, RejectsTextThatIsNotAnAbsoluteUrl)
{
    // Refused: no scheme or an empty one, raw spaces or control bytes, a bad escape, and port
    // 99999, which is above 65535.
    for (const char* text : {"", "index.html", "/abs/path", "http://a/b c", "http://a b/", "http://a/%zz", "http://a:99999/",
                             "http://a/\n", "http://a/\x7F", "://nothing",
                             // Dot segments leave "//c" without a host, which cannot be written out.
                             "a:/b/..//c", "a:/b/../..//c"})
        EXPECT_FALSE(Url::parse(text)) << text;
    auto base = Url::parse("a:/b/c");
    ASSERT_TRUE(base);
    // Reaching the same host-less "//c" through resolve must also yield no URL.
    EXPECT_FALSE(Url::resolve("..//c", *base));
}

TEST(Url, ResolvesReferencesAgainstABase)
{
    auto base = Url::parse("http://a/b/c/d;p?q");
    auto fileBase = Url::parse("file:///app/www/index.html");
    ASSERT_TRUE(base && fileBase);
    struct Case {
        const Url& base;
        const char* reference;
        const char* expected;  // null: no URL
    } cases[] = {
        {*base, "g", "http://a/b/c/g"},
        {*base, "../g?y#s", "http://a/b/g?y#s"},
        {*base, "../../../g", "http://a/g"},
        {*base, "?y", "http://a/b/c/d;p?y"},
        {*base, "#s", "http://a/b/c/d;p?q#s"},
        {*base, "//other/x", "http://other/x"},
        {*base, "https://else/", "https://else/"},
        {*base, "", "http://a/b/c/d;p?q"},
        {*fileBase, "img/x%20y.png", "file:///app/www/img/x%20y.png"},
        {*fileBase, "img/x y.png", nullptr},
        {*fileBase, "%zz", nullptr},
    };
    for (const auto& c : cases) {
        auto resolved = Url::resolve(c.reference, c.base);
        if (!c.expected) {
            EXPECT_FALSE(resolved) << c.reference;
            continue;
        }
        ASSERT_TRUE(resolved) << c.reference;
        EXPECT_EQ(resolved->absoluteString(), c.expected);
    }
}

TEST(Url, FileUrlsPercentEncodeThePathAndDecodeBack)
{
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/tmp/a b/index.html", "file:///tmp/a%20b/index.html"},
        {"/data/ü#?%.txt", "file:///data/%C3%BC%23%3F%25.txt"},
        {"/x/", "file:///x/"},
    };
    // '#', '?' and '%' in a path are encoded so they cannot read as a query, a fragment or an
    // escape, and decodedPath must give the original path back.
    for (const auto& c : cases) {
        auto url = Url::fileUrl(c.path);
        ASSERT_TRUE(url) << c.path;
        EXPECT_EQ(url->absoluteString(), c.expected);
        EXPECT_TRUE(url->isFileUrl());
        EXPECT_EQ(url->decodedPath(), c.path);
    }
    // A relative path still yields a URL whose path starts with '/'. An embedded NUL or an empty
    // path yields none, and an escaped NUL is refused on decoding.
    auto relative = Url::fileUrl("www/index.html");
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->path().front(), '/');
    EXPECT_FALSE(Url::fileUrl(std::string("/a\0b", 4)));
    EXPECT_FALSE(Url::fileUrl(""));
    EXPECT_EQ(Url::parse("file:///a%00b")->decodedPath(), std::nullopt);
}

TEST(Url, PercentEncodingUsesTheNamedCharacterSet)
{
    using Set = Url::CharacterSet;
    struct Case {
        std::string text;
        Set set;
        const char* expected;
    } cases[] = {
        {"AZaz09-._~", Set::PathAllowed, "AZaz09-._~"},
        {"AZaz09-._~", Set::QueryValueAllowed, "AZaz09-._~"},
        {"/a b/c:d@e;f=g&h+i", Set::PathAllowed, "/a%20b/c:d@e;f=g&h+i"},
        {"a=b&c+d#e", Set::QueryValueAllowed, "a%3Db%26c%2Bd%23e"},
        {"/?:@!$'()*,;", Set::QueryValueAllowed, "/?:@!$'()*,;"},
        {"AZaz09-._~", Set::Unreserved, "AZaz09-._~"},
        {"a b&c=d+e;f/g?h#i", Set::Unreserved, "a%20b%26c%3Dd%2Be%3Bf%2Fg%3Fh%23i"},
        {"?#[]%\"<>\\^`{|}", Set::PathAllowed, "%3F%23%5B%5D%25%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"é\n", Set::PathAllowed, "%C3%A9%0A"},
        {std::string("a\0b", 3), Set::QueryValueAllowed, "a%00b"},
    };
    // PathAllowed keeps ':', '@', ';', '=', '&' and '+'. QueryValueAllowed escapes '=', '&', '+'
    // and '#', which would split query pairs. Unreserved keeps only letters, digits and "-._~".
    for (const auto& c : cases) {
        std::string encoded = Url::percentEncode(c.text, c.set);
        EXPECT_EQ(encoded, c.expected) << c.text;
        // The round trip is skipped for text containing NUL because percentDecode refuses %00, as
        // the last line checks.
        if (c.text.find('\0') == std::string::npos) {
            EXPECT_EQ(Url::percentDecode(encoded), c.text);
        }
    }
    EXPECT_EQ(Url::percentDecode("a%2"), std::nullopt);
    EXPECT_EQ(Url::percentDecode("%00"), std::nullopt);
}

TEST(UrlRequest, DefaultsAndCaseInsensitiveHeaders)
{
    UrlRequest request(*Url::parse("https://example.com/upload"));
    EXPECT_EQ(request.url().absoluteString(), "https://example.com/upload");
    EXPECT_EQ(request.cachePolicy(), UrlRequest::CachePolicy::UseProtocolCachePolicy);
    EXPECT_EQ(request.timeoutInterval(), 60.0);
    EXPECT_EQ(request.httpMethod(), "GET");
    EXPECT_TRUE(request.httpBody().empty());

    EXPECT_TRUE(request.setValueForHttpHeaderField("Content-Type", "text/plain"));
    // A second set under another spelling replaces the value but keeps the first spelling, so one
    // field remains under "Content-Type". The empty X-Empty value still counts, which gives two
    // fields.
    EXPECT_TRUE(request.setValueForHttpHeaderField("content-type", "application/json"));
    EXPECT_TRUE(request.setValueForHttpHeaderField("X-Empty", ""));
    EXPECT_EQ(request.valueForHttpHeaderField("CONTENT-TYPE"), "application/json");
    EXPECT_EQ(request.valueForHttpHeaderField("x-empty"), "");
    EXPECT_EQ(request.valueForHttpHeaderField("Accept"), std::nullopt);
    ASSERT_EQ(request.allHttpHeaderFields().size(), 2u);
    EXPECT_EQ(request.allHttpHeaderFields()[0].first, "Content-Type");
    request.removeHttpHeaderField("CONTENT-type");
    EXPECT_EQ(request.valueForHttpHeaderField("Content-Type"), std::nullopt);
    // Adding folds into the one field, as the first spelling.
    EXPECT_TRUE(request.addValueForHttpHeaderField("X-List", "a"));
    EXPECT_TRUE(request.addValueForHttpHeaderField("x-list", "b"));
    // A value containing CR LF is refused, and the field keeps "a,b".
    EXPECT_FALSE(request.addValueForHttpHeaderField("X-List", "c\r\nInjected: 1"));
    EXPECT_EQ(request.valueForHttpHeaderField("X-List"), "a,b");
    request.removeHttpHeaderField("X-List");

    EXPECT_TRUE(request.setHttpMethod("POST"));
    request.setHttpBody({1, 2, 3});
    request.setTimeoutInterval(5);
    request.setCachePolicy(UrlRequest::CachePolicy::ReloadIgnoringLocalCacheData);
    EXPECT_EQ(request.httpMethod(), "POST");
    EXPECT_EQ(request.httpBody(), (plat::Bytes{1, 2, 3}));
    EXPECT_EQ(request.timeoutInterval(), 5.0);
}

TEST(UrlRequest, RefusesMethodsAndHeadersThatCouldSplitTheRequest)
{
    UrlRequest request(*Url::parse("http://127.0.0.1/"));
    // Empty methods and methods containing a space or a line break are refused, and each refusal
    // leaves GET in place.
    for (const char* method : {"", "GET /x HTTP/1.1\r\nHost: evil", "PO ST", "GET\n"})
        EXPECT_FALSE(request.setHttpMethod(method)) << method;
    EXPECT_EQ(request.httpMethod(), "GET");

    // Values containing CR LF or NUL, and names that are empty or contain a space or a colon, are
    // all refused, so no field is stored.
    EXPECT_FALSE(request.setValueForHttpHeaderField("X-A", "1\r\nSet-Cookie: x"));
    EXPECT_FALSE(request.setValueForHttpHeaderField("X-A", std::string("1\0", 2)));
    EXPECT_FALSE(request.setValueForHttpHeaderField("Bad Name", "1"));
    EXPECT_FALSE(request.setValueForHttpHeaderField("", "1"));
    EXPECT_FALSE(request.setValueForHttpHeaderField("X:A", "1"));
    EXPECT_TRUE(request.allHttpHeaderFields().empty());
}
