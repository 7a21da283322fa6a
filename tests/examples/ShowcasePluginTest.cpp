/*
 * Tests ShowcasePlugin through a FakeHost: the application's exit status stays failing until the
 * page reports, and each of the plugin's check actions answers with the status, message and keep
 * flag the page expects.
 */
#include "examples/showcase/native/ShowcasePlugin.h"

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "tests/support/FakeHost.h"

namespace {

using hln::test::FakeHost;

std::shared_ptr<FakeHost> showcaseHost()
{
    auto host = FakeHost::create();
    host->factories().registerClass<ShowcasePlugin>("ShowcasePlugin");
    // Maps the service name "Showcase" to the plugin, so batches that name "Showcase" reach it.
    host->mapService("Showcase", "ShowcasePlugin");
    return host;
}

TEST(ShowcasePluginTest, TheExitStatusFailsUntilThePageReportsAllChecksPassed)
{
    struct Case {
        const char* reports;  // the report calls, as a batch's commands
        int exitStatus;
        const char* line;     // the last report line, or "" for none
    };
    // No report keeps the failing status; [true, text] gives 0, while [false, text] or badly typed
    // arguments give 1, the latter with an empty text; with two reports the last one wins.
    const Case cases[] = {
        {"", ShowcasePlugin::kFailingExitStatus, ""},
        {R"(["Showcase1","Showcase","report",[true,"3 of 3"]])", 0, "Showcase report: all checks passed - 3 of 3"},
        {R"(["Showcase1","Showcase","report",[false,"2 of 3"]])", 1, "Showcase report: checks FAILED - 2 of 3"},
        {R"(["Showcase1","Showcase","report",["true",5]])", 1, "Showcase report: checks FAILED - "},
        {R"(["Showcase1","Showcase","report",[true,"ok"]],["Showcase2","Showcase","report",[false,"reloaded"]])", 1,
         "Showcase report: checks FAILED - reloaded"},
    };
    for (const auto& c : cases) {
        // Each case starts without a shared application, so no earlier case's exit status is read.
        plat::Application::setShared(nullptr);
        auto host = showcaseHost();
        plat::LogCapture capture;
        // Creating the plugin sets the failing status and logs the waiting line that the checks
        // below expect.
        host->getCommandInstance("showcase");  // at start, as config.xml's onload asks
        EXPECT_EQ(plat::Application::shared()->exitStatus(), ShowcasePlugin::kFailingExitStatus);
        if (*c.reports)
            host->deliverBatch(std::string("[") + c.reports + "]");
        EXPECT_EQ(plat::Application::shared()->exitStatus(), c.exitStatus) << c.reports;
        EXPECT_TRUE(capture.contains("Showcase: waiting for the page's report"));
        const auto lines = capture.lines();
        // With no report, the waiting line is still the last one logged.
        EXPECT_EQ(lines.back(), *c.line ? c.line : "Showcase: waiting for the page's report") << c.reports;
    }
}

TEST(ShowcasePluginTest, AnswersEachCheckOfThePage)
{
    auto host = showcaseHost();
    host->deliverBatch(R"([["S1","Showcase","echoArrayBuffer",[{"HLNType":"ArrayBuffer","data":"AAH+/w=="}]],)"
                       R"(["S2","Showcase","echoArrayBuffer",["not bytes"]],)"
                       R"(["S3","Showcase","multipart",[{"HLNType":"ArrayBuffer","data":"YWJj"},"t",2]],)"
                       R"(["S4","Showcase","keep",[3]],)"
                       R"(["S5","Showcase","keep",[1000]],)"
                       R"(["S6","Showcase","fail",["on purpose"]]])");
    std::vector<std::string> got;
    std::size_t keptS5 = 0;
    // S5 asks for 1000 results, so its results are only counted rather than listed.
    for (const auto& callback : host->page().callbacks()) {
        if (callback.callbackId == "S5")
            keptS5 += callback.keepCallback;
        else
            got.push_back(callback.callbackId + " " + std::to_string(callback.status) + " " + callback.messageJSON + " "
                          + std::to_string(callback.keepCallback));
    }
    // Status 1 is success and 9 an error here; "keep" with 3 gives three results, and only the
    // last clears keepCallback.
    EXPECT_EQ(got, (std::vector<std::string>{
                       R"(S1 1 {"HLNType":"ArrayBuffer","data":"AAH+/w=="} 0)",
                       R"(S2 9 "echoArrayBuffer takes bytes" 0)",
                       R"(S3 1 {"HLNType":"MultiPart","messages":[{"HLNType":"ArrayBuffer","data":"YWJj"},"t",2]} 0)",
                       "S4 1 1 1", "S4 1 2 1", "S4 1 3 0",
                       R"(S6 9 "on purpose" 0)",
                   }));
    EXPECT_EQ(keptS5, 99u);  // at most 100 results, the last closing the callback
}

}  // namespace
