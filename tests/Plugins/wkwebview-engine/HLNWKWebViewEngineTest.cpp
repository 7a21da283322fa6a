// The WKWebView engine on the headless model: a FakeHost whose engine is the real
// HLNWKWebViewEngine driving a FakeWebView, with its loopback server on a free port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HollinLib/HLNIntentLauncher.h"
#include "HollinLib/HLNNotifications.h"
#include "HollinLib/HLNUserAgentUtil.h"
#include "Plugins/wkwebview-engine/HLNWKWeakScriptMessageHandler.h"
#include "Plugins/wkwebview-engine/HLNWKWebViewEngine.h"
#include "Plugins/wkwebview-engine/HLNWKWebViewUIDelegate.h"
#include "platform/ui/Application.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/ScriptedAlertPresenter.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/web/FakeWebView.h"
#include "platform/web/WebSession.h"
#include "tests/support/FakeHost.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/RecordingScriptMessageHandler.h"
#include "tests/support/RecordingWebViewDelegate.h"
#include "tests/support/LoopbackSockets.h"

using hln::test::FakeHost;

// The script panels' presenter is process-wide: no test sees another's.

namespace {

// Creates any missing parent directories first, so a case can write straight into the bundle's www
// folder. Binary mode writes the bytes as given, and an existing file is truncated. The stream's
// state is never checked, so a failed write only shows up through later expectations.
void writeFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Another program: a socket listening on a free port of 127.0.0.1, closed when it goes.
class PortHolder {
public:
    // Takes both the socket and its port from bindLoopback. While this object lives, the engine
    // cannot bind that port, which is how these tests make the loopback server fail.
    PortHolder()
    {
        const hln::test::BoundSocket bound = hln::test::bindLoopback(1);
        m_fd = bound.fd;
        m_port = bound.port;
    }
    // Closing on destruction frees the port when the holder goes out of scope, even if an
    // assertion ends the test early.
    ~PortHolder() { release(); }
    // Copying is deleted because two copies would close the same descriptor twice.
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    // 0 when no port could be held.
    std::uint16_t port() const { return m_port; }
    // Safe to call more than once: the descriptor is reset to -1, so a later call or the
    // destructor closes nothing a second time.
    void release()
    {
        // A negative descriptor means nothing is held, either because binding failed or because
        // release already ran.
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

private:
    // -1 means no socket is held; only release and the constructor change it.
    int m_fd = -1;
    // Stays 0 when bindLoopback gives no port; tests assert it is non-zero before relying on it.
    std::uint16_t m_port = 0;
};

// Each test gets a new temporary bundle and a new host. start() then builds the engine, so a test
// can change the host's settings, error URL or bundle files before the engine reads them.
class HLNWKWebViewEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder name holds a space and double quotes, so every path-to-URL and path-to-JSON
        // step is run on characters that need escaping;
        // AutoInjectWritesAnEncodedPathPrefixAsAJsonLiteral checks for My%20%22App%22.
        bundleDir = hln::test::makeTempDir() + "/My \"App\"";
        std::filesystem::create_directories(bundleDir + "/www");
        // A host made here is used by tests that call start() once. Table tests replace it before
        // each start() so that settings and plugins from one case never carry into the next.
        host = FakeHost::create();
    }

    // Builds the engine as the host does: created with a frame, then registered.
    void start(std::uint16_t port = 0)
    {
        // The bundle is set at start() rather than in SetUp, so it also applies to a host a test
        // created itself.
        host->bundleValue = std::make_shared<plat::Bundle>(bundleDir);
        // Port 0 is the default. A test that passes a port held by PortHolder gets an engine whose
        // server could not bind. The fatal ASSERT below returns only from start(), not from the
        // calling test.
        engine = HLNWKWebViewEngine::initWithFrame({{0, 0}, {320, 480}}, port);
        ASSERT_TRUE(engine);
        // The engine is set on the host before it is registered as a plugin, so registration finds
        // this same engine as the host's engine.
        host->engineOverride = engine;
        host->registerPluginWithClassName(engine, HLNWKWebViewEngine::kClassName);
        // The tests drive the page only through FakeWebView's simulate calls, so any other view
        // type fails here.
        view = std::dynamic_pointer_cast<plat::FakeWebView>(engine->wkWebView());
        ASSERT_TRUE(view);
    }

    // Built from the port the server reports rather than the one asked for, so with port 0 it
    // shows whichever port the server actually uses.
    std::string origin() const { return "http://localhost:" + std::to_string(engine->webServer()->port()); }

    // Path of the temporary bundle folder, with the quoted name added in SetUp.
    std::string bundleDir;
    std::shared_ptr<FakeHost> host;
    // Kept alive by the fixture. PanelsStillShowingCloseWithTheEngine resets it to destroy the
    // engine.
    std::shared_ptr<HLNWKWebViewEngine> engine;
    // The engine's own view, cast down so the tests can script navigations, messages and panels.
    std::shared_ptr<plat::FakeWebView> view;
};

TEST(HLNWKWebViewEngineRewriteTest, FileUrlsMapOntoTheLoopbackOrigin)
{
    struct Case {
        const char* file;
        const char* expected;
    };
    // The last two cases check that a query with & and an escaped space, and a fragment, survive
    // the rewrite unchanged.
    const Case cases[] = {
        {"file:///a/b.html", "http://localhost:8080/a/b.html"},
        {"file:///my%20app/c%23d.html", "http://localhost:8080/my%20app/c%23d.html"},
        {"file:///a/100%25%3F.html?x=1&y=%20#top", "http://localhost:8080/a/100%25%3F.html?x=1&y=%20#top"},
        {"file:///a/b.html#frag", "http://localhost:8080/a/b.html#frag"},
    };
    for (const auto& c : cases) {
        auto url = plat::Url::parse(c.file);
        ASSERT_TRUE(url) << c.file;
        auto rewritten = HLNWKWebViewEngine::loopbackURLForFileURL(*url, "http://localhost:8080");
        ASSERT_TRUE(rewritten) << c.file;
        EXPECT_EQ(rewritten->absoluteString(), c.expected);
    }
}

TEST_F(HLNWKWebViewEngineTest, LoadRequestRewritesFileUrlsAndPassesOthersUnchanged)
{
    start();
    // The file URL of the bundle page must load from the loopback origin. Its path is the bundle
    // folder percent-encoded with the PathAllowed set, followed by /www/index.html.
    engine->loadRequest(plat::UrlRequest(*plat::Url::fileUrl(bundleDir + "/www/index.html")));
    // Only file URLs are rewritten; https goes to the view with query and fragment unchanged.
    engine->loadRequest(plat::UrlRequest(*plat::Url::parse("https://example.org/x?y#z")));
    ASSERT_EQ(view->loads().size(), 2u);
    EXPECT_EQ(view->loads()[0].url, origin() + plat::Url::percentEncode(bundleDir, plat::Url::CharacterSet::PathAllowed)
                                        + "/www/index.html");
    EXPECT_EQ(view->loads()[1].url, "https://example.org/x?y#z");
    // canLoadRequest accepts even an unknown scheme; refusing navigations is the policy checks'
    // job, which later tests cover.
    EXPECT_TRUE(engine->canLoadRequest(plat::UrlRequest(*plat::Url::parse("bogus:x"))));
}

