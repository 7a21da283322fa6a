#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/net/HttpRequestHead.h"

namespace {

using namespace plat::http;

TEST(HttpRequestHead, FindsWhereAHeadEnds)
{
    using Status = HeadScan::Status;
    struct Case {
        std::string input;
        Status status;
        std::size_t length;
    } cases[] = {
        {"", Status::Incomplete, 0},
        {"GET / HTTP/1.1\r\nHost: a\r\n", Status::Incomplete, 0},
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", Status::Complete, 23},
        {"GET / HTTP/1.1\r\n\r\nGET /next", Status::Complete, 14},
        {"GET / HTTP/1.1\nHost: a\r\n\r\n", Status::Malformed, 0},
        {"GET / HTTP/1.1\r\nHost: a\n", Status::Malformed, 0},
        {"\n", Status::Malformed, 0},
        {"GET / HTTP/1.1\r\nX: " + std::string(maxHeadBytes, 'a'), Status::Malformed, 0},
        {"GET / HTTP/1.1\r\nX: " + std::string(maxHeadBytes - 19, 'a') + "\r\n\r\n", Status::Complete, maxHeadBytes},
        // A bare line feed after the head belongs to the next request.
        {"GET / HTTP/1.1\r\n\r\n\n", Status::Complete, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 40));
        const HeadScan scan = scanHead(c.input);
        EXPECT_EQ(scan.status, c.status);
        EXPECT_EQ(scan.length, c.length);
    }
}

