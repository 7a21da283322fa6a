// The first real end-to-end bridge: the WKWebView engine on WebKitGTK under Xvfb loads
// a fixture page from its loopback origin (a free port); the page calls the Echo test
// plugin through the "hollin" message handler and gets the answers through
// nativeCallback, a string and then bytes. The page's verdict is its title. An HTML
// text the engine loads without a base URL is shown, not refused. A second page has its
// alert, confirm and prompt panels shown as our GTK dialogs, which the test finds among
// the toplevel windows and answers as a person would; then it tries a navigation the
// policy refuses. A third closes a dialog by its window, answers a prompt with Enter and
// destroys the engine while a dialog shows. The origin answers the page alone: the page
// reads a Documents file (fresh after a rewrite) that a client without the web session's
// secret cannot, and the host's private folders stay closed even with it. Frames below
// the top-level one (another origin's on 127.0.0.2, a srcdoc frame of the page's own) run
// nothing. Calls made at once get their answers in the order of the calls. Every wait is
// bounded.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <glib.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "HollinLib/HLNJSONWriter.h"
#include "HollinLib/HLNNotifications.h"
#include "HollinLib/HLNPluginResult.h"
#include "HollinLib/Plugins/HLNIntentAndNavigationFilter/HLNIntentAndNavigationFilter.h"
#include "Plugins/wkwebview-engine/HLNWKWebViewEngine.h"
#include "Plugins/wkwebview-engine/HLNWKWebViewUIDelegate.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/gtk/AlertDialogPresenter.h"
#include "platform/web/WebSession.h"
#include "platform/web/WebViewFactoryGtk.h"
#include "tests/e2e/DialogWidgets.h"
#include "tests/e2e/OtherOriginServer.h"
#include "tests/support/FakeHost.h"
#include "tests/support/GLibTestLoop.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/LoopbackSockets.h"

using namespace std::chrono_literals;

namespace {

using hln::test::button;
using hln::test::buttonLabels;
using hln::test::dialogShowing;
using hln::test::findWidget;
using hln::test::runUntil;

class HLNWKWebViewEngineE2ETest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!hln::test::hasDisplay())
            GTEST_SKIP() << "needs a display: run under xvfb-run";
        ASSERT_TRUE(hln::test::installWebKitGtk(hln::test::makeTempDir()));
        offerObserver = plat::NotificationCenter::defaultCenter().addObserver(
            HLNPluginHandleOpenURLNotification, nullptr,
            [this](const plat::Notification& n) { offered.push_back(std::any_cast<plat::Url>(n.object).absoluteString()); });
    }

    void TearDown() override
    {
        offerObserver.reset();
        plat::AlertPresenter::setShared(nullptr);
        if (host)
            host->engineOverride.reset();
        engine.reset();
        host.reset();
        runUntil([] { return false; }, 0.1s);
    }

    // Copies the fixture app (with the example's page-side bridge script) to a folder
    // whose name needs encoding, and starts the engine on it from `page` (with
    // `fragment`, if any); `beforeLoad` runs once the engine is the host's.
    void startApp(const std::string& fixture, const std::string& page = "index.html",
                  const std::string& fragment = "", const std::function<void()>& beforeLoad = {})
    {
        bundle = hln::test::makeTempDir() + "/" + fixture + " app";
        std::filesystem::copy(std::string(HOLLIN_SOURCE_DIR) + "/tests/fixtures/apps/" + fixture, bundle,
                              std::filesystem::copy_options::recursive);
        std::filesystem::copy_file(std::string(HOLLIN_SOURCE_DIR) + "/examples/showcase/www/hollin.js",
                                   bundle + "/www/hollin.js");
        host = hln::test::FakeHost::create();
        host->bundleValue = std::make_shared<plat::Bundle>(bundle);
        engine = HLNWKWebViewEngine::initWithFrame({{0, 0}, {320, 480}}, 0);
        ASSERT_TRUE(engine && engine->isServing());
        host->engineOverride = engine;
        host->registerPluginWithClassName(engine, HLNWKWebViewEngine::kClassName);
        if (beforeLoad)
            beforeLoad();
        auto url = plat::Url::fileUrl(bundle + "/www/" + page);
        if (!fragment.empty())
            url = plat::Url::parse(url->absoluteString() + "#" + fragment);
        engine->loadRequest(plat::UrlRequest(*url));
    }

    std::string title() const { return engine->wkWebView()->title().value_or(""); }

    // The page's value of `script` (an error's text when it throws), or null when none came.
    HLNValue evaluate(const std::string& script)
    {
        std::optional<HLNValue> value;
        engine->evaluateJavaScript(script, [&](const HLNValue& result, const std::optional<std::string>& error) {
            value = error ? HLNValue(*error) : result;
        });
        runUntil([&] { return value.has_value(); });
        return value.value_or(nullptr);
    }

    std::string bundle;
    std::shared_ptr<hln::test::FakeHost> host;
    std::shared_ptr<HLNWKWebViewEngine> engine;
    // The URLs offered to the system through the open-URL notification.
    std::vector<std::string> offered;
    plat::ObserverToken offerObserver;
};

