/*
 * Exercises the command queue through a fake host: JSON command batches are enqueued, executed in
 * time-limited passes on the main queue, and observed as page callbacks and captured log lines.
 * Long batches are decoded on a manual background queue that only runs when
 * `manualBackground().runAll()` is called, so tests can check what has and has not run before and
 * after decoding. Each test creates its own host, and the helpers build batch text and read
 * callback ids in the order the page received them.
 */
#include "HollinLib/HLNCommandQueue.h"

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "tests/support/EchoPlugin.h"
#include "tests/support/FakeHost.h"
#include "tests/support/PlatformFixture.h"

namespace {

using hln::test::EchoPlugin;
using hln::test::FakeEngine;
using hln::test::FakeHost;
using hln::test::manualBackground;
using Journal = std::vector<std::string>;

std::string echoCommand(const std::string& id, const std::string& payload = "1")
{
    // Builds one command array, for example `["a","Echo","echo",[1]]` for `echoCommand("a")`;
    // callers add the outer brackets to make a batch.
    return R"([")" + id + R"(","Echo","echo",[)" + payload + "]]";
}

// A batch of one echo command whose text is exactly `units` UTF-16 units long; `filler`
// is a one-unit character repeated inside a string argument.
std::string batchOfLength(const std::string& id, std::size_t units, const std::string& filler = "x")
{
    std::string head = R"([[")" + id + R"(","Echo","echo",[")";
    std::string tail = R"("]]])";
    std::string text = head;
    // Counting starts at the fixed framing length, so one filler is added per missing unit; for id
    // "long" the framing is 25 + 4 = 29 units, so 4095 units needs 4066 fillers. A two-byte filler
    // still counts as one unit, which makes the byte length larger than `units`.
    for (std::size_t n = head.size() + tail.size(); n < units; ++n)
        text += filler;
    return text + tail;
}

// The ids come back in callback order, so comparing them to a list also checks execution order.
Journal callbackIds(FakeHost& host)
{
    Journal ids;
    for (const auto& callback : host.page().callbacks())
        ids.push_back(callback.callbackId);
    return ids;
}

// Only the first time slice runs here; any commands left over are run by later main-queue passes.
void run(FakeHost& host, const std::string& batch)
{
    host.queue().enqueueCommandBatch(batch);
    host.queue().executePending();
}