TEST_F(HLNWKWebViewEngineTest, BusyPortFailsClosed)
{
    // The holder must be created before start() so the port is already taken when the server tries
    // to bind it.
    PortHolder holder;  // another program holds the port
    ASSERT_NE(holder.port(), 0);
    const auto port = holder.port();

    plat::LogCapture log;
    start(port);
    // When the port is taken the engine keeps running but does not serve, and logs why once.
    EXPECT_FALSE(engine->isServing());
    EXPECT_TRUE(log.contains("the loopback origin cannot be served"));
    engine->loadRequest(plat::UrlRequest(*plat::Url::fileUrl(bundleDir + "/www/index.html")));
    engine->loadRequest(plat::UrlRequest(*plat::Url::parse("http://127.0.0.1:" + std::to_string(port) + "/x")));
    // A navigation to localhost on the held port is cancelled too, so no other program listening
    // there can serve the app's pages.
    EXPECT_EQ(view->simulateNavigation({"http://localhost:" + std::to_string(port) + "/y"}),
              plat::NavigationPolicy::Cancel);
    // Freeing the port now changes nothing already recorded: the engine does not retry binding
    // during these calls.
    holder.release();

    ASSERT_EQ(view->loads().size(), 2u);
    for (const auto& load : view->loads()) {
        EXPECT_EQ(load.kind, plat::FakeWebView::LoadKind::HTMLString);
        EXPECT_EQ(load.html, HLNWKWebViewEngine::kBuiltInErrorHTML);
    }
    // Three refusals are logged: two loads and one navigation.
    EXPECT_EQ(log.count("the loopback origin is not served by this application"), 3u);
}

TEST_F(HLNWKWebViewEngineTest, PreferencesBecomeWebViewSettings)
{
    start();
    // Defaults, with no settings on the host, as the engine sets them on the view.
    const plat::WebViewPreferences defaults = view->preferences();
    EXPECT_FALSE(defaults.mediaPlaybackRequiresUserAction);
    EXPECT_TRUE(defaults.allowsInlineMediaPlayback);
    EXPECT_FALSE(defaults.suppressesIncrementalRendering);
    EXPECT_TRUE(defaults.allowsAirPlayForMediaPlayback);
    EXPECT_TRUE(defaults.keyboardDisplayRequiresUserAction);
    EXPECT_TRUE(defaults.bounces);
    EXPECT_EQ(defaults.minimumFontSize, 0.0);
    EXPECT_FALSE(defaults.allowsLinkPreview);
    EXPECT_FALSE(defaults.scrollEnabled);
    EXPECT_FALSE(defaults.allowsBackForwardNavigationGestures);

    // Settings are read when the engine starts, so a new host with settings is followed by a
    // second start().
    host = FakeHost::create();
    // Keys are lower case and values are strings. Booleans accept "true"/"false", "yes"/"no" and
    // "1", and minimumfontsize is parsed as a number: "12.5" gives 12.5. "disallowoverscroll" true
    // turns bounces off, the inverse of its own value.
    host->settingsValue = {{"allowinlinemediaplayback", "false"},
                           {"suppressesincrementalrendering", "true"},
                           {"mediaplaybackallowsairplay", "no"},
                           {"keyboarddisplayrequiresuseraction", "false"},
                           {"disallowoverscroll", "true"},
                           {"minimumfontsize", "12.5"},
                           {"allowlinkpreview", "yes"},
                           {"scrollenabled", "true"},
                           {"allowbackforwardnavigationgestures", "1"}};
    start();
    const plat::WebViewPreferences set = view->preferences();
    EXPECT_FALSE(set.allowsInlineMediaPlayback);
    EXPECT_TRUE(set.suppressesIncrementalRendering);
    EXPECT_FALSE(set.allowsAirPlayForMediaPlayback);
    EXPECT_FALSE(set.keyboardDisplayRequiresUserAction);
    EXPECT_FALSE(set.bounces);
    EXPECT_EQ(set.minimumFontSize, 12.5);
    EXPECT_TRUE(set.allowsLinkPreview);
    EXPECT_TRUE(set.scrollEnabled);
    EXPECT_TRUE(set.allowsBackForwardNavigationGestures);
    // The user agent the view gets is the host's value, so the engine does not build its own here.
    EXPECT_EQ(view->customUserAgent(), "FakeHost/1.0");
}

// Each case is a (wk-plugin.js, hollin.js) pair of contents, where none means the file is absent,
// together with the number of user scripts expected and the log lines expected.
TEST_F(HLNWKWebViewEngineTest, BundleScriptsPresentMissingOrInvalid)
{
    struct Case {
        std::optional<std::string> wkPlugin;
        std::optional<std::string> hollin;
        std::size_t scripts;
        std::vector<std::string> lines;
    };
    // Cases: neither file present, both present with contents the engine is expected to fail to
    // load, and both loadable with auto-inject on, which gives two scripts.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, 0,
         {"HLNWKWebViewEngine: WK plugin was not found", "HLNWKWebViewEngine: hollin.js WAS NOT FOUND"}},
        {std::string("bad \xff"), std::string("bad \xc3"), 0,
         {"HLNWKWebViewEngine: WK plugin can not be loaded: ", "HLNWKWebViewEngine: hollin.js can not be loaded: "}},
        {std::string("wk();"), std::string("hollin();"), 2, {"HLNWKWebViewEngine: auto injecting hollin"}},
    };
    for (const auto& c : cases) {
        // Both files are removed first so contents written by the previous case do not leak into
        // this one.
        std::filesystem::remove(bundleDir + "/www/wk-plugin.js");
        std::filesystem::remove(bundleDir + "/www/hollin.js");
        if (c.wkPlugin)
            writeFile(bundleDir + "/www/wk-plugin.js", *c.wkPlugin);
        if (c.hollin)
            writeFile(bundleDir + "/www/hollin.js", *c.hollin);
        // A new host per case, because auto-injection is a setting read at start().
        host = FakeHost::create();
        host->settingsValue = {{"autoinjecthollin", "true"}};
        plat::LogCapture log;
        start();
        EXPECT_EQ(view->userContentController()->userScripts().size(), c.scripts);
        for (const auto& line : c.lines)
            EXPECT_TRUE(log.contains(line)) << line;
        // The XHR polyfill attempt is logged in every case, whether or not the scripts load.
        EXPECT_GE(log.count("HLNWKWebViewEngine: trying to inject XHR polyfill"), 1u);
        EXPECT_TRUE(log.contains("Using Ferrow WKWebView"));
    }
    // Without "AutoInjectHollin" only the plugin script is added.
    host = FakeHost::create();
    start();
    ASSERT_EQ(view->userContentController()->userScripts().size(), 1u);
    EXPECT_EQ(view->userContentController()->userScripts()[0].source, "wk();");
    EXPECT_TRUE(view->userContentController()->userScripts()[0].forMainFrameOnly);
}

TEST_F(HLNWKWebViewEngineTest, AutoInjectWritesAnEncodedPathPrefixAsAJsonLiteral)
{
    // Two identical pathPrefix lines: both must be replaced, not just the first. The line in
    // between must stay as it is.
    writeFile(bundleDir + "/www/hollin.js",
              "var pathPrefix = findHollinPath();\nx();\nvar pathPrefix = findHollinPath();\n");
    // "yes" counts as true for this setting as well.
    host->settingsValue = {{"autoinjecthollin", "yes"}};
    start();
    const auto& scripts = view->userContentController()->userScripts();
    ASSERT_EQ(scripts.size(), 1u);
    // The prefix is the loopback origin, the percent-encoded bundle path and "/www/". Because the
    // quotes in the folder name are already %22, the JSON string literal needs no escapes inside
    // it.
    const std::string prefix = origin() + plat::Url::percentEncode(bundleDir, plat::Url::CharacterSet::PathAllowed)
        + "/www/";
    ASSERT_NE(prefix.find("My%20%22App%22"), std::string::npos);
    const std::string line = "var pathPrefix = \"" + prefix + "\";";
    // Each placeholder line becomes a `var pathPrefix = "<prefix>";` line, and everything else,
    // including newlines, is kept.
    EXPECT_EQ(scripts[0].source, line + "\nx();\n" + line + "\n");
}

