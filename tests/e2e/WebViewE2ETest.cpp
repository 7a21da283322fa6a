// The WebKitGTK web view under Xvfb: real pages, real script, real WebKit signals. The
// GLib main context is driven from the test with the main queue attached, and every
// wait is bounded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/net/NetworkGlobals.h"
#include "platform/foundation/Text.h"
#include "platform/web/CookieStore.h"
#include "platform/web/DefaultUserAgent.h"
#include "platform/web/PayloadFile.h"
#include "platform/web/WebSession.h"
#include "platform/web/WebViewFactory.h"
#include "platform/web/WebViewFactoryGtk.h"
#include "tests/e2e/WebKitTest.h"
#include "tests/support/GLibTestLoop.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/RecordingScriptMessageHandler.h"
#include "tests/support/RecordingWebViewDelegate.h"
#include "tests/support/LoopbackSockets.h"
#include "tests/support/TestHttpServer.h"

using namespace std::chrono_literals;
using plat::JavaScriptResult;
using plat::NavigationPolicy;
using plat::Value;
using Events = std::vector<std::string>;

namespace {

// A socket bound to an ephemeral loopback port; listening, it accepts connections and
// never answers; closed, the port refuses connections.
class LoopbackSocket {
public:
    explicit LoopbackSocket(bool listening)
    {
        const hln::test::BoundSocket bound = hln::test::bindLoopback(listening ? 4 : 0);
        if (bound.fd < 0)
            throw std::runtime_error("cannot bind a loopback socket");
        m_fd = bound.fd;
        m_port = bound.port;
    }
    ~LoopbackSocket() { close(m_fd); }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    int m_fd = -1;
    int m_port = 0;
};

class WebViewE2ETest : public hln::test::WebKitTest {
protected:
    void SetUp() override
    {
        WebKitTest::SetUp();
        delegate = std::make_shared<hln::test::RecordingWebViewDelegate>();
    }

    void TearDown() override
    {
        view.reset();
        WebKitTest::TearDown();
    }

    void makeView(plat::WebViewConfiguration configuration = {})
    {
        view = plat::WebViewFactory::shared()->createWebView(configuration);
        view->setNavigationDelegate(delegate);
        view->setUIDelegate(delegate);
    }

    static bool runUntil(const std::function<bool()>& done, std::chrono::duration<double> limit = 20s)
    {
        return hln::test::runUntil(done, limit);
    }

    bool hasEvent(const std::string& event) const
    {
        return std::find(delegate->events.begin(), delegate->events.end(), event) != delegate->events.end();
    }

    // A view whose pages post to a recording handler named "hollin".
    std::shared_ptr<hln::test::RecordingScriptMessageHandler> makeViewRecordingHollin()
    {
        auto controller = plat::UserContentController::create();
        auto hollin = std::make_shared<hln::test::RecordingScriptMessageHandler>();
        controller->addScriptMessageHandler(hollin, "hollin");
        plat::WebViewConfiguration configuration;
        configuration.userContentController = controller;
        makeView(configuration);
        return hollin;
    }

    // Loads `html` and waits for its end; with `progress`, for as long as that count keeps
    // growing while the page loads (the page's messages arriving one by one).
    void loadPage(const std::string& html, const std::function<std::size_t()>& progress = {})
    {
        view->loadHTMLString(html, "");
        const auto ended = [&] { return hasEvent("finish") || hasEvent("fail Other"); };
        ASSERT_TRUE(progress ? hln::test::runWhileProgressing(ended, progress) : runUntil(ended));
        ASSERT_TRUE(hasEvent("finish"));
        delegate->events.clear();
    }

    std::optional<JavaScriptResult> evaluate(const std::string& script) { return WebKitTest::evaluate(*view, script); }

    // Counts the payload files (descriptors) of the user messages web views receive while
    // it lives.
    struct PayloadFileCount {
        PayloadFileCount()
            : signal(g_signal_lookup("user-message-received", WEBKIT_TYPE_WEB_VIEW))
            , hook(g_signal_add_emission_hook(
                  signal, 0,
                  [](GSignalInvocationHint*, guint, const GValue* values, gpointer count) -> gboolean {
                      if (GUnixFDList* files =
                              webkit_user_message_get_fd_list(WEBKIT_USER_MESSAGE(g_value_get_object(&values[1]))))
                          *static_cast<int*>(count) += g_unix_fd_list_get_length(files);
                      return TRUE;
                  },
                  &count, nullptr))
        {
        }
        ~PayloadFileCount() { g_signal_remove_emission_hook(signal, hook); }
        PayloadFileCount(const PayloadFileCount&) = delete;
        PayloadFileCount& operator=(const PayloadFileCount&) = delete;

        int count = 0;
        guint signal;
        gulong hook;
    };