TEST(HLNCommandQueueTest, RunsCommandsInEightMillisecondSlices)
{
    auto host = FakeHost::create();
    std::string batch = "[";
    for (int i = 0; i < 10; ++i)
        batch += std::string(i ? "," : "") + R"([")" + std::to_string(i) + R"(","Echo","work",[3]])";
    batch += "]";
    run(*host, batch);
    // `executePending` has returned with commands still waiting, yet the queue does not report
    // itself as executing.
    EXPECT_FALSE(host->queue().currentlyExecuting());

    // 3 ms each: the test after the third command finds 9 ms > 8 and yields.
    std::vector<std::size_t> perPass { host->page().callbacks().size() };
    // Each pass records the running total of callbacks, and the loop ends when a pass reports no
    // work: 3 after the first slice, then 6, 9, and finally 10.
    while (plat::mainQueue().runOnePass() > 0)
        perPass.push_back(host->page().callbacks().size());
    EXPECT_EQ(perPass, (std::vector<std::size_t> { 3, 6, 9, 10 }));
    EXPECT_EQ(callbackIds(*host), (Journal { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9" }));
}

TEST(HLNCommandQueueTest, ReportsActionsSlowerThanTenMilliseconds)
{
    auto host = FakeHost::create();
    plat::LogCapture log;
    // Only the 12 ms action is logged, so an action taking exactly 10 ms is not reported.
    run(*host, R"([["a","Echo","work",[10]],["b","Echo","work",[12]]])");
    plat::mainQueue().runUntilIdle();
    EXPECT_EQ(log.lines(),
              Journal { "THREAD WARNING: ['Echo'] took '12.000000' ms. Plugin should use a background thread." });
    EXPECT_EQ(callbackIds(*host), (Journal { "a", "b" }));
}

TEST(HLNCommandQueueTest, DecodesLongBatchesInTheBackgroundKeepingArrivalOrder)
{
    struct Case {
        const char* name;
        std::size_t units;
        std::string filler;
        bool background;
    };
    // 4096 units is the first length decoded in the background; the two-byte filler gives more
    // than 4096 bytes at 4095 units and still stays on the main thread.
    const Case cases[] = {
        { "4095 units", 4095, "x", false },
        { "4096 units", 4096, "x", true },
        { "4095 units in more bytes", 4095, "\xC3\xA9", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = FakeHost::create();
        host->queue().enqueueCommandBatch(batchOfLength("long", c.units, c.filler));
        // `insert(0, "[")` wraps the single command into a one-element batch.
        host->queue().enqueueCommandBatch(echoCommand("short").insert(0, "[") + "]");
        // At most one background job is pending, because the short batch never goes to the
        // background.
        EXPECT_EQ(manualBackground().pending(), c.background ? 1u : 0u);
        host->queue().executePending();
        if (c.background) {
            // The short batch has not run either; it waits behind the long one to keep arrival
            // order.
            EXPECT_TRUE(host->page().callbacks().empty());  // the long batch is still decoding
            manualBackground().runAll();
        }
        plat::mainQueue().runUntilIdle();
        EXPECT_EQ(callbackIds(*host), (Journal { "long", "short" }));
    }
}

// Many echo commands, ids "0", "1", ..., as the elements of a batch (no brackets).
std::string echoCommands(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? "," : "") + echoCommand(std::to_string(i));
    return text;
}

TEST(HLNCommandQueueTest, BadBatchesNeverBlockTheOnesBehind)
{
    struct Case {
        const char* name;
        std::string batch;
        std::size_t errorLines;
    };
    // The 5000 spaces push these batches past the background-decode length, so the long cases are
    // read in the background.
    const std::string longPadding(5000, ' ');
    // Long enough to be read in chunks: none of its commands runs.
    const std::string manyThenBroken = "[" + echoCommands(400) + ",[\"x\",";
    const Case cases[] = {
        { "empty list", "[]", 1 },
        { "object", R"({"a":1})", 1 },
        { "unparsable", "[[\"x\",", 2 },
        { "long empty list", "[" + longPadding + "]", 1 },
        { "long unparsable", "[[\"x\"," + longPadding, 2 },
        { "long object", "{" + longPadding + "}", 1 },
        { "long, broken after many commands", manyThenBroken, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = FakeHost::create();
        plat::LogCapture log;
        host->queue().enqueueCommandBatch(c.batch);
        host->queue().enqueueCommandBatch("[" + echoCommand("after") + "]");
        host->queue().executePending();
        manualBackground().runAll();
        plat::mainQueue().runUntilIdle();
        // Every bad batch is dropped while the batch queued behind it still runs.
        EXPECT_EQ(callbackIds(*host), Journal { "after" });
        EXPECT_EQ(log.count("ERROR: empty or invalid command batch ignored"), 1u);
        // The unparsable cases expect one log line in addition to the ignored-batch error.
        EXPECT_EQ(log.lines().size(), c.errorLines);
    }
}

TEST(HLNCommandQueueTest, SkipsBatchElementsThatAreNotCommands)
{
    auto host = FakeHost::create();
    plat::LogCapture log;
    // Five elements are not commands: 5, `["x"]`, the object, null, and a command whose arguments
    // are not an array. Each of these is logged, and the valid commands on either side still run.
    run(*host, "[5," + echoCommand("a") + R"(,["x"],{"a":1},null,["b","Echo","echo","notAnArray"],)" + echoCommand("c") + "]");
    EXPECT_EQ(callbackIds(*host), (Journal { "a", "c" }));
    EXPECT_EQ(log.count("ERROR: Malformed command"), 5u);
}

TEST(HLNCommandQueueTest, DispatchFailuresAreLoggedAndNeverAnswered)
{
    struct Case {
        const char* command;
        std::string line;
    };
    const Case cases[] = {
        { R"(["c","","echo",[]])", "ERROR: Classname and/or methodName not found for command." },
        { R"(["c","Echo",null,[]])", "ERROR: Classname and/or methodName not found for command." },
        { R"(["c","Nowhere","echo",[]])",
          "ERROR: Plugin 'Nowhere' not found, or is not a HLNPlugin. Check your plugin mapping in config.xml." },
        { R"(["c","Device","foo",[]])", "ERROR: Method 'foo:' not defined in Plugin 'Device'" },
        // Members that are not actions cannot be reached from the page.
        { R"(["c","Device","dispose",[]])", "ERROR: Method 'dispose:' not defined in Plugin 'Device'" },
        { R"(["c","Device","setHasPendingOperation",[true]])",
          "ERROR: Method 'setHasPendingOperation:' not defined in Plugin 'Device'" },
        { R"(["c","Device","fail",[]])", "ERROR: Plugin 'Device' action 'fail' threw: boom" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto host = FakeHost::create();
        // The alias makes "Device" commands reach the Echo plugin class.
        host->mapService("Device", "Echo");
        plat::LogCapture log;
        auto command = HLNInvokedUrlCommand::commandFromJson(HLNValue::parse(c.command));
        ASSERT_TRUE(command);
        EXPECT_FALSE(host->queue().execute(*command));
        EXPECT_EQ(log.lines(), Journal { c.line });
        plat::mainQueue().runUntilIdle();
        EXPECT_TRUE(host->page().callbacks().empty());
        // The cast yields null when no EchoPlugin instance is returned, and the check is skipped.
        // Otherwise it confirms the rejected calls left the delegate unchanged and the pending
        // flag unset.
        if (auto device = std::dynamic_pointer_cast<EchoPlugin>(host->getCommandInstance("Device"))) {
            EXPECT_EQ(device->commandDelegate(), host->commandDelegate());
            EXPECT_FALSE(device->hasPendingOperation());
        }
    }
}

TEST(HLNCommandQueueTest, AThrowingActionDoesNotStopTheBatch)
{
    auto host = FakeHost::create();
    plat::LogCapture log;
    run(*host, "[" + echoCommand("a") + R"(,["b","Echo","fail",[]],)" + echoCommand("c") + "]");
    EXPECT_EQ(callbackIds(*host), (Journal { "a", "c" }));
    EXPECT_EQ(log.lines(), Journal { "ERROR: Plugin 'Echo' action 'fail' threw: boom" });
    EXPECT_FALSE(host->queue().currentlyExecuting());
}

TEST(HLNCommandQueueTest, FetchesQueuedCallsFromThePage)
{
    // Both engine modes must fetch and run the page's queued calls in the same order.
    for (auto mode : { FakeEngine::Mode::Synchronous, FakeEngine::Mode::Asynchronous }) {
        auto host = FakeHost::create(mode);
        host->deliverBatch("[" + echoCommand("a") + "," + echoCommand("b") + "]");
        plat::mainQueue().runUntilIdle();
        EXPECT_EQ(callbackIds(*host), (Journal { "a", "b" }));
        // The fetch script is the first script the engine is asked to run.
        EXPECT_EQ(host->engine().scripts().front(), "hollin.require('hollin/exec').nativeFetchMessages()");
        host->queue().fetchCommandsFromJs();  // nothing queued: the empty text is ignored
        plat::mainQueue().runUntilIdle();
        EXPECT_EQ(host->page().callbacks().size(), 2u);
    }
}

TEST(HLNCommandQueueTest, LoneSurrogatesReadAsReplacementCharactersAndTheCallIsAnswered)
{
    // JavaScript strings may hold lone surrogates; the page's JSON text escapes them.
    // Short and long batches (decoded on either side) read them the same way.
    for (std::size_t length : { std::size_t(0), HLNCommandQueue::kBackgroundDecodeLength }) {
        auto host = FakeHost::create();
        const std::string text = R"(a\ud800b \udc00 \\ud800 \ud83d\ude00 \uDBFF\uDBFF\uDFFF)";
        std::string batch = "[" + echoCommand("s1", "\"" + text + "\"") + "]";
        if (length)
            batch = "[" + echoCommand("s1", "\"" + text + std::string(length, ' ') + "\"") + "]";
        run(*host, batch);
        manualBackground().runAll();
        plat::mainQueue().runUntilIdle();
        ASSERT_EQ(callbackIds(*host), Journal { "s1" });
        std::string message = host->page().callbacks()[0].message.get<std::string>();
        // The trailing padding is trimmed so both lengths compare against the same text.
        message.erase(message.find_last_not_of(' ') + 1);
        EXPECT_EQ(message, "a\xEF\xBF\xBD" "b \xEF\xBF\xBD \\ud800 \xF0\x9F\x98\x80 \xEF\xBF\xBD\xF4\x8F\xBF\xBF");
    }
}

TEST(HLNCommandQueueTest, ALongBatchRunsWholeAndInOrderOnEitherReader)
{
    // The quick reader reads the first and leaves the second to the general reader (a
    // lone surrogate near its end); both run every command once, in order, before the
    // batch behind them.
    const std::string many = echoCommands(400);
    // An empty tail stays on the quick reader; the lone-surrogate command near the end sends the
    // batch to the general reader.
    for (const std::string& tail : { std::string(), "," + echoCommand("s", R"("\ud800")") }) {
        SCOPED_TRACE(tail.empty() ? "quick reader" : "general reader");
        auto host = FakeHost::create();
        host->queue().enqueueCommandBatch("[" + many + tail + "]");
        host->queue().enqueueCommandBatch("[" + echoCommand("after") + "]");
        host->queue().executePending();
        manualBackground().runAll();
        plat::mainQueue().runUntilIdle();
        Journal expected;
        for (int i = 0; i < 400; ++i)
            expected.push_back(std::to_string(i));
        if (!tail.empty())
            expected.push_back("s");
        expected.push_back("after");
        EXPECT_EQ(callbackIds(*host), expected);
    }
}

TEST(HLNCommandQueueTest, ALateDecoderAfterDisposeDoesNothing)
{
    auto host = FakeHost::create();
    // 5000 units is over the background-decode length, so decoding is still pending when `dispose`
    // runs, and no callback may appear afterwards.
    host->queue().enqueueCommandBatch(batchOfLength("late", 5000));
    host->queue().dispose();
    manualBackground().runAll();
    plat::mainQueue().runUntilIdle();
    EXPECT_TRUE(host->page().callbacks().empty());
}

}  // namespace