TEST_F(HLNWKWebViewEngineTest, HollinMessageExecutesOneCommandAtOnce)
{
    start();
    // A committed load gives messages a page to belong to; results are later checked against it.
    view->simulateLoadStarted(origin() + "/www/index.html");
    view->simulateLoadCommitted();
    // The body is [callbackId, service, action, args]. The command runs while the message is being
    // delivered, so the journal already has the entry before any queue runs.
    ASSERT_TRUE(view->simulateScriptMessage("hollin", {"cb1", "Echo", "echo", {"hi"}}));
    // Executed while the message is delivered, no batching.
    EXPECT_EQ(host->page().journal, std::vector<std::string>{"echo:cb1"});
    // The result of this single message reaches the page as one nativeCallback call. The fourth
    // argument is 0 here and 1 when the command keeps its callback, as the next test shows.
    plat::mainQueue().runUntilIdle();
    ASSERT_EQ(view->evaluatedScripts().size(), 1u);
    EXPECT_EQ(view->evaluatedScripts()[0], "hollin.require('hollin/exec').nativeCallback('cb1',1,\"hi\",0, 0)");

    // A null callback id still runs the command, which is the second journal entry. By the check
    // below it has added no script to the page.
    ASSERT_TRUE(view->simulateScriptMessage("hollin", {nullptr, "Echo", "echo", {"x"}}));
    EXPECT_EQ(host->page().journal.size(), 2u);

    // A message carries the page it came from: its late result never reaches the next page.
    plat::LogCapture log;
    // echoInBackground gives its result only once the manual background queue runs, so the page
    // can change in between.
    ASSERT_TRUE(view->simulateScriptMessage("hollin", {"cb2", "Echo", "echoInBackground", {"late"}}));
    view->simulateLoadStarted(origin() + "/www/other.html");
    view->simulateLoadCommitted();
    // The background work must run before the main queue, so that the late result is posted and
    // then dropped for belonging to the earlier page.
    hln::test::manualBackground().runAll();
    plat::mainQueue().runUntilIdle();
    EXPECT_EQ(view->evaluatedScripts().size(), 1u);
    EXPECT_TRUE(log.contains("Result for callback 'cb2' dropped: it was asked by an earlier page"));
}

// The first result of a pass reaches the page at once, those after it in one evaluation
// at the pass's end, each call in order and on its own, before any later script of the
// engine; never in a page load that did not ask.
TEST_F(HLNWKWebViewEngineTest, TheFirstResultOfAPassGoesAtOnceAndTheRestInOneEvaluationInOrder)
{
    start();
    view->simulateLoadStarted(origin() + "/www/index.html");
    view->simulateLoadCommitted();
    // Builds the expected nativeCallback script for an id, the JSON of the message and the keep
    // flag: for example result("cb3", "\"c\"", 1) is nativeCallback('cb3',1,"c",1, 0).
    const auto result = [](const std::string& id, const std::string& message, int keep) {
        return "hollin.require('hollin/exec').nativeCallback('" + id + "',1," + message + "," + std::to_string(keep)
            + ", 0)";
    };
    // Each held result is wrapped in its own try/catch with a newline, so a throwing callback does
    // not stop the ones after it in the same evaluation.
    const auto inTry = [](const std::string& script) { return "try{" + script + "}catch(e){}\n"; };

    // Four messages in one pass, the third keeping its callback; then a script of the
    // engine's own in the same pass goes after them.
    ASSERT_TRUE(view->simulateScriptMessage("hollin", {"cb1", "Echo", "echo", {"a"}}));
    // The first result of the pass has been evaluated synchronously, during delivery.
    ASSERT_EQ(view->evaluatedScripts().size(), 1u);
    EXPECT_EQ(view->evaluatedScripts()[0], result("cb1", "\"a\"", 0));
    ASSERT_TRUE(view->simulateScriptMessage("hollin", {"cb2", "Echo", "echo", {"b"}}));
    // The extra true argument is what makes the engine keep cb3's callback, shown by keep=1 in the
    // expected script.
    ASSERT_TRUE(view->simulateScriptMessage("hollin", {"cb3", "Echo", "echo", {"c", true}}));
    ASSERT_TRUE(view->simulateScriptMessage("hollin", {"cb4", "Echo", "echo", {"d"}}));
    EXPECT_EQ(host->page().journal, (std::vector<std::string>{"echo:cb1", "echo:cb2", "echo:cb3", "echo:cb4"}));
    // cb2 to cb4 have run but are held; nothing more has been evaluated yet.
    EXPECT_EQ(view->evaluatedScripts().size(), 1u);
    // The engine's own script flushes the held results first, as one evaluation, and then runs
    // itself, so it never runs ahead of earlier results.
    engine->evaluateJavaScript("after()", {});
    ASSERT_EQ(view->evaluatedScripts().size(), 3u);
    EXPECT_EQ(view->evaluatedScripts()[1],
              inTry(result("cb2", "\"b\"", 0)) + inTry(result("cb3", "\"c\"", 1)) + inTry(result("cb4", "\"d\"", 0)));
    EXPECT_EQ(view->evaluatedScripts()[2], "after()");
    // Running the queue, which ends the pass, sends nothing again: the held results were already
    // flushed.
    plat::mainQueue().runUntilIdle();
    EXPECT_EQ(view->evaluatedScripts().size(), 3u);

    // A pass of two: the end of the pass evaluates the second as it is.
    ASSERT_TRUE(view->simulateScriptMessage("hollin", {"cb5", "Echo", "echo", {"e"}}));
    ASSERT_TRUE(view->simulateScriptMessage("hollin", {"cb6", "Echo", "echo", {"f"}}));
    EXPECT_EQ(view->evaluatedScripts().size(), 4u);
    plat::mainQueue().runUntilIdle();
    // With only one held result, the end of the pass evaluates it bare, not wrapped in try/catch.
    ASSERT_EQ(view->evaluatedScripts().size(), 5u);
    EXPECT_EQ(view->evaluatedScripts()[3], result("cb5", "\"e\"", 0));
    EXPECT_EQ(view->evaluatedScripts()[4], result("cb6", "\"f\"", 0));

    // A page that commits before the end of the pass never sees the results held for the
    // one that asked.
    plat::LogCapture log;
    ASSERT_TRUE(view->simulateScriptMessage("hollin", {"cb7", "Echo", "echo", {"g"}}));
    ASSERT_TRUE(view->simulateScriptMessage("hollin", {"cb8", "Echo", "echo", {"h"}}));
    ASSERT_TRUE(view->simulateScriptMessage("hollin", {"cb9", "Echo", "echo", {"i"}}));
    // A new page commits while cb8 and cb9 are still held; cb7 has already gone to the old page.
    view->simulateLoadStarted(origin() + "/www/other.html");
    view->simulateLoadCommitted();
    plat::mainQueue().runUntilIdle();
    ASSERT_EQ(view->evaluatedScripts().size(), 6u);
    EXPECT_EQ(view->evaluatedScripts()[5], result("cb7", "\"g\"", 0));
    // At the end of the pass both held results are dropped and counted in a single log line.
    EXPECT_TRUE(log.contains("HLNWKWebViewEngine: 2 result(s) dropped: the page they were sent to has gone"));
}