    std::shared_ptr<hln::test::RecordingWebViewDelegate> delegate;
    std::shared_ptr<plat::WebView> view;
};

TEST_F(WebViewE2ETest, LoadsAnHtmlStringAndEvaluatesScriptWithItsResultOnALaterTurn)
{
    makeView();
    view->loadHTMLString("<html><head><title>Hello</title></head><body>hi</body></html>", "");
    ASSERT_TRUE(runUntil([&] { return hasEvent("finish"); }));
    EXPECT_EQ(delegate->events, (Events{"policy 5 about:blank", "start", "finish"}));
    EXPECT_EQ(view->url(), "about:blank");
    EXPECT_FALSE(view->supportsSynchronousEvaluation());
    EXPECT_EQ(view->evaluateJavaScriptSynchronously("1"), std::nullopt);

    struct Case {
        const char* script;
        Value value;
        bool fails;
    };
    const Case cases[] = {
        {"document.title + ':' + (1 + 2)", "Hello:3", false},
        {"6 * 7", 42, false},
        {"({a: [true, null, 'x']})", Value::parse(R"({"a":[true,null,"x"]})"), false},
        {"undefined", nullptr, false},
        {"throw new Error('boom')", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto result = evaluate(c.script);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->error.has_value(), c.fails);
        if (!c.fails) {
            EXPECT_EQ(result->value, c.value);
        }
    }
    EXPECT_EQ(view->title(), "Hello");
}

TEST_F(WebViewE2ETest, APagesScriptMessageReachesItsHandler)
{
    auto hollin = makeViewRecordingHollin();

    loadPage("<script>window.webkit.messageHandlers.hollin.postMessage(['cb7', 'Echo', 'echo', [1, 'two', {x: 2.5}]]);"
             "window.webkit.messageHandlers.hollin.postMessage(['cb8', 'Echo', 'echo', ['a\\ud800b']]);"
             "window.webkit.messageHandlers.hollin.postMessage('\\udc00c');</script>");
    ASSERT_TRUE(runUntil([&] { return hollin->messages.size() == 3; }));
    EXPECT_EQ(hollin->messages[0].name, "hollin");
    EXPECT_EQ(hollin->messages[0].body, Value::parse(R"(["cb7","Echo","echo",[1,"two",{"x":2.5}]])"));
    // A lone surrogate (legal in JavaScript) arrives as U+FFFD, the rest of the text whole.
    EXPECT_EQ(hollin->messages[1].body, Value::parse(R"(["cb8","Echo","echo",["a\ufffdb"]])"));
    EXPECT_EQ(hollin->messages[2].body, "\xEF\xBF\xBD" "c");

    // Only registered names exist in the page.
    auto probe = evaluate("typeof window.webkit.messageHandlers.HOLLIN + ',' + typeof window.webkit.messageHandlers.hollin");
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->value, "undefined,object");

    // A message reads as its JSON form would: numbers as integers where JSON writes them
    // so, holes and undefined in arrays as null and left out of objects, NUL characters and
    // pairs kept, dates as their text.
    const char* plainData =
        "[0, -0, 7, -7, 2.5, 1e21, 2 ** 53, -(2 ** 63), 2 ** 64, NaN, Infinity, true, null, undefined, [], [[['deep']]],"
        " 'a\\u0000b', '\\ud83d\\ude00', [1, , 3], {o: [1, 'x'], d: new Date(0)},"
        " {u: undefined, n: null, nested: {a: [1, {b: 'c'}]}, '': 'empty key', 'k\\u0000': 1, '\\ud800': 2}]";
    // Small messages and long ones (a long string in them) are read apart.
    loadPage(std::string("<script>var plain = ") + plainData + ", long = plain.concat(['x'.repeat(5000)]);"
             "window.webkit.messageHandlers.hollin.postMessage(plain);"
             "window.webkit.messageHandlers.hollin.postMessage(long);</script>");
    ASSERT_TRUE(runUntil([&] { return hollin->messages.size() == 5; }));
    for (auto [index, name] : {std::pair{3, "plain"}, std::pair{4, "long"}}) {
        SCOPED_TRACE(name);
        auto json = evaluate(std::string("JSON.stringify(") + name + ")");
        ASSERT_TRUE(json);
        const std::string text = json->value.get<std::string>();
        EXPECT_EQ(hollin->messages[index].body, Value::parse(plat::replaceLoneSurrogateEscapes(text).value_or(text)));
        EXPECT_EQ(hollin->messages[index].body[6].dump(), "9007199254740992");
    }
}

