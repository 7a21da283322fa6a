/*
 * Sends the AppAvailability plugin's checkAvailability command through a fake host, once per
 * argument array, and checks the one callback each batch produces. One scheme is registered as
 * openable first. Only a string whose scheme matches it, in any letter case, gets true. The test
 * also checks that asking never opens a URL.
 */
#include "Plugins/app-availability/AppAvailability.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/ui/Application.h"
#include "tests/support/FakeHost.h"

namespace {

using hln::test::FakeHost;

TEST(AppAvailabilityTest, AnswersTrueOnlyForAURLWhoseSchemeCanBeOpened)
{
    // Each case pairs a raw JSON argument array with the status and boolean message its callback
    // must carry: 1 with true, 9 with false.
    struct Case {
        const char* arguments;  // the command's argument array
        int status;
        bool available;
    };
    const Case cases[] = {
        { R"(["hollin-test://open/item?x=1"])", 1, true },
        { R"(["HOLLIN-TEST:item"])", 1, true },  // schemes have no case
        { R"(["hollin-nothing://open"])", 9, false },
        { R"(["a b"])", 9, false },
        { R"(["hollin-test://open item"])", 9, false },  // a blank: no URL
        { R"(["open/item"])", 9, false },                // no scheme
        { R"([""])", 9, false },
        { R"([])", 9, false },
        { R"([null])", 9, false },
        { R"([42])", 9, false },
        { R"([["hollin-test://open"]])", 9, false },
    };
    // This must happen before any batch is delivered, or the first two cases would answer false.
    plat::Application::shared()->addOpenableScheme("hollin-test");
    auto host = FakeHost::create();
    host->factories().registerClass<AppAvailability>("AppAvailability");
    host->mapService("AppAvailability", "AppAvailability");
    for (const auto& c : cases) {
        const std::size_t before = host->page().callbacks().size();
        host->deliverBatch(std::string(R"([["Check1","AppAvailability","checkAvailability",)") + c.arguments
                           + "]]");
        ASSERT_EQ(host->page().callbacks().size(), before + 1) << c.arguments;
        const auto& callback = host->page().callbacks().back();
        EXPECT_EQ(callback.status, c.status) << c.arguments;
        EXPECT_EQ(callback.message, HLNValue(c.available)) << c.arguments;
        EXPECT_EQ(callback.keepCallback, 0) << c.arguments;
    }
    EXPECT_TRUE(plat::Application::shared()->openedURLs().empty());  // asking opens nothing
}

}  // namespace