TEST_F(HLNWKWebViewEngineTest, MalformedOrMisnamedMessagesAreDropped)
{
    start();
    // The current page is on the app's origin, so only the body's shape decides whether a message
    // is dropped.
    view->setCurrentUrl(origin() + "/www/index.html");
    // Malformed bodies: not an array, null, an object, three elements, five elements, a number as
    // the callback id, a number as the service, a null action, and a string instead of an args
    // array. The null id accepted earlier shows that only a null id, not any non-string, is
    // allowed.
    const std::vector<plat::Value> bodies = {
        "text", nullptr, plat::Value::object(), {"cb", "Echo", "echo"}, {"cb", "Echo", "echo", {}, 1},
        {1, "Echo", "echo", {}}, {"cb", 2, "echo", {}}, {"cb", "Echo", nullptr, {}}, {"cb", "Echo", "echo", "x"},
    };
    for (const auto& body : bodies) {
        plat::LogCapture log;
        // true means a handler took the message. Each bad body logs exactly one drop line and runs
        // nothing.
        EXPECT_TRUE(view->simulateScriptMessage("hollin", body));
        EXPECT_EQ(log.lines().size(), 1u) << body.dump();
        EXPECT_TRUE(log.contains("dropped a \"hollin\" message")) << body.dump();
    }
    // Handler names are matched case-sensitively: "HOLLIN" and unknown names reach no handler, so
    // delivery reports false.
    EXPECT_FALSE(view->simulateScriptMessage("HOLLIN", {"cb", "Echo", "echo", {}}));
    EXPECT_FALSE(view->simulateScriptMessage("other", {"cb", "Echo", "echo", {}}));
    EXPECT_TRUE(host->page().journal.empty());
}

TEST_F(HLNWKWebViewEngineTest, OnlyTheTopLevelFrameOfTheAppsOriginReachesTheBridge)
{
    start();
    const plat::Value command = {"cb", "Echo", "echo", {"x"}};
    const std::string other = "http://127.0.0.2:8081";
    const std::vector<std::pair<plat::FrameInfo, std::string>> refused = {
        {{false, origin()}, "a sub-frame of " + origin()},
        {{false, other}, "a sub-frame of " + other},
        {{true, other}, "the top-level frame of " + other},
        {{true, "null"}, "the top-level frame of null"},
        {{true, "file://"}, "the top-level frame of file://"},
        {{true, "http://localhost:1"}, "the top-level frame of http://localhost:1"},
        {{}, "a sub-frame of null"},  // a backend that cannot tell
    };
    for (const auto& [frame, from] : refused) {
        // stopScroll follows the same frame rule as hollin, and each refusal logs one line that
        // names the message and the frame.
        for (const char* name : {"hollin", "stopScroll"}) {
            plat::LogCapture log;
            EXPECT_TRUE(view->simulateScriptMessage(name, command, frame));
            EXPECT_EQ(log.lines(), std::vector<std::string>{"HLNWKWebViewEngine: dropped a \"" + std::string(name)
                                                             + "\" message from " + from});
        }
    }
    // The queue is run so that any deferred work from a refused message would show; none does.
    plat::mainQueue().runUntilIdle();
    EXPECT_TRUE(host->page().journal.empty());
    EXPECT_TRUE(view->evaluatedScripts().empty());

    // The same command from the own top-level frame goes through, so the refusals above came from
    // the frame alone.
    EXPECT_TRUE(view->simulateScriptMessage("hollin", command, plat::FrameInfo{true, origin()}));
    EXPECT_EQ(host->page().journal, std::vector<std::string>{"echo:cb"});
}

TEST_F(HLNWKWebViewEngineTest, StopScrollFiresThePageEvent)
{
    start();
    view->setCurrentUrl(origin() + "/www/index.html");
    plat::LogCapture log;
    // The body is ignored: any value fires the page's stop-scroll event.
    EXPECT_TRUE(view->simulateScriptMessage("stopScroll", "anything"));
    EXPECT_TRUE(log.contains("HLNWKWebViewEngine: handleStopScroll"));
    ASSERT_FALSE(view->evaluatedScripts().empty());
    EXPECT_EQ(view->evaluatedScripts().back(), "window.FerrowStopScroll.fire()");
}

TEST_F(HLNWKWebViewEngineTest, UpdateWithInfoAddsHandlersAndReplacesTheDelegates)
{
    start();
    view->setCurrentUrl(origin() + "/www/index.html");
    auto share = std::make_shared<hln::test::RecordingScriptMessageHandler>();
    auto impostor = std::make_shared<hln::test::RecordingScriptMessageHandler>();
    auto delegate = std::make_shared<hln::test::RecordingWebViewDelegate>();
    {
        plat::LogCapture log;
        // One call can add handlers, replace both delegates and apply preferences. Here the
        // preference key is capitalised, unlike the lower-case host settings.
        engine->updateWithInfo({
            {kHLNWebViewEngineScriptMessageHandlers,
             HLNWKWebViewEngine::ScriptMessageHandlers {{"share", share}, {"hollin", impostor}}},
            {kHLNWebViewEngineWKNavigationDelegate, std::shared_ptr<plat::WebViewNavigationDelegate>(delegate)},
            {kHLNWebViewEngineWKUIDelegate, std::shared_ptr<plat::WebViewUIDelegate>(delegate)},
            {kHLNWebViewEngineWebViewPreferences, HLNValue {{"MinimumFontSize", "12"}}},
        });
        // Only the taken name is refused, by the controller.
        EXPECT_EQ(log.lines().size(), 1u);
        // Adding a second "hollin" is refused by the view's user content controller, not by the
        // engine, and the other entries still apply.
        EXPECT_TRUE(log.contains("hollin"));
    }
    EXPECT_EQ(view->preferences().minimumFontSize, 12.0);

    // The new handler hears its name by the bridge's rule; "hollin" stays the engine's.
    EXPECT_TRUE(view->simulateScriptMessage("share", "from the page"));
    // A handler added this way is guarded like hollin: the sub-frame message is dropped, so only
    // one message reaches share.
    EXPECT_TRUE(view->simulateScriptMessage("share", "from a frame", plat::FrameInfo {false, origin()}));
    ASSERT_EQ(share->messages.size(), 1u);
    EXPECT_EQ(share->messages[0].body, "from the page");
    EXPECT_TRUE(view->simulateScriptMessage("hollin", {"cb", "Echo", "echo", {"x"}}));
    // The engine's own hollin handler stays in place; the impostor hears nothing.
    EXPECT_TRUE(impostor->messages.empty());
    EXPECT_EQ(host->page().journal, std::vector<std::string> {"echo:cb"});

    // The delegates, kept by the engine, now hear the navigations and the panels.
    std::weak_ptr<hln::test::RecordingWebViewDelegate> kept = delegate;
    delegate.reset();
    ASSERT_FALSE(kept.expired());
    EXPECT_EQ(view->navigationDelegate(), kept.lock());
    EXPECT_EQ(view->uiDelegate(), kept.lock());
    view->simulateLoadStarted("https://example.org/");
    view->simulateAlert("hi");
    // Both a navigation and an alert reach the single object set as both delegates, in the order
    // they happened.
    EXPECT_EQ(kept.lock()->events, (std::vector<std::string> {"start", "alert hi"}));

    // What cannot be applied is logged with the reason, and nothing changes.
    struct Refusal {
        const char* key;
        std::any value;
        const char* why;
    };
    // Each wrong-typed value is refused with its own reason. An empty pointer of the right type
    // still counts as "not a navigation delegate". The other engine's delegate key and unknown
    // keys are refused by name.
    const Refusal refusals[] = {
        {kHLNWebViewEngineWebViewPreferences, std::string("MinimumFontSize=1"), "not a dictionary of settings"},
        {kHLNWebViewEngineScriptMessageHandlers, HLNValue {{"share", 1}}, "not a dictionary of script message handlers"},
        {kHLNWebViewEngineWKNavigationDelegate, std::shared_ptr<plat::WebViewNavigationDelegate>(), "not a navigation delegate"},
        {kHLNWebViewEngineWKUIDelegate, 1, "not a UI delegate"},
        {kHLNWebViewEngineUIWebViewDelegate, 1, "the delegate of the other engine's web view"},
        {"kHLNWebViewEngineSomethingElse", 1, "not a setting of this engine"},
    };
    for (const auto& refusal : refusals) {
        plat::LogCapture log;
        // Each refusal is applied alone and logs exactly one line with the key and why.
        engine->updateWithInfo({{refusal.key, refusal.value}});
        EXPECT_EQ(log.lines().size(), 1u) << refusal.key;
        EXPECT_TRUE(log.contains(std::string("updateWithInfo: ") + refusal.key + " ignored: " + refusal.why))
            << refusal.key;
    }
    // After all the refusals the earlier preference and delegates are unchanged.
    EXPECT_EQ(view->preferences().minimumFontSize, 12.0);
    EXPECT_EQ(view->navigationDelegate(), kept.lock());
    EXPECT_EQ(view->uiDelegate(), kept.lock());
}