TEST_F(WebViewE2ETest, EveryScriptMessageCarriesTheFactsOfItsOwnFrame)
{
    auto hollin = makeViewRecordingHollin();

    // The top-level frame's first message shows the view its origin; later ones take the
    // road of that origin, which they switch to while messages are under way (batches of
    // 50 on later turns: a hidden page's timers are slowed, its message ports are not).
    // A frame's messages, before and after, keep their own facts.
    loadPage("<iframe srcdoc=\"<script>for (var i = 0; i < 3; i++)"
             " window.webkit.messageHandlers.hollin.postMessage('frame ' + i);</script>\"></iframe>"
             "<script>var n = 0, turn = new MessageChannel();"
             " turn.port1.onmessage = function batch() {"
             " for (var i = 0; i < 50; i++) window.webkit.messageHandlers.hollin.postMessage('main ' + n++);"
             " if (n < 1000) turn.port2.postMessage(0); };"
             " turn.port2.postMessage(0);</script>");
    ASSERT_TRUE(runUntil([&] { return hollin->messages.size() == 1003; }));
    ASSERT_TRUE(evaluate("for (var i = 0; i < 3; i++) frames[0].webkit.messageHandlers.hollin.postMessage('later frame ' + i);"
                         " 'posted'"));
    ASSERT_TRUE(runUntil([&] { return hollin->messages.size() == 1006; }));
    auto origin = evaluate("self.origin");
    ASSERT_TRUE(origin);
    int nextMain = 0;
    for (const auto& message : hollin->messages) {
        const std::string body = message.body.get<std::string>();
        SCOPED_TRACE(body);
        EXPECT_EQ(message.name, "hollin");
        const bool fromMain = body.rfind("main ", 0) == 0;
        EXPECT_EQ(message.frameInfo.isMainFrame, fromMain);
        EXPECT_EQ(message.frameInfo.securityOrigin, origin->value.get<std::string>());
        if (fromMain) {
            EXPECT_EQ(body, "main " + std::to_string(nextMain++));  // in the order posted
        }
    }
    EXPECT_EQ(nextMain, 1000);

    // The handlers of an origin are out of the page's reach.
    auto probe = evaluate("var h = window.webkit.messageHandlers, name = 'hollin\\x1f' + self.origin;"
                          " [typeof h[name], name in h, typeof h['hollin\\x1f']].join()");
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->value, "undefined,false,undefined");
}

// Bytes and long texts go from the relay to the view apart from script messages; the
// handler gets them as the binary kind and a string, with the facts of their frame, in
// the order the page posted.
TEST_F(WebViewE2ETest, BytesAndLongTextsReachTheHandlerWithTheirFramesFactsInOrder)
{
    auto hollin = makeViewRecordingHollin();
    PayloadFileCount files;
    loadPage("<iframe srcdoc=\"<script>window.webkit.messageHandlers.hollin.postMessage([new Uint8Array([4, 5]).buffer]);"
             " parent.postMessage('go', '*');</script>\"></iframe>"
             "<script>var h = window.webkit.messageHandlers.hollin;"
             " onmessage = function () {"
             " h.postMessage('first');"
             " h.postMessage(['cb', 'Echo', 'echo', [new Uint8Array([1, 2, 3]).buffer, 'x'.repeat(70000), {a: [1]}]]);"
             " h.postMessage(new Float32Array([1.5]).subarray(0, 1));"
             // A text beside bytes that is long but not well-formed arrives whole.
             " h.postMessage([new Uint8Array([8]), '\\u00e9'.repeat(40000) + '\\ud800tail']);"
             // So does one holding a NUL, which a long text's form cannot hold.
             " h.postMessage([new Uint8Array([9]), 'x'.repeat(70000) + '\\u0000z']);"
             // Payloads of a megabyte or more travel in payload files.
             " var big = new Uint8Array(3 << 19); for (var i = 0; i < big.length; i++) big[i] = i * 7 + (i >> 11);"
             " h.postMessage([big, '\\u00e9\\u6f22\\ud83d\\ude00'.repeat(1 << 17), big.subarray(1, 3)]);"
             // Bytes beside what this road cannot carry are refused, not sent as no bytes.
             " var sparse = [1]; sparse.length = 1e6;"
             " try { h.postMessage([new Uint8Array([7]), sparse]); } catch (e) { h.postMessage('refused ' + e.name); }"
             " h.postMessage('last'); };</script>");
    ASSERT_TRUE(runUntil([&] { return hollin->messages.size() == 9; }));
    auto origin = evaluate("self.origin");
    ASSERT_TRUE(origin);
    const Value expected[] = {
        Value::array({Value::binary({4, 5})}),
        "first",
        Value::array({"cb", "Echo", "echo", Value::array({Value::binary({1, 2, 3}), std::string(70000, 'x'),
                                                          Value::parse(R"({"a":[1]})")})}),
        Value::binary({0, 0, 0xc0, 0x3f}),
        Value::array({Value::binary({8}), [] {
                          std::string text;
                          for (int i = 0; i < 40000; ++i)
                              text += "\u00e9";
                          return text + "\uFFFDtail";
                      }()}),
        Value::array({Value::binary({9}), std::string(70000, 'x') + std::string("\0z", 2)}),
        [] {
            plat::Bytes big(3 << 19);
            for (std::size_t i = 0; i < big.size(); ++i)
                big[i] = static_cast<std::uint8_t>(i * 7 + (i >> 11));
            std::string text;
            for (int i = 0; i < (1 << 17); ++i)
                text += "\u00e9\u6f22\U0001F600";
            return Value::array({Value::binary(big), text, Value::binary({big[1], big[2]})});
        }(),
        "refused TypeError",
        "last",
    };
    for (std::size_t index = 0; index < std::size(expected); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(hollin->messages[index].name, "hollin");
        EXPECT_EQ(hollin->messages[index].body, expected[index]);
        EXPECT_EQ(hollin->messages[index].frameInfo.isMainFrame, index > 0);
        EXPECT_EQ(hollin->messages[index].frameInfo.securityOrigin, origin->value.get<std::string>());
    }
    EXPECT_EQ(files.count, 2);  // the megabyte bytes and text
}

