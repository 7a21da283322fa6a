/*
 * Checks plat::isProductList against a table of user-agent texts, each marked with whether it must
 * be accepted.
 */
#include "platform/web/DefaultUserAgent.h"

#include <gtest/gtest.h>

namespace {

// The texts as WebKitGTK's user-agent setting takes or refuses them.
TEST(DefaultUserAgentTest, ProductListsAreWhatTheEngineTakes)
{
    // Taken rows include repeated spaces, nested parentheses and non-ASCII bytes in a comment;
    // refused ones include an empty text, a leading or trailing space, two slashes in one token as
    // in A/1/2 and the App/7 text, an unclosed comment and a comma.
    const struct {
        const char* text;
        bool taken;
    } cases[] = {
        {"A", true},
        {"A/1", true},
        {"A/1 B/2", true},
        {"A  B", true},
        {"A/1(x)", true},
        {"A (x)y", true},
        {"A/1 (a(b)c)", true},
        {"A/1 (\xc3\xa9)", true},
        {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Safari/605.1.15Hollin", true},
        {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Safari/605.1.15App/7", false},
        {"", false},
        {"A/1 ", false},
        {" A/1", false},
        {"A/1/2", false},
        {"A/(x)", false},
        {"(x) A", false},
        {"A/1 (x", false},
        {"A/1 (x\\)", false},
        {"A/1,B", false},
        {"A/1 (x\ny)", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::isProductList(c.text), c.taken) << c.text;
}

}  // namespace