TEST_F(HLNWKWebViewEngineE2ETest, PageCallsEchoThroughHollinAndReadsTheAnswers)
{
    startApp("bridge");
    ASSERT_TRUE(runUntil([&] { return title().starts_with("PASS") || title().starts_with("FAIL"); })) << title();
    EXPECT_EQ(title(), "PASS " + engine->loopbackOrigin());
    EXPECT_EQ(host->page().journal, (std::vector<std::string>{"echo:Echo1", "echo:Echo2"}));
}

// Calls made at once are answered many to an evaluation: the page's callbacks still see
// every answer once, in the order of the calls, a kept callback between the others.
TEST_F(HLNWKWebViewEngineE2ETest, CallsMadeAtOnceAreAnsweredInOrder)
{
    startApp("bridge", "pipelined.html");
    ASSERT_TRUE(runUntil([&] { return title().starts_with("PASS") || title().starts_with("FAIL"); })) << title();
    EXPECT_EQ(title(), "PASS 300");
    EXPECT_EQ(host->page().journal.size(), 301u);  // and the last call
}

// Results reach the page as a script text (small ones) or as a function call (large ones),
// whose argument is the message's JSON text, or, for a string or array-buffer message,
// the text or the bytes themselves (bytes, and texts of a megabyte or more, through the
// web process extension, the largest in payload files): over a table of
// plain data, both roads give the page's callbacks the same values. A call that does not
// compile or that throws is the web process's to log: later calls still run.
TEST_F(HLNWKWebViewEngineE2ETest, BothResultRoadsGiveThePageTheSameValues)
{
    startApp("result-roads");
    ASSERT_TRUE(runUntil([&] { return title() == "ready" && host->page().journal.size() == 1; })) << title();
    const std::string id = host->page().journal[0].substr(std::string("echo:").size());
    const auto answered = [&](std::size_t count) {
        for (int tries = 0; tries < 400; ++tries) {
            if (evaluate("got.length") == count)
                return true;
            runUntil([] { return false; }, 0.05s);
        }
        return false;
    };
    ASSERT_TRUE(answered(1));  // the "ready" answer

    const HLNValue plain = HLNValue::parse(R"([0, 7, -7, 2.5, 1e21, 9007199254740993, 18446744073709551615,
        -9223372036854775808, true, false, null, "", [], {}, [[["deep"]]], "quote \" backslash \\ line \n tab \t",
        "\u2028\u2029", "a\u0000b", "\ud83d\ude00", "</script><!--", {"": "empty key", "k\u0000": 1,
        "nested": {"a": [1, {"b": "c"}]}}])");
    std::vector<HLNPluginResult> results;
    for (const auto& value : plain)
        results.emplace_back(HLNResultStatus::OK, value);
    results.emplace_back(HLNResultStatus::OK, -0.0);
    results.emplace_back(HLNResultStatus::OK, std::numeric_limits<double>::quiet_NaN());
    results.emplace_back(HLNResultStatus::OK, std::string(100000, 'x') + "\xE2\x80\xA8" "end");
    results.push_back(HLNPluginResult::resultWithStatusMessageAsArrayBuffer(HLNResultStatus::OK, {0, 1, 127, 128, 254, 255}));
    results.push_back(HLNPluginResult::resultWithStatusMessageAsMultipart(
        HLNResultStatus::OK, HLNValue::array({"part", HLNValue::binary({9, 8}), 3})));
    results.push_back(HLNPluginResult::resultWithStatusMessageToErrorObject(HLNResultStatus::Error, 5));
    HLNBytes large(70000);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
    for (const HLNBytes& bytes : {HLNBytes{}, HLNBytes{255}, HLNBytes{0, 128}, HLNBytes{1, 2, 3}, large})
        results.push_back(HLNPluginResult::resultWithStatusMessageAsArrayBuffer(HLNResultStatus::OK, bytes));
    results.emplace_back(HLNResultStatus::OK, "\u00e9\u6f22\U0001F600 \\ \"");
    results.emplace_back(HLNResultStatus::OK, "a\xED\xA0\x80" "b");  // a lone surrogate's bytes: no UTF-8
    // Bytes kept as such in the message, not as the array-buffer object.
    results.emplace_back(HLNResultStatus::OK, HLNValue::binary(large));
    results.emplace_back(HLNResultStatus::OK, HLNValue::binary(HLNBytes{}));
    // Text and bytes large enough for a payload file.
    std::string largeText;
    while (largeText.size() < (3u << 19))
        largeText += "\u00e9\u6f22\U0001F600 \\ \"";
    results.emplace_back(HLNResultStatus::OK, largeText);
    HLNBytes larger(3u << 19);
    for (std::size_t i = 0; i < larger.size(); ++i)
        larger[i] = static_cast<std::uint8_t>(i * 7 + (i >> 11));
    results.emplace_back(HLNResultStatus::OK, HLNValue::binary(larger));
    // The messages a function call carries as themselves (every string or array buffer
    // that is UTF-8 without NUL); the rest it carries as JSON text.
    const std::set<std::size_t> asThemselves{11, 15, 16, 18, 19, 23, 24, 27, 28, 29, 30, 31, 32, 34, 35, 36, 37};

    HLNValue roads[2];
    for (int road : {0, 1}) {
        SCOPED_TRACE(road ? "function call" : "script text");
        host->delegate().setFunctionCallThreshold(road ? 0 : SIZE_MAX);
        ASSERT_EQ(evaluate("got = []; got.length"), 0);
        for (auto result : results) {
            result.setKeepCallbackAsBool(true);
            host->delegate().sendPluginResult(result, HLNCallbackId(id));
        }
        ASSERT_TRUE(answered(results.size()));
        const HLNValue text = evaluate("JSON.stringify(got)");
        ASSERT_TRUE(text.is_string()) << text.dump();
        roads[road] = HLNValue::parse(text.get<std::string>());
        for (std::size_t index = 0; index < roads[road].size(); ++index)  // the road taken
            EXPECT_EQ(roads[road][index]["parses"], road && !asThemselves.count(index) ? 1 : 0) << index;
    }
    for (auto& answer : roads[0])
        answer.erase("parses");
    for (auto& answer : roads[1])
        answer.erase("parses");
    EXPECT_EQ(roads[0], roads[1]);
    // What the page saw, spelled out for the values whose meaning a road could change.
    const auto args = [&](std::size_t index) { return roads[1][index]["args"].dump(); };
    EXPECT_EQ(args(5), R"([{"number":"9007199254740992"}])");
    EXPECT_EQ(roads[1][16]["args"][0]["value"], "\xE2\x80\xA8\xE2\x80\xA9");
    EXPECT_EQ(args(17), R"([{"type":"string","value":"a\u0000b"}])");
    EXPECT_EQ(args(21), R"([{"number":"-0"}])");
    EXPECT_EQ(args(22), R"([{"type":"object","value":null}])");
    EXPECT_EQ(args(24), R"([{"buffer":[0,1,127,128,254,255]}])");
    EXPECT_EQ(args(25), R"([{"type":"string","value":"part"},{"buffer":[9,8]},{"number":"3"}])");
    EXPECT_EQ(roads[1][26]["kind"], "fail");
    EXPECT_EQ(args(27), R"([{"buffer":[]}])");
    EXPECT_EQ(args(28), R"([{"buffer":[255]}])");
    EXPECT_EQ(args(29), R"([{"buffer":[0,128]}])");
    EXPECT_EQ(args(30), R"([{"buffer":[1,2,3]}])");
    EXPECT_EQ(roads[1][31]["args"][0]["buffer"], HLNValue(large));
    EXPECT_EQ(roads[1][32]["args"][0]["value"], "\u00e9\u6f22\U0001F600 \\ \"");
    EXPECT_EQ(roads[1][33]["args"][0]["value"], "a\uFFFD\uFFFD\uFFFDb");
    EXPECT_EQ(roads[1][34]["args"][0]["buffer"], HLNValue(large));
    EXPECT_EQ(args(35), R"([{"buffer":[]}])");
    EXPECT_EQ(roads[1][36]["args"][0]["value"], largeText);
    EXPECT_EQ(roads[1][37]["args"][0]["buffer"], HLNValue(larger));

    for (const char* body : {"throw new Error('boom')", "("})
        ASSERT_TRUE(engine->callJavaScriptFunction(
            body, {{"i", "id"}, plat::ScriptArgument::bytesArgument("m", {1, 2})}, {}));
    ASSERT_TRUE(engine->callJavaScriptFunction("window.after = m.byteLength + ':' + n", {
        plat::ScriptArgument::bytesArgument("m", {1, 2, 3}), {"n", "\u00e9"}}, {}));
    EXPECT_EQ(evaluate("window.after"), "3:\u00e9");
}