// A page that posts payloads faster than the view reads them holds few of the view's
// descriptors: once the view holds a few dozen payload files, the page's further
// payloads travel inside their messages, until the view lets those files go.
TEST_F(WebViewE2ETest, APagePostingFasterThanTheViewReadsHoldsFewOfItsDescriptors)
{
    auto hollin = makeViewRecordingHollin();
    PayloadFileCount files;
    // Ten messages of eight megabyte buffers, posted in one go: the web process hears of
    // none of them read before the script ends. The load ends after the view has read all
    // of them: 80 MB through both processes, which a loaded machine makes last many times
    // longer (1.5 s at rest, 10-20 s at a load average of 35), so the wait lasts while they
    // keep arriving.
    loadPage("<script>var h = window.webkit.messageHandlers.hollin;"
             " for (var m = 0; m < 10; m++) { var a = [];"
             "  for (var b = 0; b < 8; b++) { var v = new Uint8Array(1 << 20); v[0] = m; v[v.length - 1] = b; a.push(v); }"
             "  h.postMessage(a); }</script>",
             [&] { return hollin->messages.size(); });
    ASSERT_TRUE(runUntil([&] { return hollin->messages.size() == 10; }));
    EXPECT_EQ(files.count, 64);
    for (std::size_t m = 0; m < 10; ++m) {
        SCOPED_TRACE(m);
        const Value& body = hollin->messages[m].body;
        ASSERT_TRUE(body.is_array());
        ASSERT_EQ(body.size(), 8u);
        for (std::size_t b = 0; b < 8; ++b) {
            ASSERT_TRUE(body[b].is_binary());
            const auto& bytes = body[b].get_binary();
            ASSERT_EQ(bytes.size(), 1u << 20);
            EXPECT_EQ(bytes.front(), m);
            EXPECT_EQ(bytes.back(), b);
        }
    }
    // The view has let those go: a payload travels in a file again.
    ASSERT_TRUE(evaluate("h.postMessage([new Uint8Array(1 << 20)]); 1"));
    ASSERT_TRUE(runUntil([&] { return hollin->messages.size() == 11; }));
    EXPECT_EQ(files.count, 65);
}

