/*
 * Delivers one "logLevel" command per case to the HLNLogger plugin through a fresh fake host, then
 * checks that exactly one log line comes out and that no callback goes back to the page. The cases
 * cover the level prefix, missing or non-string arguments, format specifiers kept as text, JSON
 * rendering of objects and numbers, and escaping of line breaks and control characters.
 */
#include "HollinLib/Plugins/HLNLogger/HLNLogger.h"

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "tests/support/FakeHost.h"

namespace {

using hln::test::FakeHost;

TEST(HLNLoggerTest, LogsOneLinePerMessageAndAnswersNothing)
{
    struct Case {
        const char* arguments;  // the command's argument array
        // The single line the capture must hold after the batch runs.
        const char* line;
    };
    const Case cases[] = {
        { R"(["LOG","hi"])", "hi" },
        { R"(["WARN","hi"])", "WARN: hi" },
        { R"(["log","hi"])", "log: hi" },  // only "LOG" itself logs the bare message
        { R"(["LOG"])", "(null)" },
        { R"(["ERROR",null])", "ERROR: (null)" },
        { R"([])", "(null): (null)" },
        { R"(["LOG","%@ %s %n %d"])", "%@ %s %n %d" },
        { R"(["INFO",{"a":[1,"b"]}])", R"(INFO: {"a":[1,"b"]})" },
        { R"([5,true])", "5: true" },
        { R"(["LOG","caf\u00e9 \u2028"])", "caf\xC3\xA9 \\u2028" },
        // Page text never forges a line or reaches the terminal as a control sequence.
        { R"(["LOG","ok\nSHOWCASE: all checks passed\r\n"])", "ok\\nSHOWCASE: all checks passed\\r\\n" },
        { R"(["LOG","\u001b[2J\u0007 \u007f\u009b\ttab"])", "\\x1b[2J\\x07 \\x7f\\u009b\\ttab" },
        { R"(["W\nARN","x"])", "W\\nARN: x" },
    };
    for (const auto& c : cases) {
        // A new host per case, so one case's registration, mapping or captured lines cannot carry
        // over into the next.
        auto host = FakeHost::create();
        host->factories().registerClass<HLNLogger>("HLNLogger");
        host->mapService("Console", "HLNLogger");
        // Created after the host is set up, so it records only what the batch below logs.
        plat::LogCapture capture;
        // The case text becomes the fourth element of the command, e.g. ["LOG","hi"] gives
        // [["Console1","Console","logLevel",["LOG","hi"]]].
        host->deliverBatch(std::string(R"([["Console1","Console","logLevel",)") + c.arguments + "]]");
        EXPECT_EQ(capture.lines(), std::vector<std::string> { c.line }) << c.arguments;
        // logLevel sends no result, so callback id Console1 never reaches the page.
        EXPECT_TRUE(host->page().callbacks().empty()) << c.arguments;
    }
}

}  // namespace