TEST(HttpRequestHead, ParsesTheRequestLineAndTheHeadersItActsOn)
{
    const RequestHead head = parseRequestHead(
        "GET /a%20b?x#y HTTP/1.1\r\nHost:  localhost:8080 \r\nconnection: Keep-Alive, Close\r\nRANGE: bytes=0-1\r\n"
        "If-Range: \"t\"\r\nIf-None-Match: W/\"t\"\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
        "Cookie: a=1\r\nX-Other: \tvalue\t\r\nCookie: b=2\r\nContent-Length: 0");
    ASSERT_TRUE(head.valid);
    EXPECT_EQ(head.method, "GET");
    EXPECT_EQ(head.target, "/a%20b?x#y");
    EXPECT_FALSE(head.http10);
    EXPECT_EQ(head.hostCount, 1);
    EXPECT_EQ(head.host, "localhost:8080");
    EXPECT_TRUE(head.connectionClose);
    EXPECT_TRUE(head.connectionKeepAlive);
    EXPECT_FALSE(keepsAlive(head));
    EXPECT_EQ(head.range, "bytes=0-1");
    EXPECT_EQ(head.ifRange, "\"t\"");
    EXPECT_EQ(head.ifNoneMatch, "W/\"t\"");
    EXPECT_EQ(head.ifModifiedSince, "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(head.cookies, (std::vector<std::string_view> {"a=1", "b=2"}));

    struct Case {
        std::string text;
        bool valid;
        bool keepsAlive;
    } cases[] = {
        {"GET / HTTP/1.1", true, true},
        {"GET / HTTP/1.0", true, false},
        {"GET / HTTP/1.0\r\nConnection: keep-alive", true, true},
        {"HEAD / HTTP/1.1\r\nHost: a\r\nHost: b", true, true},  // counted, refused by the server
        {"GET / HTTP/2.0", false, false},
        {"GET /  HTTP/1.1", false, false},
        {"GET / HTTP/1.1 ", false, false},
        {"GET /", false, false},
        {" / HTTP/1.1", false, false},
        {"G(T / HTTP/1.1", false, false},
        {"GET /a\x7f HTTP/1.1", false, false},
        {"GET / HTTP/1.1\r\nNo colon", false, false},
        {"GET / HTTP/1.1\r\n: empty name", false, false},
        {"GET / HTTP/1.1\r\nBad Name: x", false, false},
        {"GET / HTTP/1.1\r\nX: a\x01", false, false},
        {"GET / HTTP/1.1\r\nX: a\r\n folded", false, false},
        {"GET / HTTP/1.1\r\nX: a\rb", false, false},
        {"GET / HTTP/1.1\r\nContent-Length: 3", false, false},
        {"GET / HTTP/1.1\r\nTransfer-Encoding: chunked", false, false},
        {std::string("GET / HTTP/1.1\r\nX\0: a", 21), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const RequestHead parsed = parseRequestHead(c.text);
        EXPECT_EQ(parsed.valid, c.valid);
        if (c.valid) {
            EXPECT_EQ(keepsAlive(parsed), c.keepsAlive);
        }
    }
}

TEST(HttpRequestHead, HostAndTargetMustNameThisOrigin)
{
    struct HostCase {
        std::string host;
        bool names;
    } hosts[] = {
        {"localhost:8080", true}, {"LOCALHOST:8080", true}, {"127.0.0.1:8080", true}, {"[::1]:8080", true},
        {"localhost", false}, {"localhost:80", false}, {"localhost:08080", false}, {"localhost:8080.evil", false},
        {"127.0.0.2:8080", false}, {"[::1]", false}, {"evil.example:8080", false}, {"", false},
    };
    for (const auto& c : hosts) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(hostNamesOrigin(c.host, 8080), c.names);
    }
    struct TargetCase {
        std::string target;
        std::optional<std::string> path;
    } targets[] = {
        {"/a/b.html", "/a/b.html"},
        {"/a/b.html?q=1#f", "/a/b.html"},
        {"/a%3Fb", "/a%3Fb"},
        {"http://localhost:8080/a?q", "/a"},
        {"HTTP://127.0.0.1:8080", "/"},
        {"http://[::1]:8080?q", "/"},
        {"http://localhost:8081/a", std::nullopt},
        {"http://evil.example/a", std::nullopt},
        {"http://localhost:8080@evil.example/a", std::nullopt},
        {"https://localhost:8080/a", std::nullopt},
        {"localhost:8080", std::nullopt},
        {"*", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : targets) {
        SCOPED_TRACE(c.target);
        const auto path = requestPath(c.target, 8080);
        EXPECT_EQ(path ? std::optional<std::string>(std::string(*path)) : std::nullopt, c.path);
    }
}

TEST(HttpRequestHead, TheSecretCookie)
{
    const std::string secret(64, 'f');
    const std::string good = "hollin-origin-8080=" + secret;
    const std::string spaced = "theme=dark;  hollin-origin-8080 = " + secret + " ;lang=en";
    const std::string otherPort = "hollin-origin-8081=" + secret;
    const std::string shorter = "hollin-origin-8080=" + secret.substr(1);
    const std::string longer = "hollin-origin-8080=" + secret + "f";
    const std::string quoted = "hollin-origin-8080=\"" + secret + "\"";
    const std::string prefixed = "xhollin-origin-8080=" + secret;
    const std::string twiceLastWrong = good + "; hollin-origin-8080=nope";
    struct Table {
        std::vector<std::string_view> headers;
        bool carries;
    } table[] = {
        {{good}, true},
        {{spaced}, true},
        {{"a=b", good}, true},
        {{twiceLastWrong}, true},
        {{}, false},
        {{otherPort}, false},
        {{shorter}, false},
        {{longer}, false},
        {{quoted}, false},
        {{prefixed}, false},
        {{"hollin-origin-8080"}, false},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.headers.empty() ? std::string("none") : std::string(c.headers.back()));
        EXPECT_EQ(carriesSecret(c.headers, "hollin-origin-8080", secret), c.carries);
    }
}

TEST(HttpRequestHead, SelectsOneByteRange)
{
    using Kind = RangeSelection::Kind;
    struct Case {
        std::string header;
        std::uint64_t total;
        Kind kind;
        std::uint64_t first;
        std::uint64_t last;
    } cases[] = {
        {"bytes=0-3", 100, Kind::Partial, 0, 3},
        {"BYTES=95-", 100, Kind::Partial, 95, 99},
        {"bytes=-4", 100, Kind::Partial, 96, 99},
        {"bytes=97-5000", 100, Kind::Partial, 97, 99},
        {"bytes=-500", 100, Kind::Partial, 0, 99},
        {"bytes=99-99", 100, Kind::Partial, 99, 99},
        {"bytes=0-", 1, Kind::Partial, 0, 0},
        {"bytes=0-99999999999999999999999", 100, Kind::Partial, 0, 99},
        {"bytes=100-", 100, Kind::Unsatisfiable, 0, 0},
        {"bytes=-0", 100, Kind::Unsatisfiable, 0, 0},
        {"bytes=99999999999999999999999-", 100, Kind::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0},
        {"bytes=-5", 0, Kind::Whole, 0, 0},
        {"", 100, Kind::Whole, 0, 0},
        {"bytes=0-1,4-5", 100, Kind::Whole, 0, 0},
        {"bytes=5-2", 100, Kind::Whole, 0, 0},
        {"bytes=x-y", 100, Kind::Whole, 0, 0},
        {"bytes=+1-2", 100, Kind::Whole, 0, 0},
        {"bytes=1", 100, Kind::Whole, 0, 0},
        {"items=0-3", 100, Kind::Whole, 0, 0},
        {"bytes", 100, Kind::Whole, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header + " of " + std::to_string(c.total));
        const RangeSelection range = selectRange(c.header, c.total);
        EXPECT_EQ(range.kind, c.kind);
        if (c.kind == Kind::Partial) {
            EXPECT_EQ(range.first, c.first);
            EXPECT_EQ(range.last, c.last);
        }
    }
}

TEST(HttpRequestHead, ValidatorsAndDates)
{
    struct stat info {};
    info.st_ino = 0x1f;
    info.st_size = 100;
    info.st_mtim = {784111777, 5};
    const std::string tag = entityTag(info);
    EXPECT_EQ(tag, "\"1f-64-ae1b981bc490a05\"");
    info.st_mtim.tv_nsec = 6;
    EXPECT_NE(entityTag(info), tag);

    EXPECT_EQ(httpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(httpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    struct DateCase {
        std::string text;
        std::optional<std::time_t> time;
    } dates[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
        {"Sun Nov  6 08:49:37 1994", std::nullopt},
        {"Sun, 06 Nox 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08-49-37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, xx Nov 1994 08:49:37 GMT", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& c : dates) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseHttpDate(c.text), c.time);
    }

    const std::string date = httpDate(784111777);
    const std::string older = httpDate(784111776);
    struct ValidatorCase {
        std::string name;
        std::string ifNoneMatch;
        std::string ifModifiedSince;
        std::string ifRange;
        bool notModified;
        bool rangeApplies;
    } cases[] = {
        {"nothing", "", "", "", false, true},
        {"the tag", tag, "", tag, true, true},
        {"a weak tag in a list", "\"x\", W/" + tag, "", "", true, true},
        {"any", "*", "", "", true, true},
        {"another tag, though the date matches", "\"x\"", date, "\"x\"", false, false},
        {"the date", "", date, date, true, true},
        {"an older date", "", older, older, false, false},
        {"no date", "", "soon", "soon", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RequestHead head;
        head.ifNoneMatch = c.ifNoneMatch;
        head.ifModifiedSince = c.ifModifiedSince;
        head.ifRange = c.ifRange;
        EXPECT_EQ(notModified(head, tag, 784111777), c.notModified);
        EXPECT_EQ(rangeApplies(head, tag, 784111777), c.rangeApplies);
    }
}

}  // namespace