// The relay's message comes from the web process; one that cannot be read, or names a
// handler the view did not register (or one of an origin's), is dropped with a log line.
TEST_F(WebViewE2ETest, ARelayedMessageThatCannotBeReadIsDropped)
{
    auto hollin = makeViewRecordingHollin();
    loadPage("<script>window.webkit.messageHandlers.hollin.postMessage(new Uint8Array([6]));</script>");
    ASSERT_TRUE(runUntil([&] { return hollin->messages.size() == 1; }));
    auto widget = view->nativeWidget();
    // The message's descriptors: a payload file of two bytes, a memory file that is not
    // sealed, and sealed files whose text is no UTF-8 and holds a NUL.
    GUnixFDList* files = g_unix_fd_list_new();
    const auto addFile = [&](int fd) {
        EXPECT_GE(g_unix_fd_list_append(files, fd, nullptr), 0);
        close(fd);
    };
    addFile(plat::webprocess::createPayloadFile("\x07\x08", 2));
    addFile(memfd_create("unsealed", MFD_CLOEXEC));
    addFile(plat::webprocess::createPayloadFile("a\xff", 2));
    addFile(plat::webprocess::createPayloadFile("a\0b", 3));
    auto fileNode = [](gint32 index, bool isText) { return g_variant_new("(hb)", index, isText); };
    auto relayed = [&](GVariant* parameters) {
        GObject* message = G_OBJECT(g_object_new(g_type_from_name("WebKitUserMessage"), "name", "script-message",
                                                 "parameters", parameters, "fd-list", files, nullptr));
        g_object_ref_sink(message);
        gboolean handled = FALSE;
        g_signal_emit_by_name(widget.get(), "user-message-received", message, &handled);
        g_object_unref(message);
        return handled;
    };
    auto withBody = [](const char* name, GVariant* node) {
        return g_variant_new("(sbsv)", name, TRUE, "http://localhost", node);
    };
    auto json = [](const char* text) { return g_variant_new("(s)", text); };
    auto nested = [&](GVariant* node, int levels) {
        for (int i = 0; i < levels; ++i) {
            GVariant* element = g_variant_new_variant(node);
            node = g_variant_new_array(G_VARIANT_TYPE_VARIANT, &element, 1);
        }
        return node;
    };
    auto longArray = [&](std::size_t length) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("av"));
        for (std::size_t i = 0; i < length; ++i)
            g_variant_builder_add(&builder, "v", json("1"));
        return g_variant_builder_end(&builder);
    };
    // The message as a web process could send it, its text "<bad>" made bytes that are no
    // UTF-8: GLib takes it as bytes it does not trust, as it takes every message.
    auto notUTF8 = [](GVariant* parameters) {
        g_variant_ref_sink(parameters);
        std::string data(static_cast<const char*>(g_variant_get_data(parameters)), g_variant_get_size(parameters));
        data.replace(data.find("<bad>"), 5, "\xff\xfe\xff\xfe\xff");
        auto* copy = static_cast<char*>(g_memdup2(data.data(), data.size()));
        GVariant* untrusted =
            g_variant_new_from_data(g_variant_get_type(parameters), copy, data.size(), FALSE, g_free, copy);
        g_variant_unref(parameters);
        return untrusted;
    };
    struct Case {
        const char* what;
        GVariant* parameters;
        const char* name;  // as the log writes it
    };
    const Case cases[] = {
        {"another type", g_variant_new_string("hollin"), ""},
        {"bad JSON", withBody("hollin", json("[1,")), "hollin"},
        {"an unknown node", withBody("hollin", g_variant_new_int32(1)), "hollin"},
        {"three array levels", withBody("hollin", nested(json("1"), 3)), "hollin"},
        {"an array too long", withBody("hollin", longArray(65537)), "hollin"},
        {"an unregistered name", withBody("other", json("1")), "other"},
        {"an origin's handler", withBody("hollin\x1fhttp://localhost", json("1")), "hollin\\x1fhttp://localhost"},
        {"a long text that is no UTF-8", notUTF8(withBody("hollin", g_variant_new_string("a<bad>b"))), "hollin"},
        {"JSON that is no UTF-8", notUTF8(withBody("hollin", json("\"<bad>\""))), "hollin"},
        {"an origin that is no UTF-8", notUTF8(g_variant_new("(sbsv)", "hollin", TRUE, "http://<bad>", json("1"))),
         "hollin"},
        {"a file node naming no descriptor", withBody("hollin", fileNode(4, false)), "hollin"},
        {"a file whose bytes could change", withBody("hollin", fileNode(1, false)), "hollin"},
        {"a text file that is no UTF-8", withBody("hollin", fileNode(2, true)), "hollin"},
        {"a text file holding a NUL", withBody("hollin", fileNode(3, true)), "hollin"},
        {"a file named twice", withBody("hollin", [&] {
             GVariant* nodes[] = {g_variant_new_variant(fileNode(0, false)), g_variant_new_variant(fileNode(0, false))};
             return g_variant_new_array(G_VARIANT_TYPE_VARIANT, nodes, 2);
         }()),
         "hollin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::LogCapture log;
        EXPECT_TRUE(relayed(c.parameters));
        EXPECT_EQ(log.lines(), std::vector<std::string>{std::string("WebView: dropped a script message to '") + c.name
                                                        + "' whose body cannot be read"});
    }
    // Two array levels are read; so is a sealed payload file.
    EXPECT_TRUE(relayed(withBody("hollin", nested(g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "\x07", 1, 1), 2))));
    EXPECT_TRUE(relayed(withBody("hollin", fileNode(0, false))));
    ASSERT_EQ(hollin->messages.size(), 3u);
    EXPECT_EQ(hollin->messages[0].body, Value::binary({6}));
    EXPECT_EQ(hollin->messages[1].body, Value::array({Value::array({Value::binary({7})})}));
    EXPECT_EQ(hollin->messages[1].frameInfo.securityOrigin, "http://localhost");
    EXPECT_EQ(hollin->messages[2].body, Value::binary({7, 8}));
    g_object_unref(files);
}

TEST_F(WebViewE2ETest, UserScriptsStyleSheetsAndTheScrollSwitchReachThePage)
{
    auto controller = plat::UserContentController::create();
    controller->addUserScript({"window.injected = 'at start';"});
    controller->addUserStyleSheet({"body{margin-left:17px !important}"});
    plat::WebViewConfiguration configuration;
    configuration.userContentController = controller;
    configuration.preferences.scrollEnabled = false;
    makeView(configuration);
    loadPage("<body>text</body>");

    auto result = evaluate("[window.injected, getComputedStyle(document.body).marginLeft,"
                           " getComputedStyle(document.documentElement).overflowY].join('|')");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value, "at start|17px|hidden");

    auto preferences = view->preferences();
    preferences.scrollEnabled = true;
    view->setPreferences(preferences);
    loadPage("<body>text</body>");
    result = evaluate("getComputedStyle(document.documentElement).overflowY");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value, "visible");
}