// What the extension's relay carries apart from script messages: a page's bytes (array
// buffers and views) and long texts. The plugin sees the values the older roads gave it:
// for bytes, their base64 object (which the native side still reads); for texts, the
// script message (which still carries a text with a lone surrogate, and a shorter one).
TEST_F(HLNWKWebViewEngineE2ETest, BytesAndLongTextsThePageSendsReachThePluginAsTheyWere)
{
    startApp("result-roads");
    ASSERT_TRUE(runUntil([&] { return title() == "ready" && host->page().journal.size() == 1; })) << title();
    // The relay's messages the view receives.
    int relayed = 0;
    const guint signal = g_signal_lookup("user-message-received", g_type_from_name("WebKitWebView"));
    ASSERT_NE(signal, 0u);
    const gulong hook = g_signal_add_emission_hook(
        signal, 0,
        [](GSignalInvocationHint*, guint, const GValue* values, gpointer count) -> gboolean {
            char* name = nullptr;
            g_object_get(g_value_get_object(&values[1]), "name", &name, nullptr);
            if (g_strcmp0(name, "script-message") == 0)
                ++*static_cast<int*>(count);
            g_free(name);
            return TRUE;
        },
        &relayed, nullptr);

    constexpr std::size_t kRows = 11;
    HLNValue roads[2];
    for (bool asObjects : {false, true}) {
        SCOPED_TRACE(asObjects ? "base64 objects" : "as themselves");
        relayed = 0;
        ASSERT_EQ(evaluate(std::string("got = []; sendPayloads(") + (asObjects ? "true" : "false") + "); got.length"), 0);
        ASSERT_TRUE(runUntil([&] { return evaluate("got.length") == kRows; })) << evaluate("got.length").dump();
        const HLNValue text = evaluate("JSON.stringify(got)");
        ASSERT_TRUE(text.is_string()) << text.dump();
        roads[asObjects] = HLNValue::parse(text.get<std::string>());
        EXPECT_EQ(relayed, asObjects ? 1 : 9);  // the bytes and the first text; with objects, that text
    }
    g_signal_remove_emission_hook(signal, hook);
    EXPECT_EQ(roads[0], roads[1]);

    auto filled = [](std::size_t from, std::size_t to) {
        HLNValue bytes = HLNValue::array();
        for (std::size_t i = from; i < to; ++i)
            bytes.push_back(static_cast<std::uint8_t>(i * 131 + (i >> 9)));
        return bytes;
    };
    const HLNValue buffers[] = {filled(0, 0), filled(0, 1), filled(0, 2), filled(0, 3), filled(0, 70000),
                                filled(5, 305), filled(7, 16), HLNValue::parse("[1, 0, 255, 255]")};
    std::string longText, surrogates;
    for (int i = 0; i < 9000; ++i)
        longText += "\u00e9\u6f22\U0001F600 \"\\ ";
    for (int i = 0; i < 30000; ++i)
        surrogates += "a\uFFFDb";
    const HLNValue texts[] = {longText, surrogates, std::string(65535, 'y')};
    for (std::size_t row = 0; row < kRows; ++row) {
        SCOPED_TRACE(row);
        const HLNValue& answer = roads[0][row];
        EXPECT_EQ(answer["kind"], "success");
        if (row < std::size(buffers))
            EXPECT_EQ(answer["args"][0]["buffer"], buffers[row]);
        else
            EXPECT_EQ(answer["args"][0]["value"], texts[row - std::size(buffers)]);
    }
}