TEST(HLNWKWeakScriptMessageHandlerTest, ForwardsWhileTheHandlerLivesThenDrops)
{
    auto recorder = std::make_shared<hln::test::RecordingScriptMessageHandler>();
    auto controller = plat::UserContentController::create();
    // The controller holds only the weak wrapper, so the test's recorder is the only strong owner.
    ASSERT_TRUE(controller->addScriptMessageHandler(std::make_shared<HLNWKWeakScriptMessageHandler>(recorder), "hollin"));
    controller->deliver({"hollin", 1, {}});
    EXPECT_EQ(recorder->messages.size(), 1u);
    std::weak_ptr<hln::test::RecordingScriptMessageHandler> gone = recorder;
    recorder.reset();
    EXPECT_TRUE(gone.expired());
    // Once the recorder is gone, delivery still reports the name as handled and the message is
    // dropped.
    EXPECT_TRUE(controller->deliver({"hollin", 2, {}}));  // dropped, no crash
}

TEST_F(HLNWKWebViewEngineTest, PageEventsReleaseTheHostLockBeforePageDidLoad)
{
    start();
    std::vector<std::string> events;
    auto& center = plat::NotificationCenter::defaultCenter();
    // The reset observer checks that the sender is the engine's web view; any other sender records
    // "reset?".
    auto reset = center.addObserver(HLNPluginResetNotification, nullptr, [&](const plat::Notification& n) {
        events.push_back(n.sender == engine->engineWebView().get() ? "reset" : "reset?");
    });
    // Records the host's lock token at the moment the page-did-load notification is posted; 0
    // shows the lock was released before it.
    auto loaded = center.addObserver(HLNPageDidLoadNotification, nullptr, [&](const plat::Notification&) {
        events.push_back("loaded token=" + std::to_string(host->lockToken));
    });

    // The lock's token is stored through the callback; asserting it is non-zero makes the later 0
    // meaningful.
    HLNUserAgentUtil::acquireLock([&](std::int64_t token) { host->lockToken = token; });
    ASSERT_NE(host->lockToken, 0);
    view->simulateLoadStarted(origin() + "/a");
    view->simulateLoadFinished();
    // Start posts the plugin reset, and finish releases the lock before posting page-did-load.
    EXPECT_EQ(events, (std::vector<std::string>{"reset", "loaded token=0"}));

    // A failure releases the lock too, and the "finished" WebKit sends after it posts nothing.
    HLNUserAgentUtil::acquireLock([&](std::int64_t token) { host->lockToken = token; });
    plat::LogCapture log;
    view->simulateLoadStarted(origin() + "/b");
    // A failed load releases the lock too. Only one more event is recorded, so the failure posts
    // no page-did-load of its own.
    view->simulateLoadFailed({"net", 2, "Boom", origin() + "/b"});
    EXPECT_EQ(host->lockToken, 0);
    EXPECT_TRUE(log.contains("Failed to load webpage with error: Boom"));
    EXPECT_EQ(events.size(), 3u);
}

TEST_F(HLNWKWebViewEngineTest, OldSystemGetsNoEngine)
{
    // The device version is process-wide. Setting it back to 9.0 at the end keeps later tests from
    // being refused an engine.
    plat::Device::current().setPlatformVersion("8.4");
    // Below 9.0 initWithFrame gives a null engine instead of one that cannot run.
    EXPECT_FALSE(HLNWKWebViewEngine::initWithFrame({{0, 0}, {1, 1}}, 0));
    plat::Device::current().setPlatformVersion("9.0");
    EXPECT_TRUE(HLNWKWebViewEngine::initWithFrame({{0, 0}, {1, 1}}, 0));
}

// A plugin with the navigation hook: answers as told and records the types it saw.
class NavigationPlugin : public HLNPlugin {
public:
    // answer is what every navigation check returns: true allows, false refuses, and none gives no
    // opinion, which the policy table treats as if no plugin had answered.
    explicit NavigationPlugin(std::optional<bool> answer)
        : answer(answer)
    {
    }
    std::string className() const override { return "NavigationPlugin"; }
    // Records the raw navigation type number for each call, so tests can count calls and check the
    // numbers passed.
    std::optional<bool> shouldOverrideLoadWithRequest(const plat::UrlRequest&, int navigationType) override
    {
        types.push_back(navigationType);
        return answer;
    }
    std::optional<bool> answer;
    std::vector<int> types;
};