TEST_F(WebViewE2ETest, ARefusedNavigationNeverLoadsAndAnAllowedOneDoes)
{
    // Nothing listens on a bound, unlistened port: an allowed load starts and fails.
    LoopbackSocket refusing(false);
    const std::string target = refusing.url("/next");
    for (auto policy : {NavigationPolicy::Cancel, NavigationPolicy::Allow}) {
        SCOPED_TRACE(policy == NavigationPolicy::Cancel ? "cancel" : "allow");
        makeView();
        delegate->events.clear();
        delegate->policy = [target, policy](const plat::NavigationAction& action) {
            return action.url == target ? policy : NavigationPolicy::Allow;
        };
        loadPage("<a id='link' href='" + target + "'>next</a>");
        ASSERT_TRUE(evaluate("document.getElementById('link').click(); 'clicked'"));
        ASSERT_TRUE(runUntil([&] { return hasEvent("policy 0 " + target); }));
        if (policy == NavigationPolicy::Allow) {
            EXPECT_TRUE(runUntil([&] { return hasEvent("fail Other"); }));
            EXPECT_EQ(delegate->events, (Events{"policy 0 " + target, "start", "fail Other"}));
            EXPECT_EQ(delegate->failures.back().failingUrl, target);
        } else {
            // An allowed load of that URL starts within a few turns (see the other case);
            // a refused one must not start within a generous grace time.
            EXPECT_FALSE(runUntil([&] { return hasEvent("start"); }, 1s));
            auto where = evaluate("location.href");
            ASSERT_TRUE(where);
            EXPECT_EQ(where->value, "about:blank");
            EXPECT_EQ(delegate->events, (Events{"policy 0 " + target}));
        }
        view.reset();
        delegate = std::make_shared<hln::test::RecordingWebViewDelegate>();
    }
}