TEST_F(HLNWKWebViewEngineE2ETest, AnHTMLTextWithoutABaseURLIsShownNotOfferedElsewhere)
{
    // WebKit asks the policy about such a text as "about:blank"; the engine's own loads
    // (its built-in error text, the host's fallback page) are not refused there.
    startApp("bridge");
    ASSERT_TRUE(runUntil([&] { return title().starts_with("PASS") || title().starts_with("FAIL"); })) << title();
    engine->loadHTMLString(HLNWKWebViewEngine::kBuiltInErrorHTML, nullptr);
    EXPECT_TRUE(runUntil([&] { return title() == "Error"; })) << title();
    EXPECT_TRUE(offered.empty());
}

TEST_F(HLNWKWebViewEngineE2ETest, FramesBelowTheTopLevelOneRunNothingWhileThePageKeepsCalling)
{
    // The page embeds a frame of another origin and a srcdoc frame of its own; both post
    // forged commands and a stopScroll. The navigation filter lets both origins in.
    hln::test::OtherOriginServer other(std::string(HOLLIN_SOURCE_DIR) + "/tests/fixtures/apps/frames/www");
    ASSERT_NE(other.port(), 0);
    const std::string config = hln::test::makeTempDir() + "/config.xml";
    std::ofstream(config) << "<?xml version='1.0'?>\n<widget><allow-navigation href='http://localhost/*'/>"
                          << "<allow-navigation href='" << other.origin() << "/*'/></widget>\n";
    plat::LogCapture log;
    startApp("frames", "index.html", other.url("other.html"), [&] {
        host->configuration.configFile = config;
        host->factories().registerClass<HLNIntentAndNavigationFilter>("HLNIntentAndNavigationFilter");
        host->mapService("IntentAndNavigationFilter", "HLNIntentAndNavigationFilter");
        ASSERT_TRUE(host->getCommandInstance("IntentAndNavigationFilter"));
    });
    ASSERT_TRUE(runUntil([&] { return title().starts_with("PASS") || title().starts_with("FAIL"); })) << title();
    EXPECT_EQ(title(), "PASS");
    EXPECT_EQ(host->page().journal, (std::vector<std::string>{"echo:Echo1", "echo:Echo2"}));
    const std::vector<std::string> lines = log.lines();
    for (const std::string& from : {"a sub-frame of " + other.origin(), "a sub-frame of " + engine->loopbackOrigin()}) {
        for (const std::string name : {"hollin", "stopScroll"}) {
            const std::string line = "HLNWKWebViewEngine: dropped a \"" + name + "\" message from " + from;
            // Three commands and one carrying bytes, which leaves the script messages aside.
            EXPECT_EQ(std::count(lines.begin(), lines.end(), line), name == "hollin" ? 4 : 1) << line;
        }
    }
    EXPECT_FALSE(log.contains("navigation rejected"));  // about:srcdoc needs no allow-list
}