// The external schemes no person started: handed to the system from the application's own
// page once it tells it holds no frame; refused, logged with the scheme and why, from a
// page with a frame or from a remote page (which is not asked).
TEST_F(HLNWKWebViewEngineTest, ExternalSchemesWithoutAPersonLeaveOnlyTheApplicationsOwnPage)
{
    struct Case {
        bool applicationPage;
        int frames;
        // Null means the URL is expected to be handed to the system with nothing logged.
        const char* log;  // none: handed to the system
    };
    // Application page with no frames: handed over. Application page with two frames: refused.
    // Remote page: refused without running the frame-count script.
    const Case cases[] = {
        {true, 0, nullptr},
        {true, 2, "HLNWKWebViewEngine: not opening a mailto URL: no person started it in the top-level page, and a "
                  "frame of that page may have"},
        {false, 0, "HLNWKWebViewEngine: not opening a mailto URL: no person started it in the top-level page, and "
                   "that page is not the application's own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.applicationPage) + " " + std::to_string(c.frames));
        host = FakeHost::create();
        start();
        // The plugin allows everything, so any refusal comes from the engine's own rule for
        // navigations nobody started.
        host->registerPluginWithClassName(std::make_shared<NavigationPlugin>(true), "Nav");
        const std::string page = c.applicationPage ? origin() + "/www/index.html" : "https://example.org/";
        view->simulateLoadStarted(page);
        view->simulateLoadCommitted();
        std::vector<std::string> asked;
        // The page's answer to the frame-count script is the case's frame count. The scripts asked
        // are recorded, to show a remote page is never asked.
        view->setScriptResponder([&](const std::string& script) {
            asked.push_back(script);
            return plat::JavaScriptResult {c.frames, std::nullopt};
        });
        // The count of opened URLs is shared by the whole process, so each case measures growth
        // from this baseline.
        const auto opened = plat::Application::shared()->openedURLs().size();
        plat::LogCapture log;
        // A mailto navigation of type Other with no user gesture in the top-level page is always
        // cancelled in the view; opening it, when allowed, happens through the application.
        EXPECT_EQ(view->simulateNavigation({"mailto:a@b.c", plat::NavigationType::Other, false, page, false}),
                  plat::NavigationPolicy::Cancel);
        // The frame count arrives asynchronously, so the queue must run before the decision can be
        // seen.
        plat::mainQueue().runUntilIdle();
        EXPECT_EQ(asked, c.applicationPage ? std::vector<std::string> {HLNIntentLauncher::kFrameCountScript}
                                           : std::vector<std::string> {});
        EXPECT_EQ(plat::Application::shared()->openedURLs().size() - opened, c.log ? 0u : 1u);
        EXPECT_EQ(log.lines(), c.log ? std::vector<std::string> {c.log} : std::vector<std::string> {});
    }
}

TEST_F(HLNWKWebViewEngineTest, NavigationPolicyTable)
{
    using P = plat::NavigationPolicy;
    struct Case {
        // One entry per plugin, registered in order; an entry is that plugin's answer.
        std::vector<std::optional<bool>> plugins;
        std::string url;
        P expected;
        // Whether HLNPluginHandleOpenURLNotification was posted, which offers the URL to plugins
        // instead of loading it.
        bool openURLPosted;
        // Whether the application's opened-URL list grew by one.
        bool handedToSystem;
        std::string mainDocument = {};  // "(page)": the application's page; empty: unknown
        bool userGestureInMainFrame = false;
    };
    const std::string own = "(own origin)";
    // With no plugins, file URLs and the own origin load, and anything else is cancelled and
    // offered by notification. A plugin allowing makes https load and sends tel, mailto and sms to
    // the system. "TEL:" is not matched as tel and simply loads. A false anywhere cancels
    // silently. A none answer behaves like no plugin.
    const std::vector<Case> cases = {
        {{}, "file:///a/b.html", P::Allow, false, false},
        {{}, own, P::Allow, false, false},
        {{}, "https://example.org/", P::Cancel, true, false},
        {{}, "tel:123", P::Cancel, true, false},
        {{true}, "https://example.org/", P::Allow, false, false},
        {{true}, "tel:123", P::Cancel, false, true},
        {{true}, "TEL:123", P::Allow, false, false},  // the scheme matches as written
        {{true}, "mailto:a@b.c", P::Cancel, false, true},
        {{true}, "sms:1", P::Cancel, false, true},
        {{true, false, true}, "https://example.org/", P::Cancel, false, false},
        {{false}, "tel:123", P::Cancel, false, false},
        {{std::nullopt}, "https://example.org/", P::Cancel, true, false},
        // Only the top-level page's own navigations leave: a frame's, or one no person
        // started in the top-level page, is refused without reaching the system.
        {{true}, "mailto:a@b.c", P::Cancel, false, true, "(page)", true},
        {{true}, "mailto:a@b.c", P::Cancel, false, false, "(page)", false},
        {{true}, "tel:123", P::Cancel, false, false, "(page)", false},
    };
    for (const auto& c : cases) {
        host = FakeHost::create();
        start();
        std::vector<std::shared_ptr<NavigationPlugin>> plugins;
        for (std::size_t i = 0; i < c.plugins.size(); ++i) {
            plugins.push_back(std::make_shared<NavigationPlugin>(c.plugins[i]));
            host->registerPluginWithClassName(plugins.back(), "Nav" + std::to_string(i));
        }
        std::vector<plat::Url> posted;
        auto observer = plat::NotificationCenter::defaultCenter().addObserver(
            HLNPluginHandleOpenURLNotification, nullptr,
            [&](const plat::Notification& n) { posted.push_back(std::any_cast<plat::Url>(n.object)); });
        const auto opened = plat::Application::shared()->openedURLs().size();

        // "(own origin)" is replaced by the live origin, because the port is only known after
        // start().
        const std::string url = c.url == own ? origin() + "/www/index.html" : c.url;
        // An empty main document stays unknown. In that case the rows above still hand the URL to
        // the system, because these navigations are of type LinkClicked.
        const std::string mainDocument = c.mainDocument.empty() ? "" : origin() + "/www/index.html";
        EXPECT_EQ(view->simulateNavigation({url, plat::NavigationType::LinkClicked, false, mainDocument,
                                            c.userGestureInMainFrame}),
                  c.expected)
            << c.url;
        EXPECT_EQ(posted.size(), c.openURLPosted ? 1u : 0u) << c.url;
        EXPECT_EQ(plat::Application::shared()->openedURLs().size() - opened, c.handedToSystem ? 1u : 0u) << c.url;
        // The walk stops at the first "no".
        for (std::size_t i = 0; i < plugins.size(); ++i) {
            // Plugin i is asked only if no earlier plugin said false. For {true, false, true},
            // plugins 0 and 1 are asked once and plugin 2 never.
            const bool stoppedBefore = std::find(c.plugins.begin(), c.plugins.begin() + i, false) != c.plugins.begin() + i;
            EXPECT_EQ(plugins[i]->types.size(), stoppedBefore ? 0u : 1u) << c.url << " plugin " << i;
        }
    }
}

TEST(HLNWKWebViewEngineOriginTest, OnlyTheOwnPortOfALoopbackHostIsTheOrigin)
{
    struct Case {
        const char* url;
        std::uint16_t port;
        bool origin;
    };
    const Case cases[] = {
        {"http://localhost:8080/a", 8080, true},
        {"http://127.0.0.1:8080/a", 8080, true},
        {"http://[::1]:8080/a", 8080, true},
        {"http://LocalHost:8080/a", 8080, true},
        {"http://localhost.:8080/a", 8080, true},
        {"http://localhost:8081/a", 8080, false},
        {"http://localhost/a", 8080, false},
        {"http://127.0.0.1/a", 8080, false},
        {"https://localhost:8080/a", 8080, false},
        {"http://example.org:8080/a", 8080, false},
        {"http://localhost/a", 80, true},  // no port written: http's 80
        {"http://localhost:80/a", 80, true},
        // Without a port (not listening on a free port), nothing is the origin.
        {"http://localhost/a", 0, false},
        {"http://localhost:0/a", 0, false},
        {"http://127.0.0.1:8080/a", 0, false},
    };
    for (const auto& c : cases) {
        auto url = plat::Url::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(HLNWKWebViewEngine::isLoopbackOrigin(*url, c.port), c.origin) << c.url << " port " << c.port;
    }
}

TEST_F(HLNWKWebViewEngineTest, AnUnservedOriginRefusesItsOwnPortOnly)
{
    PortHolder holder;  // another program holds the port
    ASSERT_NE(holder.port(), 0);
    const std::string port = std::to_string(holder.port());
    // A neighbouring port that differs from the held one. At 65535 it steps down to 65534 so it
    // stays within 16 bits.
    const std::string other = std::to_string(holder.port() == 65535 ? 65534 : holder.port() + 1);
    start(holder.port());
    ASSERT_FALSE(engine->isServing());
    // A plugin allows every navigation: only the unserved origin's own refusal is left.
    auto plugin = std::make_shared<NavigationPlugin>(true);
    host->registerPluginWithClassName(plugin, "Nav");

    // Only the held port is refused, on any loopback spelling; the same hosts on another port, or
    // with no port, are allowed.
    const std::pair<std::string, plat::NavigationPolicy> cases[] = {
        {"http://localhost:" + port + "/x", plat::NavigationPolicy::Cancel},
        {"http://LOCALHOST:" + port + "/x", plat::NavigationPolicy::Cancel},
        {"http://[::1]:" + port + "/x", plat::NavigationPolicy::Cancel},
        {"http://localhost:" + other + "/x", plat::NavigationPolicy::Allow},
        {"http://127.0.0.1:" + other + "/x", plat::NavigationPolicy::Allow},
        {"http://localhost/x", plat::NavigationPolicy::Allow},
        {"http://127.0.0.1/x", plat::NavigationPolicy::Allow},
    };
    for (const auto& [url, policy] : cases)
        EXPECT_EQ(view->simulateNavigation({url}), policy) << url;
    // The host's own loads: other ports go to the web view as they are.
    engine->loadRequest(plat::UrlRequest(*plat::Url::parse("http://localhost:" + other + "/y")));
    // The host's own load of the held port, even as "LocalHost", is replaced by the built-in error
    // HTML, while the other port's load goes through unchanged.
    engine->loadRequest(plat::UrlRequest(*plat::Url::parse("http://LocalHost:" + port + "/z")));
    ASSERT_EQ(view->loads().size(), 2u);
    EXPECT_EQ(view->loads()[0].url, "http://localhost:" + other + "/y");
    EXPECT_EQ(view->loads()[1].html, HLNWKWebViewEngine::kBuiltInErrorHTML);

    // A server that stopped (port 0 asked for) leaves no origin to refuse.
    host = FakeHost::create();
    start(0);
    engine->webServer()->stop();
    ASSERT_FALSE(engine->isServing());
    // The same allowing plugin, now registered on the new host.
    host->registerPluginWithClassName(plugin, "Nav");
    // Once the server is stopped, no port counts as the app's origin, so nothing is refused, not
    // even localhost:8080.
    for (const char* url : {"http://localhost/x", "http://localhost:8080/x", "http://127.0.0.1:1/x"})
        EXPECT_EQ(view->simulateNavigation({url}), plat::NavigationPolicy::Allow) << url;
}

TEST_F(HLNWKWebViewEngineTest, TheEnginesOwnBlankTextsLoadWhateverThePluginsSay)
{
    PortHolder holder;  // another program holds the port
    ASSERT_NE(holder.port(), 0);
    struct Case {
        std::optional<bool> plugin;  // none: no plugin
        bool hostFallback;           // the host's own HTML text instead of the built-in one
    };
    // No plugin, a refusing plugin, an allowing plugin, and a refusing plugin with the host's own
    // fallback HTML.
    const Case cases[] = {{std::nullopt, false}, {false, false}, {true, false}, {false, true}};
    for (const auto& c : cases) {
        host = FakeHost::create();
        start(holder.port());
        ASSERT_FALSE(engine->isServing());
        // The plugin is created even when it is not registered, so its empty call record can be
        // checked either way.
        auto plugin = std::make_shared<NavigationPlugin>(c.plugin);
        if (c.plugin)
            host->registerPluginWithClassName(plugin, "Nav");
        // Only about:blank gets the title "shown", so that title proves the engine's own HTML
        // loaded at about:blank.
        view->setPageResponder([](const std::string& url) -> std::optional<plat::FakeWebView::PageResponse> {
            return plat::FakeWebView::PageResponse{url == "about:blank" ? "shown" : "elsewhere", std::nullopt};
        });
        std::vector<std::string> offered;
        auto observer = plat::NotificationCenter::defaultCenter().addObserver(
            HLNPluginHandleOpenURLNotification, nullptr,
            [&](const plat::Notification& n) { offered.push_back(std::any_cast<plat::Url>(n.object).absoluteString()); });

        if (c.hostFallback)
            engine->loadHTMLString("<html><body>fallback</body></html>", nullptr);
        else
            engine->loadRequest(plat::UrlRequest(*plat::Url::fileUrl(bundleDir + "/www/index.html")));
        // Whatever the plugins would say, the fallback text loads: no plugin is asked and no URL
        // is offered.
        plat::mainQueue().runUntilIdle();
        EXPECT_EQ(view->title(), "shown");
        EXPECT_TRUE(offered.empty());
        EXPECT_TRUE(plugin->types.empty());
        // Blank and srcdoc frames take their origin from their parent: no allow-list is
        // asked; other about: URLs are.
        plat::LogCapture log;
        // about:blank and about:srcdoc, with or without a fragment or query, are allowed without
        // asking anyone and without logging.
        for (const char* url : {"about:blank", "about:srcdoc", "about:blank#top", "about:srcdoc?x"})
            EXPECT_EQ(view->simulateNavigation({url}), plat::NavigationPolicy::Allow) << url;
        EXPECT_TRUE(plugin->types.empty());
        EXPECT_TRUE(offered.empty());
        EXPECT_TRUE(log.lines().empty());
        // Other about: URLs go through the normal checks. An optional's truth test is whether it
        // holds a value, so a false answer counts as "a plugin was asked": it cancels without
        // offering, while no plugin cancels and offers the URL.
        EXPECT_EQ(view->simulateNavigation({"about:blankety"}),
                  c.plugin == true ? plat::NavigationPolicy::Allow : plat::NavigationPolicy::Cancel);
        EXPECT_EQ(plugin->types.size(), c.plugin ? 1u : 0u);
        EXPECT_EQ(offered.size(), c.plugin ? 0u : 1u);
    }
}

TEST_F(HLNWKWebViewEngineTest, PluginsSeeTheNavigationTypeNumbers)
{
    start();
    auto plugin = std::make_shared<NavigationPlugin>(true);
    host->registerPluginWithClassName(plugin, "Nav");
    view->simulateNavigation({"file:///a", plat::NavigationType::Other});
    view->simulateNavigation({"file:///a", plat::NavigationType::LinkClicked});
    view->simulateNavigation({"file:///a", plat::NavigationType::FormResubmitted});
    // The plugin receives plain integers: Other as 5, LinkClicked as 0 and FormResubmitted as 4.
    EXPECT_EQ(plugin->types, (std::vector<int>{5, 0, 4}));
}

TEST_F(HLNWKWebViewEngineTest, FailuresLoadTheErrorPageButNeverOverACancelOrInALoop)
{
    const std::string errorPage = "file:///app/www/error.html";
    struct Case {
        bool withErrorUrl;
        plat::WebErrorKind kind;
        std::vector<std::string> loads;
    };
    // The error page URL keeps its path but its query is replaced by error=<message>. The message
    // is percent-encoded, with & as %26, = as %3D, # as %23 and spaces as %20, while the colon is
    // left as it is. The ?lang=en query of the configured URL is dropped.
    const std::string expected = errorPage + "?error=Failed%20to%20load%20webpage%20with%20error:%20Boom%20%26%20x%3Dy%23";
    // No error URL, a cancelled load and a policy-interrupted load load nothing; any other failure
    // loads the error page.
    const std::vector<Case> cases = {
        {false, plat::WebErrorKind::Other, {}},
        {true, plat::WebErrorKind::Cancelled, {}},
        {true, plat::WebErrorKind::PolicyInterrupted, {}},
        {true, plat::WebErrorKind::Other, {expected}},
    };
    for (const auto& c : cases) {
        host = FakeHost::create();
        if (c.withErrorUrl)
            host->errorURLValue = plat::Url::parse(errorPage + "?lang=en");
        start();
        plat::LogCapture log;
        view->simulateLoadStarted(origin() + "/a");
        view->simulateLoadFailed({"net", 1, "Boom & x=y#", origin() + "/a", c.kind});
        EXPECT_TRUE(log.contains("Failed to load webpage with error: Boom & x=y#"));
        std::vector<std::string> loads;
        for (const auto& load : view->loads())
            loads.push_back(load.url);
        EXPECT_EQ(loads, c.loads);
        // The log shows the error page only in the urlForLog form, without its query.
        if (!c.loads.empty()) {
            // The log shows where it went, not the query (URLs in logs never carry one).
            EXPECT_TRUE(log.contains(plat::urlForLog(c.loads[0])));
            EXPECT_FALSE(log.contains("?error="));
        }
    }

    // The error page fails too: the built-in text once, then nothing more.
    view->simulateLoadStarted(expected);
    view->simulateLoadFailed({"net", 1, "Offline", expected});
    ASSERT_EQ(view->loads().size(), 2u);
    // The first failure of the error page falls back to the built-in HTML once.
    EXPECT_EQ(view->loads()[1].html, HLNWKWebViewEngine::kBuiltInErrorHTML);
    view->simulateLoadStarted("about:blank");
    // A later failure loads nothing more, so failures cannot cause an endless chain of loads.
    view->simulateLoadFailed({"net", 1, "Still", ""});
    EXPECT_EQ(view->loads().size(), 2u);
}

TEST_F(HLNWKWebViewEngineTest, ForegroundReloadsAnEmptyPage)
{
    struct Case {
        std::optional<std::string> url;
        std::optional<std::string> title;
        bool reload;
    };
    // A reload is expected when the URL is about:blank, whatever the title, or when there is no
    // title at all; an empty or present title on any other URL, or on no URL, does not reload.
    const Case cases[] = {
        {"about:blank", std::nullopt, true}, {"about:blank", "", true},  {"about:blank", "x", true},
        {std::nullopt, std::nullopt, true},  {std::nullopt, "", false},  {std::nullopt, "x", false},
        {"http://a/", std::nullopt, true},   {"http://a/", "", false},   {"http://a/", "x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HLNWKWebViewEngine::shouldReloadWebView(c.url, c.title), c.reload)
            << c.url.value_or("(none)") << " / " << c.title.value_or("(none)");

    start();
    plat::LogCapture log;
    view->setCurrentUrl("about:blank");
    view->setTitle("t");
    // The foreground notification runs the same rule on the live view. about:blank reloads even
    // though the title "t" is present.
    plat::NotificationCenter::defaultCenter().post(plat::ApplicationWillEnterForegroundNotification);
    ASSERT_EQ(view->loads().size(), 1u);
    EXPECT_EQ(view->loads()[0].kind, plat::FakeWebView::LoadKind::Reload);
    EXPECT_TRUE(log.contains("HLNWKWebViewEngine reloading!"));
}

TEST_F(HLNWKWebViewEngineTest, DeadContentProcessReloadsAtMostThreeTimesAMinute)
{
    start();
    view->setCurrentUrl(origin() + "/a");
    plat::LogCapture log;
    // Four terminations close together: the first three reload, and the fourth is refused and
    // logged.
    for (int i = 0; i < 4; ++i)
        view->simulateWebProcessTerminated();
    EXPECT_EQ(view->loads().size(), 3u);
    EXPECT_TRUE(log.contains("keeps ending"));
    // Moving the fake clock past a minute clears the earlier reloads, so the next termination
    // reloads again.
    hln::test::fakeClock().advance(std::chrono::seconds(61));
    view->simulateWebProcessTerminated();
    EXPECT_EQ(view->loads().size(), 4u);
}

TEST_F(HLNWKWebViewEngineTest, ScriptPanelsAnswerThroughThePresenter)
{
    // CFBundleDisplayName gives the panel title "Hello".
    writeFile(bundleDir + "/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
              "<key>CFBundleDisplayName</key><string>Hello</string></dict></plist>");
    auto presenter = std::make_shared<plat::ScriptedAlertPresenter>();
    // Every panel the engine shows goes through this scripted presenter, so taps and Escape can be
    // driven from the test.
    plat::AlertPresenter::setShared(presenter);
    start();

    auto alert = view->simulateAlert("hi");
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(presenter->shown()[0].title, "Hello");
    EXPECT_EQ(presenter->shown()[0].message, "hi");
    EXPECT_EQ(presenter->shown()[0].buttonTitles(), std::vector<std::string>{"OK"});
    EXPECT_EQ(presenter->shown()[0].textField, std::nullopt);
    // An alert stays unanswered until a button is tapped.
    EXPECT_FALSE(alert->answered);
    presenter->tap(0);
    EXPECT_TRUE(alert->answered);

    // Escape (or the window's close button) answers as Cancel would.
    struct Case {
        bool prompt;
        std::optional<std::size_t> button;  // none: Escape
        std::optional<std::string> typed;
        bool confirmed;
        std::optional<std::string> expectedText;
    };
    // OK is button 0 and Cancel is button 1. A prompt returns the typed text, or the preset text
    // if nothing was typed; an empty typed text stays empty. Cancel or Escape gives no text and no
    // confirmation, even if text was typed.
    const Case cases[] = {
        {false, 0, std::nullopt, true, std::nullopt},
        {false, 1, std::nullopt, false, std::nullopt},
        {false, std::nullopt, std::nullopt, false, std::nullopt},
        {true, 0, "edited", true, "edited"},
        {true, 0, std::nullopt, true, "preset"},
        {true, 0, "", true, ""},
        {true, 1, "ignored", false, std::nullopt},
        {true, std::nullopt, std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto panel = c.prompt ? view->simulatePrompt("name?", "preset") : view->simulateConfirm("sure?");
        ASSERT_FALSE(panel->answered);
        EXPECT_EQ(presenter->shown().back().title, "Hello");
        EXPECT_EQ(presenter->shown().back().buttonTitles(), (std::vector<std::string>{"OK", "Cancel"}));
        EXPECT_EQ(presenter->shown().back().textField, c.prompt ? std::optional<std::string>("preset") : std::nullopt);
        if (c.button)
            presenter->tap(*c.button, c.typed);
        else
            presenter->pressEscape();
        ASSERT_TRUE(panel->answered);
        if (c.prompt)
            EXPECT_EQ(panel->text, c.expectedText);
        else
            EXPECT_EQ(panel->confirmed, c.confirmed);
    }

    // A presenter that cannot show a panel now: the cancel answers at once.
    presenter->setBusy(true);
    plat::LogCapture log;
    EXPECT_TRUE(view->simulateAlert("a")->answered);
    auto confirm = view->simulateConfirm("c");
    EXPECT_TRUE(confirm->answered);
    EXPECT_FALSE(confirm->confirmed);
    auto prompt = view->simulatePrompt("p", "d");
    EXPECT_TRUE(prompt->answered);
    EXPECT_EQ(prompt->text, std::nullopt);
    EXPECT_EQ(log.count("cannot be shown now"), 3u);
}

TEST_F(HLNWKWebViewEngineTest, PanelsStillShowingCloseWithTheEngine)
{
    auto presenter = std::make_shared<plat::ScriptedAlertPresenter>();
    plat::AlertPresenter::setShared(presenter);
    start();
    auto prompt = view->simulatePrompt("name?", "preset");
    ASSERT_EQ(presenter->openAlerts().size(), 1u);

    // Every strong reference is dropped: the host's override, the host, the view and the test's
    // own. The expired weak pointer proves the engine was destroyed.
    std::weak_ptr<HLNWKWebViewEngine> gone = engine;
    host->engineOverride.reset();
    host = FakeHost::create();
    view.reset();
    engine.reset();
    ASSERT_TRUE(gone.expired());
    // Destroying the engine closes its open panel and answers the prompt as cancelled with no
    // text.
    EXPECT_TRUE(presenter->openAlerts().empty());
    EXPECT_TRUE(prompt->answered);
    EXPECT_FALSE(prompt->confirmed);
    EXPECT_EQ(prompt->text, std::nullopt);
}

}  // namespace

TEST_F(HLNWKWebViewEngineTest, LeavesNativeURLsAsFileURLs)
{
    start();
    // The engine installs no URL transformer on the host's delegate, so native URLs stay file
    // URLs.
    EXPECT_FALSE(host->delegate().urlTransformer());
    // The origin's pages still read the app's hlnfile URLs by script.
    const auto origins = plat::WebSession::shared().appOrigins();
    EXPECT_NE(std::find(origins.begin(), origins.end(), origin()), origins.end());
}