TEST_F(WebViewE2ETest, PanelsAreAnsweredAsynchronouslyWhileThePageWaits)
{
    makeView();
    loadPage("<body>panels</body>");
    struct Case {
        const char* script;
        const char* event;
        std::function<void()> answer;
        Value expected;
    };
    const Case cases[] = {
        {"alert('Hi'); 'after alert'", "alert Hi", [&] { delegate->alertCompletion(); }, "after alert"},
        {"confirm('Sure?')", "confirm Sure?", [&] { delegate->confirmCompletion(true); }, true},
        {"confirm('Sure?')", "confirm Sure?", [&] { delegate->confirmCompletion(false); }, false},
        {"confirm('Sure?')", "confirm Sure?", [&] { delegate->confirmCompletion = nullptr; }, false},
        {"prompt('Name?', 'Ann')", "prompt Name? [Ann]", [&] { delegate->promptCompletion("Bob"); }, "Bob"},
        {"prompt('Name?', 'Ann')", "prompt Name? [Ann]", [&] { delegate->promptCompletion(std::nullopt); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        delegate->events.clear();
        std::optional<JavaScriptResult> result;
        view->evaluateJavaScript(c.script, [&](const JavaScriptResult& r) { result = r; });
        ASSERT_TRUE(runUntil([&] { return hasEvent(c.event); }));
        EXPECT_FALSE(result) << "the page waits for the answer";
        // Answered from a later main-queue pass, not from inside the signal.
        plat::mainQueue().post(c.answer);
        ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
        EXPECT_FALSE(result->error);
        EXPECT_EQ(result->value, c.expected);
    }
}

TEST_F(WebViewE2ETest, ALoadThatHangsTimesOutOnceAndNothingOfItFollows)
{
    LoopbackSocket silent(true);
    const std::string url = silent.url("/hang");
    // A time-out so short that WebKit has not asked about the request yet, and one long
    // enough for the load to have started: either way the delegate hears of the time-out
    // once, never of the stop's cancellation, and the request never starts afterwards.
    for (auto timeout : {0.001s, 1.0s}) {
        SCOPED_TRACE(timeout.count());
        makeView();
        plat::LogCapture log;
        view->loadRequest(url, timeout);
        ASSERT_TRUE(runUntil([&] { return hasEvent("fail TimedOut"); }));
        EXPECT_EQ(delegate->failures.back().failingUrl, url);
        EXPECT_TRUE(log.contains(url + " timed out"));

        view->loadHTMLString("<title>after</title>", "");
        ASSERT_TRUE(runUntil([&] { return hasEvent("finish"); }));
        auto timedOut = std::find(delegate->events.begin(), delegate->events.end(), "fail TimedOut");
        Events before(delegate->events.begin(), timedOut);
        Events after(timedOut + 1, delegate->events.end());
        const Events asked{"policy 5 " + url}, started{"policy 5 " + url, "start"};
        EXPECT_TRUE(before.empty() || before == asked || before == started) << ::testing::PrintToString(delegate->events);
        EXPECT_EQ(after, (Events{"policy 5 about:blank", "start", "finish"}));
        view.reset();
        delegate = std::make_shared<hln::test::RecordingWebViewDelegate>();
    }
}

TEST_F(WebViewE2ETest, TheSessionFollowsTheCookieAcceptPolicy)
{
    auto& network = plat::NetworkGlobals::shared();
    makeView();
    const std::string page = "<html><body>cookies</body></html>";
    const char* setAndRead = "document.cookie = 'k' + Date.now() + '=1'; document.cookie";
    struct Case {
        plat::CookieAcceptPolicy policy;
        bool kept;
    };
    for (const Case& c : {Case{plat::CookieAcceptPolicy::Never, false}, Case{plat::CookieAcceptPolicy::Always, true}}) {
        network.setCookieAcceptPolicy(c.policy);
        // The policy reaches the network process on its own road, apart from the page's
        // cookie reads: a question behind it on that road is answered once it is in force.
        auto asked = std::make_shared<bool>(false);
        webkit_cookie_manager_get_accept_policy(
            webkit_network_session_get_cookie_manager(plat::WebViewFactoryGtk::networkSession()), nullptr,
            [](GObject* manager, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::shared_ptr<bool>> answered(static_cast<std::shared_ptr<bool>*>(data));
                webkit_cookie_manager_get_accept_policy_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
                **answered = true;
            },
            new std::shared_ptr<bool>(asked));
        ASSERT_TRUE(runUntil([&] { return *asked; }));
        view->loadHTMLString(page, "http://127.0.0.1:9/");
        ASSERT_TRUE(runUntil([&] { return hasEvent("finish"); }));
        delegate->events.clear();
        // The web process hears of the policy from the network process on a road of its own,
        // which a busy machine can deliver after the load: a cookie the page still takes for
        // refused is written again until it reads back. A refused one never does.
        std::optional<JavaScriptResult> result;
        auto kept = [&] {
            result = evaluate(setAndRead);
            return result && !result->error && result->value.get<std::string>().find("=1") != std::string::npos;
        };
        for (int tries = 0; !kept() && c.kept && tries < 100; ++tries)
            runUntil([] { return false; }, 100ms);
        ASSERT_TRUE(result && !result->error);
        EXPECT_EQ(result->value.get<std::string>().find("=1") != std::string::npos, c.kept)
            << static_cast<int>(c.policy) << ": " << result->value.dump();
    }
    // Purging the caches reaches the session and fails nothing.
    plat::LogCapture log;
    network.removeAllCachedResponses();
    runUntil([] { return false; }, 0.5s);
    EXPECT_FALSE(log.contains("could not be removed"));
}

TEST_F(WebViewE2ETest, UserAgentsAndTheWebKitVersion)
{
    std::string builtIn = plat::DefaultUserAgent::current()->builtInUserAgent();
    EXPECT_NE(builtIn.find("AppleWebKit/"), std::string::npos) << builtIn;
    std::string version = plat::Device::current().webKitVersion();
    EXPECT_EQ(version, plat::WebViewFactoryGtk::versionText());
    EXPECT_TRUE(g_regex_match_simple("^2\\.[0-9]+\\.[0-9]+$", version.c_str(), GRegexCompileFlags(0), GRegexMatchFlags(0)))
        << version;

    makeView();
    EXPECT_EQ(view->userAgent(), builtIn);
    view->setCustomUserAgent("HollinTest/1.0");
    EXPECT_EQ(plat::DefaultUserAgent::current()->builtInUserAgent(), builtIn) << "fresh settings keep WebKit's own";
    loadPage("<body></body>");
    auto result = evaluate("navigator.userAgent");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value, "HollinTest/1.0");
}

}  // namespace