// The status code of a GET of `path` from 127.0.0.1:`port`, as a program on the same
// machine would send it: with `cookie` ("name=value") or none.
int statusOfGet(std::uint16_t port, const std::string& path, const std::string& cookie = {})
{
    const int fd = hln::test::connectLoopback(port, 10);
    if (fd < 0)
        return 0;
    std::string request = "GET " + plat::Url::percentEncode(path, plat::Url::CharacterSet::PathAllowed)
        + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\nConnection: close\r\n"
        + (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char head[13] = {};
    std::size_t got = 0;
    ssize_t n;
    while (got < 12 && (n = ::recv(fd, head + got, 12 - got, 0)) > 0)
        got += static_cast<std::size_t>(n);
    ::close(fd);
    return got == 12 ? std::atoi(head + 9) : 0;
}

TEST_F(HLNWKWebViewEngineE2ETest, ThePageReadsItsFilesFreshWhatNobodyElseMayAndNothingPrivate)
{
    auto dirs = plat::AppDirs::create("org.hollin.test.origin", hln::test::makeTempDir() + "/container");
    ASSERT_TRUE(dirs);
    plat::AppDirs::setCurrent(dirs);
    const std::string note = dirs->documentsDirectory() + "/note.txt";
    std::ofstream(note) << "first";
    std::filesystem::create_directories(dirs->webKitDataDirectory());
    std::ofstream(dirs->webKitDataDirectory() + "/localstorage.sqlite3") << "website data";
    std::ofstream(dirs->userDefaultsPath()) << "{}";
    startApp("bridge");
    ASSERT_TRUE(runUntil([&] { return title().starts_with("PASS") || title().starts_with("FAIL"); })) << title();

    auto readFromThePage = [&](const std::string& expected) {
        engine->evaluateJavaScript("fetch(" + HLNJSONWriter::scriptLiteral(HLNValue(engine->loopbackOrigin()
                                                                             + plat::Url::percentEncode(note, plat::Url::CharacterSet::PathAllowed)))
                                       + ").then(r => r.text()).then(t => { document.title = 'DOC ' + t; },"
                                         " e => { document.title = 'DOC failed ' + e; }); 0",
                                   [](const HLNValue&, const std::optional<std::string>&) {});
        return runUntil([&] { return title() == "DOC " + expected; });
    };
    EXPECT_TRUE(readFromThePage("first")) << title();
    // Rewritten as a plugin would: the page reads the new bytes, not its cache.
    std::ofstream(note) << "second";
    EXPECT_TRUE(readFromThePage("second")) << title();

    // Another program on the machine: refused for the page's own files too.
    const auto server = engine->webServer();
    const std::string secret = server->accessCookieName() + "=" + server->accessSecret();
    EXPECT_EQ(statusOfGet(server->port(), note), 403);
    EXPECT_EQ(statusOfGet(server->port(), bundle + "/www/index.html"), 403);
    EXPECT_EQ(statusOfGet(server->port(), note, secret), 200);
    // The host's own folders, even with the secret.
    for (const std::string& path : {dirs->webKitDataDirectory() + "/localstorage.sqlite3", dirs->userDefaultsPath(),
                                    plat::WebSession::shared().dataDirectory()}) {
        EXPECT_EQ(statusOfGet(server->port(), path, secret), 403) << path;
    }
    plat::AppDirs::setCurrent(nullptr);
}

GtkEditable* entry(GtkWindow* dialog)
{
    GtkWidget* found = findWidget(GTK_WIDGET(dialog), [](GtkWidget* widget) { return GTK_IS_ENTRY(widget); });
    return found ? GTK_EDITABLE(found) : nullptr;
}

// Our dialogs over a window that stands in for the application's.
class HLNWKWebViewEnginePanelsE2ETest : public HLNWKWebViewEngineE2ETest {
protected:
    void SetUp() override
    {
        HLNWKWebViewEngineE2ETest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        appWindow = GTK_WINDOW(gtk_window_new());
        gtk_window_present(appWindow);
        presenter = std::make_shared<plat::gtk::AlertDialogPresenter>([this] { return appWindow; });
        plat::AlertPresenter::setShared(presenter);
    }

    void TearDown() override
    {
        HLNWKWebViewEngineE2ETest::TearDown();
        presenter.reset();
        if (appWindow)
            gtk_window_destroy(appWindow);
    }

    // Waits for the dialog showing `message` and checks that it is ours: titled with the
    // display name, modal over the application's window, with `buttons`.
    GtkWindow* awaitDialog(const std::string& message, const std::vector<std::string>& buttons)
    {
        GtkWindow* dialog = nullptr;
        EXPECT_TRUE(runUntil([&] { return (dialog = dialogShowing(message)) != nullptr; })) << message;
        if (!dialog)
            return nullptr;
        EXPECT_STREQ(gtk_window_get_title(dialog), "Panels Fixture");
        EXPECT_TRUE(gtk_window_get_modal(dialog));
        EXPECT_EQ(gtk_window_get_transient_for(dialog), appWindow);
        EXPECT_EQ(buttonLabels(dialog), buttons);
        return dialog;
    }

    // Activates the button as a click would; the dialog closes.
    void press(GtkWindow* dialog, const std::string& label, const std::string& message)
    {
        GtkWidget* widget = button(dialog, label);
        ASSERT_TRUE(widget) << label;
        gtk_widget_activate(widget);
        EXPECT_TRUE(runUntil([&] { return !dialogShowing(message); })) << message;
    }

    GtkWindow* appWindow = nullptr;
    std::shared_ptr<plat::gtk::AlertDialogPresenter> presenter;
};

TEST_F(HLNWKWebViewEnginePanelsE2ETest, PanelsAreAnsweredInOurDialogsAndARefusedNavigationNeverLoads)
{

    startApp("panels");
    GtkWindow* alert = awaitDialog("hello", {"OK"});
    ASSERT_TRUE(alert);
    EXPECT_FALSE(entry(alert));
    press(alert, "OK", "hello");
    GtkWindow* first = awaitDialog("first?", {"OK", "Cancel"});
    ASSERT_TRUE(first);
    press(first, "OK", "first?");
    GtkWindow* second = awaitDialog("second?", {"OK", "Cancel"});
    ASSERT_TRUE(second);
    press(second, "Cancel", "second?");
    GtkWindow* prompt = awaitDialog("name?", {"OK", "Cancel"});
    ASSERT_TRUE(prompt);
    ASSERT_TRUE(entry(prompt));
    EXPECT_STREQ(gtk_editable_get_text(entry(prompt)), "preset");
    gtk_editable_set_text(entry(prompt), "Ada <b>L</b>");
    press(prompt, "OK", "name?");

    ASSERT_TRUE(runUntil([&] { return !offered.empty(); })) << title();
    EXPECT_EQ(title(), "answered true false Ada <b>L</b>");
    EXPECT_EQ(offered, std::vector<std::string>{"https://example.invalid/refused"});
    // A grace time for a wrongful start: the page stays where it is.
    runUntil([] { return false; }, 0.5s);
    EXPECT_TRUE(engine->URL() && engine->URL()->absoluteString().starts_with(engine->loopbackOrigin()));
    EXPECT_EQ(title(), "answered true false Ada <b>L</b>");
}

TEST_F(HLNWKWebViewEnginePanelsE2ETest, EnterPicksOKAndADialogClosedByItsWindowOrWithTheEngineAnswersAsCancelled)
{
    startApp("panels", "close.html");
    GtkWindow* confirm = awaitDialog("close me?", {"OK", "Cancel"});
    ASSERT_TRUE(confirm);
    // What Escape and the window's close button do.
    gtk_window_close(confirm);
    // Enter in the text field picks OK.
    GtkWindow* prompt = awaitDialog("enter?", {"OK", "Cancel"});
    ASSERT_TRUE(prompt && entry(prompt));
    gtk_editable_set_text(entry(prompt), "by enter");
    GtkWidget* text = findWidget(GTK_WIDGET(entry(prompt)), [](GtkWidget* widget) { return GTK_IS_TEXT(widget); });
    ASSERT_TRUE(text);
    g_signal_emit_by_name(text, "activate");  // what its Enter key binding emits
    ASSERT_TRUE(runUntil([&] { return title() == "closed false, typed by enter"; })) << title();

    GtkWindow* last = awaitDialog("still here?", {"OK"});
    ASSERT_TRUE(last);
    // One dialog at a time over a window.
    bool answered = false;
    EXPECT_EQ(presenter->present({"x", "y", {"OK"}, std::nullopt}, [&](auto, auto) { answered = true; }), 0u);

    std::weak_ptr<HLNWKWebViewEngine> gone = engine;
    host->engineOverride.reset();
    host.reset();
    engine.reset();
    ASSERT_TRUE(gone.expired());
    EXPECT_FALSE(dialogShowing("still here?"));
    // The web content goes on without its page; nothing is left waiting or crashes.
    runUntil([] { return false; }, 0.5s);
    EXPECT_FALSE(answered);
}

}  // namespace
