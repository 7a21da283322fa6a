#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

namespace {

TEST(LogTest, URLsAreLoggedWithoutQueryFragmentOrUserInfo)
{
    struct Case {
        const char* url;
        const char* logged;
    };
    const Case cases[] = {
        {"https://example.com/download?token=abc&x=1", "https://example.com/download"},
        {"https://example.com/page#access_token=abc", "https://example.com/page"},
        {"https://user:password@example.com:8443/a?b#c", "https://example.com:8443/a"},
        {"http://user@host", "http://host"},
        {"http://host/path@with/at", "http://host/path@with/at"},  // an "@" of the path stays
        {"http://host?q@x", "http://host"},
        {"file:///home/me/a%3Fb.txt", "file:///home/me/a%3Fb.txt"},
        {"mailto:someone@example.com?subject=x", "mailto:someone@example.com"},
        {"/a/plain/path?with=query", "/a/plain/path"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::urlForLog(c.url), c.logged) << c.url;
}

TEST(LogTest, URLsInsideAMessageAreLoggedAsURLsAre)
{
    struct Case {
        const char* text;
        const char* logged;
    };
    const Case cases[] = {
        {"cannot play https://user:pw@example.org/a.mp4?token=t now", "cannot play https://example.org/a.mp4 now"},
        {"Invalid URI \"rtsp://u@h/s#k\".", "Invalid URI \"rtsp://h/s\"."},
        {"from http://a@b?x to file:///tmp/c?d", "from http://b to file:///tmp/c"},
        {"at the end: http://u:p@host", "at the end: http://host"},
        {"no scheme ://u:p@host?x and a ? mark", "no scheme ://u:p@host?x and a ? mark"},
        {"no URL here? none#", "no URL here? none#"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::textForLog(c.text), c.logged) << c.text;
}

}  // namespace