TEST_F(WebViewE2ETest, HistoryRedirectsAndAttachmentsThatAreNotDownloaded)
{
    hln::test::TestHttpServer server;
    const hln::test::TestHttpServer::Fields html{{"Content-Type", "text/html"}};
    server.handle("/a", [&](auto& exchange) { exchange.respond(200, html, "<body>a</body>"); });
    server.handle("/b", [&](auto& exchange) { exchange.respond(200, html, "<body>b</body>"); });
    server.handle("/moved", [&](auto& exchange) { exchange.respond(302, {{"Location", "/b"}}); });
    server.handle("/file", [&](auto& exchange) {
        exchange.respond(200, {{"Content-Type", "text/plain"}, {"Content-Disposition", "attachment; filename=x.txt"}},
                         "secret");
    });
    makeView();
    view->loadRequest(server.url("/a"));
    ASSERT_TRUE(runUntil([&] { return hasEvent("finish"); }));
    EXPECT_FALSE(view->canGoBack());
    delegate->events.clear();
    view->loadRequest(server.url("/moved"));
    ASSERT_TRUE(runUntil([&] { return hasEvent("finish"); }));
    Events loads;
    std::copy_if(delegate->events.begin(), delegate->events.end(), std::back_inserter(loads),
                 [](const std::string& event) { return !event.starts_with("policy"); });
    EXPECT_EQ(loads, (Events{"start", "redirect", "finish"}));
    EXPECT_EQ(view->url(), server.url("/b"));
    EXPECT_TRUE(view->canGoBack());
    EXPECT_FALSE(view->canGoForward());

    delegate->events.clear();
    view->goBack();
    ASSERT_TRUE(runUntil([&] { return hasEvent("finish"); }));
    EXPECT_EQ(view->url(), server.url("/a"));
    EXPECT_FALSE(view->canGoBack());
    EXPECT_TRUE(view->canGoForward());
    delegate->events.clear();
    view->goForward();
    ASSERT_TRUE(runUntil([&] { return hasEvent("finish"); }));
    EXPECT_EQ(view->url(), server.url("/b"));

    plat::LogCapture log;
    delegate->events.clear();
    view->loadRequest(server.url("/file"));
    ASSERT_TRUE(runUntil([&] { return hasEvent("fail PolicyInterrupted") || hasEvent("finish"); }));
    EXPECT_TRUE(hasEvent("fail PolicyInterrupted"));
    EXPECT_TRUE(log.contains("WebView: refused to download " + server.url("/file")));
}

TEST_F(WebViewE2ETest, AsyncCallsAwaitTheirPromiseInAnIsolatedWorldOfAViewWithoutBridge)
{
    // A view as the in-app browser makes it: a fresh controller, not one of the host's.
    plat::WebViewConfiguration configuration;
    configuration.userContentController = plat::UserContentController::create();
    makeView(configuration);
    loadPage("<body>page</body>");
    auto webkit = evaluate("typeof window.webkit");
    ASSERT_TRUE(webkit);
    EXPECT_EQ(webkit->value, "undefined");

    std::optional<JavaScriptResult> result;
    view->callAsyncJavaScript("window.marker = 1; return await new Promise(r => setTimeout(() => r(JSON.parse(text).n + n), 10));",
                              Value{{"text", "{\"n\":40}"}, {"n", 2}}, "hollin-test-world",
                              [&](const JavaScriptResult& r) { result = r; });
    EXPECT_FALSE(result);
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(result->error) << result->error->description;
    EXPECT_EQ(result->value, 42);
    auto marker = evaluate("typeof window.marker");
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->value, "undefined");

    // A rejection and a throw are script errors.
    result.reset();
    view->callAsyncJavaScript("throw new Error('no');", Value::object(), "hollin-test-world",
                              [&](const JavaScriptResult& r) { result = r; });
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->error);
    EXPECT_TRUE(result->error->isScriptException());
    auto thrown = evaluate("throw new Error('page')");
    ASSERT_TRUE(thrown && thrown->error);
    EXPECT_TRUE(thrown->error->isScriptException());
}

TEST_F(WebViewE2ETest, TheCookieStoreListsAndDeletesTheSessionsCookies)
{
    hln::test::TestHttpServer server;
    server.handle("/set", [&](auto& exchange) {
        exchange.respond(200, {{"Content-Type", "text/html"}, {"Set-Cookie", "kept=1; Path=/"},
                               {"Set-Cookie", "gone=2; Path=/; Max-Age=3600; HttpOnly"}},
                         "<body>set</body>");
    });
    makeView();
    view->loadRequest(server.url("/set"));
    ASSERT_TRUE(runUntil([&] { return hasEvent("finish"); }));
    auto list = [&] {
        std::optional<std::vector<plat::HttpCookie>> cookies;
        plat::CookieStore::shared().getAllCookies([&](std::vector<plat::HttpCookie> all) { cookies = std::move(all); });
        runUntil([&] { return cookies.has_value(); });
        std::vector<plat::HttpCookie> ours;
        for (auto& cookie : cookies.value_or(std::vector<plat::HttpCookie>{})) {
            if (cookie.domain == "127.0.0.1" && (cookie.name == "kept" || cookie.name == "gone"))
                ours.push_back(cookie);
        }
        std::sort(ours.begin(), ours.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        return ours;
    };
    auto cookies = list();
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_EQ(cookies[0].name, "gone");
    EXPECT_FALSE(cookies[0].sessionOnly);
    EXPECT_TRUE(cookies[0].httpOnly);
    EXPECT_EQ(cookies[1].name, "kept");
    EXPECT_TRUE(cookies[1].sessionOnly);
    bool deleted = false;
    plat::CookieStore::shared().deleteCookie(cookies[0], [&] { deleted = true; });
    ASSERT_TRUE(runUntil([&] { return deleted; }));
    cookies = list();
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0].name, "kept");
    plat::CookieStore::shared().deleteCookie(cookies[0]);
}
