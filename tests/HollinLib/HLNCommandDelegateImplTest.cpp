/*
 * Tests HLNCommandDelegateImpl through FakeHost, which joins a command queue, the delegate, a
 * FakeEngine and a FakePage. The main queue and a manually run background queue are driven step by
 * step, so the order in which commands run and results reach the page can be pinned. The tests
 * cover the callback id rule and the nativeCallback script, and when results are evaluated inside
 * or outside executePending. They also cover inline execution, batches the page returns from
 * evaluations, evalJs wrapping, large results sent as function calls, dropping results meant for
 * an earlier or foreign page, and how far pathForResource may reach.
 */
#include "HollinLib/HLNCommandDelegateImpl.h"

#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "HollinLib/HLNArrayBuffer.h"
#include "HollinLib/HLNBase64.h"
#include "HollinLib/HLNJSONWriter.h"
#include "HollinLib/HLNPluginResult.h"
#include "platform/foundation/Log.h"
#include "tests/support/EchoPlugin.h"
#include "tests/support/FakeHost.h"
#include "tests/support/PlatformFixture.h"

namespace {

using hln::test::FakeEngine;
using hln::test::FakeHost;
using hln::test::manualBackground;
using Journal = std::vector<std::string>;

// Builds a one-command batch entry whose callback id and only argument are both id. For example,
// echoCommand("a") gives ["a","Echo","echo",["a"]], so journal entries such as echo:a and
// callback:a can be matched to their command.
std::string echoCommand(const std::string& id, const std::string& action = "echo")
{
    return R"([")" + id + R"(","Echo",")" + action + R"(",[")" + id + R"("]])";
}

// Enqueueing alone runs nothing; executePending is what executes the queued batch.
void run(FakeHost& host, const std::string& batch)
{
    host.queue().enqueueCommandBatch(batch);
    host.queue().executePending();
}

TEST(HLNCommandDelegateImplTest, ResultScriptAndCallbackIdRule)
{
    struct Case {
        const char* name;
        std::optional<std::string> callbackId;
        bool delivered;
        bool logged;
    };
    // Accepted ids have up to 100 characters of letters, digits, '.', '_' and '-', and the empty
    // id is accepted too. Any other id is dropped with one log line. "INVALID" is dropped without
    // a log line.
    const Case cases[] = {
        { "100 characters", std::string(100, 'a'), true, false },
        { "all allowed characters", std::string("AZaz09._-"), true, false },
        { "empty", std::string(), true, false },
        { "101 characters", std::string(101, 'a'), false, true },
        { "blank", std::string("a b"), false, true },
        { "quote", std::string("a'b"), false, true },
        { "slash", std::string("a/b"), false, true },
        { "non-ASCII", std::string("caf\xC3\xA9"), false, true },
        { "null", std::nullopt, false, true },
        { "INVALID", std::string("INVALID"), false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = FakeHost::create();
        // The capture is made for each case, so only this case's log lines are compared.
        plat::LogCapture log;
        host->delegate().sendPluginResult(HLNPluginResult::resultWithStatusMessageAsInt(HLNResultStatus::OK, 1),
                                          c.callbackId);
        // Delivery is posted to the main queue; the page sees nothing until the queue is run.
        plat::mainQueue().runUntilIdle();
        EXPECT_EQ(host->page().callbacks().size(), c.delivered ? 1u : 0u);
        EXPECT_EQ(log.lines(), c.logged ? Journal { "Invalid callback id received by sendPluginResult" } : Journal {});
    }

    auto host = FakeHost::create();
    auto result = HLNPluginResult::resultWithStatusMessageAsString(HLNResultStatus::OK, "hello");
    result.setKeepCallbackAsBool(true);
    host->delegate().sendPluginResult(result, "Abc.1");
    plat::mainQueue().runUntilIdle();
    // In the script, OK is written as 1, the message as a JSON literal, keepCallback as 1 and the
    // fifth argument as 0.
    EXPECT_EQ(host->engine().scripts(),
              Journal { "hollin.require('hollin/exec').nativeCallback('Abc.1',1,\"hello\",1, 0)" });
    const auto& callback = host->page().callbacks().at(0);
    EXPECT_EQ(callback.message, "hello");
    EXPECT_EQ(callback.keepCallback, 1);
    EXPECT_EQ(callback.fifth, 0);
}

TEST(HLNCommandDelegateImplTest, ResultsInsideExecutePendingAreEvaluatedBeforeTheNextCommand)
{
    auto host = FakeHost::create();
    host->queue().enqueueCommandBatch("[" + echoCommand("a") + "," + echoCommand("b") + "]");
    host->queue().executePending();  // no pass of the main loop needed
    // Each result is evaluated before the next command runs, so callback:a comes before echo:b.
    EXPECT_EQ(host->page().journal, (Journal { "echo:a", "callback:a", "echo:b", "callback:b" }));
}

TEST(HLNCommandDelegateImplTest, ResultsOutsideExecutePendingWaitForALaterPass)
{
    // A command handed straight to execute: (the script-message road).
    auto host = FakeHost::create();
    // A command built straight from JSON bypasses the queue's pending list, so executePending's
    // rule of immediate delivery does not apply.
    auto command = HLNInvokedUrlCommand::commandFromJson(HLNValue::parse(echoCommand("a")));
    EXPECT_TRUE(host->queue().execute(*command));
    // Right after execute, the result has not reached the page yet.
    EXPECT_EQ(host->page().journal, Journal { "echo:a" });
    // One pass of the main queue is enough to deliver it.
    plat::mainQueue().runOnePass();
    EXPECT_EQ(host->page().journal, (Journal { "echo:a", "callback:a" }));

    // Results from background tasks reach the page on later passes, in posting order.
    host->queue().enqueueCommandBatch("[" + echoCommand("b", "echoInBackground") + ","
                                      + echoCommand("c", "echoInBackground") + "," + echoCommand("d") + "]");
    // b and c each leave a task on the manual background queue; d runs and is answered during
    // executePending.
    host->queue().executePending();
    EXPECT_EQ(manualBackground().pending(), 2u);
    manualBackground().runAll();
    // b's and c's results are produced off the main thread, so they are posted rather than
    // evaluated.
    EXPECT_EQ(host->page().callbacks().size(), 2u);  // a and d; b and c are posted
    plat::mainQueue().runUntilIdle();
    // The background results arrive after d's, with b before c as they were posted.
    EXPECT_EQ(host->page().journal, (Journal { "echo:a", "callback:a", "echoInBackground:b", "echoInBackground:c",
                                               "echo:d", "callback:d", "callback:b", "callback:c" }));

    // A delayed flush posts even the results of the commands it runs.
    host->queue().enqueueCommandBatch("[" + echoCommand("e") + "]");
    // The flush runs e at once, but its result waits for a later pass, so the count is still 4 and
    // becomes 5 only after the queue is run.
    host->delegate().flushCommandQueueWithDelayedJs();
    EXPECT_EQ(host->page().callbacks().size(), 4u);
    plat::mainQueue().runUntilIdle();
    EXPECT_EQ(host->page().callbacks().size(), 5u);
}

TEST(HLNCommandDelegateImplTest, InlineCommandsAnswerAtOnceUnlessSomethingWaitsOnTheMainQueue)
{
    struct Case {
        const char* name;
        bool scriptWaiting;      // the delegate posted a script before the command came
        HLNValue pageReturns;    // what the page's nativeCallback of "a" returns
        Journal atOnce;          // the journal right after executeInline
        Journal afterPasses;     // and once the main queue is idle
    };
    // This is the batch the page hands back in the third case.
    const std::string batch = "[" + echoCommand("c") + "]";
    // In a synchronous engine, a script already waiting on the main queue must be evaluated first,
    // so a's answer goes behind event:resume. A batch returned by a's callback runs before
    // executeInline returns.
    const Case cases[] = {
        { "idle: answered during the call", false, nullptr,
          { "echo:a", "callback:a" }, { "echo:a", "callback:a" } },
        { "a script waits: not overtaken", true, nullptr,
          { "echo:a" }, { "echo:a", "event:resume", "callback:a" } },
        { "the answer returns a batch: run right after", false, batch,
          { "echo:a", "callback:a", "echo:c", "callback:c" }, { "echo:a", "callback:a", "echo:c", "callback:c" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = FakeHost::create(FakeEngine::Mode::Synchronous);  // the page answers within the evaluation
        // The hook captures the case by reference; it is used only within this iteration, while c
        // is alive.
        host->page().onCallback = [&c](const hln::test::FakePage::Callback& callback) -> HLNValue {
            return callback.callbackId == "a" ? c.pageReturns : HLNValue(nullptr);
        };
        if (c.scriptWaiting)
            host->delegate().evalJs("hollin.fireDocumentEvent('resume');");
        auto command = HLNInvokedUrlCommand::commandFromJson(HLNValue::parse(echoCommand("a")));
        EXPECT_TRUE(host->queue().executeInline(*command));
        EXPECT_EQ(host->page().journal, c.atOnce);
        // The flag is clear afterwards even when a nested batch ran inside the call.
        EXPECT_FALSE(host->queue().currentlyExecuting());
        plat::mainQueue().runUntilIdle();
        EXPECT_EQ(host->page().journal, c.afterPasses);
    }
}

TEST(HLNCommandDelegateImplTest, BatchesReturnedByEvaluationsRunInTheOuterLoop)
{
    auto host = FakeHost::create(FakeEngine::Mode::Synchronous);
    // The page returns a new batch while handling a's result.
    host->page().onCallback = [](const hln::test::FakePage::Callback& callback) -> HLNValue {
        if (callback.callbackId == "a")
            return "[" + echoCommand("c") + "]";  // the page made a call while handling a's result
        return nullptr;
    };
    host->queue().enqueueCommandBatch("[" + echoCommand("a") + "," + echoCommand("b") + "]");
    host->queue().executePending();
    // The returned batch waits until the outer loop finishes b, so c is appended after b rather
    // than run in the middle.
    EXPECT_EQ(host->page().journal,
              (Journal { "echo:a", "callback:a", "echo:b", "callback:b", "echo:c", "callback:c" }));
    EXPECT_FALSE(host->queue().currentlyExecuting());
}

TEST(HLNCommandDelegateImplTest, EvalJsWrapsAndCollectsQueuedCalls)
{
    // Synchronous and asynchronous engines must give the same scripts and the same journal.
    for (auto mode : { FakeEngine::Mode::Synchronous, FakeEngine::Mode::Asynchronous }) {
        auto host = FakeHost::create(mode);
        // The page holds a batch that it hands over when the wrapper collects queued calls.
        host->page().queueBatch("[" + echoCommand("fromPage") + "]");
        host->delegate().evalJs("hollin.fireDocumentEvent('resume');");
        // evalJs always schedules, even when called on the main thread.
        EXPECT_TRUE(host->engine().scripts().empty());  // scheduled on the run loop
        plat::mainQueue().runUntilIdle();
        ASSERT_EQ(host->engine().scripts().size(), 2u);
        // The script is wrapped in nativeEvalAndFetch inside try/catch, so an exception is logged
        // in the page and does not reach the host.
        EXPECT_EQ(host->engine().scripts()[0],
                  "try{hollin.require('hollin/exec').nativeEvalAndFetch(function(){hollin.fireDocumentEvent('resume');})}"
                  "catch(e){console.log('exception nativeEvalAndFetch : '+e);};");
        // The page's queued command runs after the event it was wrapped with.
        EXPECT_EQ(host->page().journal, (Journal { "event:resume", "echo:fromPage", "callback:fromPage" }));
    }

    // Not scheduled: evaluated at once on the main thread ...
    auto host = FakeHost::create();
    // With the flag false on the main thread, the page has the event before the call returns. The
    // event's arguments are recorded as written.
    host->delegate().evalJsScheduledOnRunLoop("hollin.fireDocumentEvent('pause', null, true);", false);
    ASSERT_EQ(host->page().documentEvents().size(), 1u);
    EXPECT_EQ(host->page().documentEvents()[0].arguments, "'pause', null, true");
    // ... and posted from any other thread, where the web view may not be used.
    host->delegate().runInBackground(
        [delegate = &host->delegate()] { delegate->evalJsScheduledOnRunLoop("hollin.fireDocumentEvent('resign');", false); });
    // Running the background task does not touch the page yet.
    manualBackground().runAll();
    EXPECT_EQ(host->page().documentEvents().size(), 1u);
    plat::mainQueue().runUntilIdle();
    // The event arrives only once the main queue runs.
    EXPECT_EQ(host->page().documentEvents().size(), 2u);
}

TEST(HLNCommandDelegateImplTest, LargeResultsGoAsAFunctionCallWhereTheEngineHasOne)
{
    // The large string has exactly the threshold length, so the threshold itself counts as large.
    const std::string large(HLNCommandDelegateImpl::kDefaultFunctionCallThreshold, 'x');
    const std::string largeJSON = "\"" + large + "\"";
    const std::string withNul = large + std::string(1, '\0');
    const HLNBytes bytes(HLNCommandDelegateImpl::kDefaultFunctionCallThreshold, 7);
    // In every expected body, i is the callback id and m is the message, followed by keepCallback
    // and 0.
    const std::string call = "return hollin.require('hollin/exec').nativeCallback(i,1,";
    struct Case {
        const char* name;
        bool engineCallsFunctions;
        HLNPluginResult result;
        bool keep;
        std::string body;  // empty: a script text
        std::string argument;  // the message's argument "m"
        bool takesBatches = true;  // a completion is wanted (the "hlb" road's engines)
        std::optional<HLNBytes> bytesArgument {};  // "m" as bytes
    };
    const auto asBytes = HLNPluginResult::resultWithStatusMessageAsArrayBuffer(HLNResultStatus::OK, bytes);
    const HLNPluginResult binary(HLNResultStatus::OK, HLNValue::binary(bytes));
    // Plain text goes as m itself, and text with a NUL goes as a JSON literal that the page
    // parses. An array goes as JSON text. Bytes go as base64 wrapped in an ArrayBuffer object when
    // completions are wanted, and as a raw bytes argument when they are not. Small results, and
    // any result for an engine without function calls, stay on the script road.
    const Case cases[] = {
        { "small", true, HLNPluginResult(HLNResultStatus::OK, "hello"), false, "", "" },
        { "large text, as itself", true, HLNPluginResult(HLNResultStatus::OK, large), false, call + "m,0,0)", large },
        { "large text, kept", true, HLNPluginResult(HLNResultStatus::OK, large), true, call + "m,1,0)", large },
        { "large text with a NUL, as JSON", true, HLNPluginResult(HLNResultStatus::OK, withNul), false,
          call + "JSON.parse(m),0,0)", HLNJSONWriter::scriptLiteral(withNul) },
        { "large array buffer with a completion, as base64", true, asBytes, false,
          call + "{HLNType:'ArrayBuffer',data:m},0,0)", HLNBase64::encode(bytes) },
        { "large bytes with a completion, as base64", true, binary, false,
          call + "{HLNType:'ArrayBuffer',data:m},0,0)", HLNBase64::encode(bytes) },
        { "large array buffer, as bytes", true, asBytes, false, call + "m,0,0)", "", false, bytes },
        { "large bytes, as bytes", true, binary, false, call + "m,0,0)", "", false, bytes },
        { "large array, as JSON", true, HLNPluginResult(HLNResultStatus::OK, HLNValue::array({large})), false,
          call + "JSON.parse(m),0,0)", "[" + largeJSON + "]" },
        { "large text, an engine of texts only", false, HLNPluginResult(HLNResultStatus::OK, large), false, "", "" },
        { "large array buffer, an engine of texts only", false, asBytes, false, "", "" },
        { "large array buffer, an engine of texts only without completions", false, asBytes, false, "", "", false },
        { "large bytes, an engine of texts only", false, binary, false, "", "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = FakeHost::create();
        // Both engine flags are set before sending, since the delegate chooses the road when it
        // delivers.
        host->engine().callsFunctions = c.engineCallsFunctions;
        host->engine().takesBatches = c.takesBatches;
        auto result = c.result;
        result.setKeepCallbackAsBool(c.keep);
        host->delegate().sendPluginResult(result, "Abc.1");
        plat::mainQueue().runUntilIdle();
        if (c.body.empty()) {
            EXPECT_TRUE(host->engine().functionCalls.empty());
            ASSERT_EQ(host->page().callbacks().size(), 1u);
            // On the script road, the page sees the message with its bytes converted by
            // withBytesAsObjects.
            EXPECT_EQ(host->page().callbacks()[0].message, HLNArrayBuffer::withBytesAsObjects(c.result.message()));
            continue;
        }
        // On the function-call road no script is evaluated at all.
        EXPECT_TRUE(host->engine().scripts().empty());
        ASSERT_EQ(host->engine().functionCalls.size(), 1u);
        const auto& functionCall = host->engine().functionCalls[0];
        EXPECT_EQ(functionCall.body, c.body);
        ASSERT_EQ(functionCall.arguments.size(), 2u);
        EXPECT_EQ(functionCall.arguments[0].name, "i");
        EXPECT_EQ(functionCall.arguments[0].text, "Abc.1");
        EXPECT_EQ(functionCall.arguments[1].name, "m");
        // A bytes argument has empty text, and a text argument has empty bytes; both fields are
        // checked every time.
        EXPECT_EQ(functionCall.arguments[1].isBytes, c.bytesArgument.has_value());
        EXPECT_EQ(functionCall.arguments[1].text, c.argument);
        EXPECT_EQ(functionCall.arguments[1].bytes, c.bytesArgument.value_or(HLNBytes{}));
    }

    // The function-call road keeps the page rule: a result for an earlier page is dropped.
    auto host = FakeHost::create();
    // Function calls are on here, and the result is large, so only the page rule can stop the
    // call.
    host->engine().callsFunctions = true;
    plat::LogCapture log;
    // The callback id is tied to the page load current before simulateNewPage, which makes it
    // belong to an earlier page.
    const HLNCallbackId earlier("7", host->engine().pageLoad());
    host->engine().simulateNewPage();
    host->delegate().sendPluginResult(HLNPluginResult(HLNResultStatus::OK, large), earlier);
    plat::mainQueue().runUntilIdle();
    EXPECT_TRUE(host->engine().functionCalls.empty());
    EXPECT_EQ(log.count("Result for callback '7' dropped: it was asked by an earlier page"), 1u);
}

TEST(HLNCommandDelegateImplTest, ResultsGoOnlyToThePageThatAsked)
{
    // Callback ids restart with every page: a late result (from a background task, a
    // kept callback, a fetch that ran in the earlier page) must not reach the next one.
    auto host = FakeHost::create();
    // The first page starts a background echo for "1" and holds a kept command "2". Both results
    // come only after a new page has loaded.
    plat::LogCapture log;
    run(*host, "[" + echoCommand("1", "echoInBackground") + "]");
    auto kept = HLNInvokedUrlCommand::commandFromJson(HLNValue::parse(echoCommand("2")), host->engine().pageLoad());
    host->engine().simulateNewPage();
    manualBackground().runAll();
    host->delegate().sendPluginResult(HLNPluginResult(HLNResultStatus::OK, "event"), kept->callbackId());
    plat::mainQueue().runUntilIdle();
    EXPECT_TRUE(host->page().callbacks().empty());
    // Both results are dropped and logged, in the order they were sent.
    EXPECT_EQ(log.lines(), (Journal { "Result for callback '1' dropped: it was asked by an earlier page",
                                      "Result for callback '2' dropped: it was asked by an earlier page" }));

    // The new page's own calls are answered, at once and later.
    log.clear();
    // The new page reuses id "1", which is now answered. The journal's first entry comes from the
    // earlier page's command, whose result was dropped.
    run(*host, "[" + echoCommand("1") + "," + echoCommand("3", "echoInBackground") + "]");
    manualBackground().runAll();
    plat::mainQueue().runUntilIdle();
    EXPECT_EQ(host->page().journal,
              (Journal { "echoInBackground:1", "echo:1", "callback:1", "echoInBackground:3", "callback:3" }));

    // Nothing is evaluated while the page shown is not the application's, not even an
    // id of no particular page.
    host->engine().loadRequest(plat::UrlRequest(*plat::Url::parse("https://ads.example:8443/frame?id=7")));
    // The page loaded is not the application's, so no result is evaluated.
    host->engine().applicationPage = false;
    run(*host, "[" + echoCommand("4") + "]");
    // A bare id tied to no page load is dropped too.
    host->delegate().sendPluginResult(HLNPluginResult(HLNResultStatus::OK, 1), "5");
    plat::mainQueue().runUntilIdle();
    EXPECT_EQ(host->page().callbacks().size(), 2u);
    // Both drops name the shown page's origin with scheme, host and port. No other line is logged.
    EXPECT_EQ(log.count("dropped: the page shown is not of the application's origin (https://ads.example:8443)"), 2u);
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST(HLNCommandDelegateImplTest, BatchesInScriptAnswersRunOnlyFromTheApplicationsOwnPageLoad)
{
    // The host evaluates scripts in whatever page is shown (document events, the keyboard's
    // events); what such a script returns runs as commands only when the page it was sent
    // to was the application's own and is still shown when the answer comes.
    struct Case {
        // Each case is run twice, once through fetchCommandsFromJs and once as the answer to an
        // evaluated script.
        const char* name;
        bool applicationPage;
        bool newPageBeforeTheAnswer;
        bool takesBatches;
        const char* logLine;  // none: the batch runs
    };
    const Case cases[] = {
        {"the application's page", true, false, true, nullptr},
        {"another origin's page", false, false, true,
         "Command batch dropped: the script ran in a page that is not the application's own"},
        {"a page replaced meanwhile", true, true, true,
         "Command batch dropped: another page replaced the one the script ran in"},
        {"an engine of script messages", true, false, false,
         "Command batch dropped: this engine takes the page's calls only as script messages"},
    };
    for (const Case& c : cases) {
        for (bool fetch : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fetch ? ", fetched" : ", evaluated"));
            // An asynchronous engine answers on a later pass, which leaves room to replace the
            // page between the request and the answer.
            auto host = FakeHost::create(FakeEngine::Mode::Asynchronous);
            host->engine().applicationPage = c.applicationPage;
            host->engine().takesBatches = c.takesBatches;
            host->page().queueBatch("[" + echoCommand("secret-7") + "]");
            plat::LogCapture log;
            if (fetch)
                host->queue().fetchCommandsFromJs();
            else
                host->delegate().evalJsScheduledOnRunLoop("window.dispatchEvent(new Event('x'))", false);
            // The new page arrives after the request is sent but before the answer is handled.
            if (c.newPageBeforeTheAnswer)
                host->engine().simulateNewPage();
            plat::mainQueue().runUntilIdle();
            // A batch that runs shows the echo and its callback. A dropped batch runs nothing and
            // logs exactly its one line.
            const Journal ran = c.logLine ? Journal() : Journal({"echo:secret-7", "callback:secret-7"});
            const Journal logged = c.logLine ? Journal({c.logLine}) : Journal();
            EXPECT_EQ(host->page().journal, ran);
            EXPECT_EQ(log.lines(), logged);
        }
    }
}

TEST(HLNCommandDelegateImplTest, PassesThroughToTheHost)
{
    auto host = FakeHost::create();
    host->settingsValue = HLNValue { { "fullscreen", "true" } };
    // Settings come from the host as they are.
    EXPECT_EQ(host->delegate().settings(), host->settingsValue);
    EXPECT_EQ(host->delegate().userAgent(), "FakeHost/1.0");
    // A differently cased name gives the same instance the host returns for "echo".
    EXPECT_EQ(host->delegate().getCommandInstance("ECHO"), host->getCommandInstance("echo"));
    bool ranOffMain = false;
    host->delegate().runInBackground([&] { ranOffMain = !plat::isMainThread(); });
    // runInBackground leaves exactly one task on the manual queue and runs nothing itself.
    EXPECT_EQ(manualBackground().pending(), 1u);
    manualBackground().runAll();
    EXPECT_TRUE(ranOffMain);
}

TEST(HLNCommandDelegateImplTest, PathForResourceStaysInsideTheWebContentFolder)
{
    auto host = FakeHost::create();
    namespace fs = std::filesystem;
    // With no bundle set, every path is refused.
    EXPECT_FALSE(host->delegate().pathForResource("index.html"));  // no bundle yet
    const std::string bundleFolder = hln::test::makeTempDir();
    const fs::path www = fs::path(bundleFolder) / "www";
    fs::create_directories(www / "css" / "deep");
    // A folder named like a file checks that only regular files are returned.
    fs::create_directories(www / "folder.html");
    for (const char* file : { "index.html", "css/site.css", "css/deep/a.css" })
        std::ofstream(www / file) << "x";
    std::ofstream(fs::path(bundleFolder) / "secret.txt") << "x";
    // The bundle is set only after the no-bundle check above.
    host->bundleValue = std::make_shared<plat::Bundle>(bundleFolder);

    struct Case {
        const char* path;
        std::optional<fs::path> expected;
    };
    // Only regular files inside www are returned. Any path with "..", even css/../index.html which
    // would stay inside www, is refused, as are absolute paths, trailing slashes and the empty
    // path.
    const Case cases[] = {
        { "index.html", www / "index.html" },
        { "css/site.css", www / "css" / "site.css" },
        { "css/deep/a.css", www / "css" / "deep" / "a.css" },
        { "missing.html", std::nullopt },
        { "folder.html", std::nullopt },  // not a regular file
        { "css/", std::nullopt },
        { "../secret.txt", std::nullopt },
        { "css/../../secret.txt", std::nullopt },
        { "css/../index.html", std::nullopt },
        { "/etc/passwd", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto path = host->delegate().pathForResource(c.path);
        // ASSERT stops the case before a refused result would be dereferenced below.
        ASSERT_EQ(path.has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(fs::path(*path), *c.expected);
        }
    }
}

}  // namespace
