// hollin-bench-raw PAGE_DIR PAGE --data-dir DIR [--constant | --function] [--no-reply]
//
// The baseline of the bridge benches, written on the WebKitGTK 6.0 API alone: a window
// of the host's size with one WebKitWebView in its own network session (folders under
// DIR, as the host keeps its website data in the app container), loading PAGE from
// PAGE_DIR over a loopback HTTP origin served by the same file server class the host's
// engine uses (a free port), so that both sides load the same kind of page the same way.
//
// It answers the page's "hollin" messages ([callbackId, service, action, args]) as a
// bridge must at the least: "echo" by evaluating the host's result script text with the
// call's own id and payload, "big" with that many bytes as an array-buffer object (on
// the same road as "echo", the text or, with --function, the function call),
// "done" by printing the run's figures (CallClock). Like the host, it reads the value
// each result script returns (the page's queued calls), unless --no-reply. With
// --constant every echo is answered by one constant script text of the same size, which
// hands the page's oldest call its payload (WebKit compiles that text once: a reference,
// not a fair floor). With --function every echo is answered by calling one constant
// function body with the id and the payload's JSON text as arguments
// (webkit_web_view_call_async_javascript_function): a candidate for delivering results
// that the page would see alike.
//
// The in-app browser's baseline: the page's "InAppBrowser" calls ("open", "close",
// "injectScriptCode") are answered the shortest way, by a second WebKitWebView in the
// same network session with a user content manager of its own, shown over the first one
// (not with "hidden=yes"). "open" makes that view afresh and loads the URL in it; its
// load finishing sends the call's kept callback "loadstop" (a failure "loaderror");
// "close" drops the view (its web process ends with it) and sends "exit";
// "injectScriptCode" evaluates the source in the second view and answers the value, as
// a one-element array, by the result script in the first.
//
// Prints "loaded" when the page has loaded, then takes the same commands as
// hollin-bench-host on standard input. Quit with SIGTERM or end of input.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <glib-unix.h>

#include "bench/common/CallClock.h"
#include "bench/common/RunCommand.h"
#include "bench/common/StdinLines.h"
#include "platform/net/LoopbackFileServer.h"

namespace {

// The second view, while one is open.
struct Browser {
    WebKitWebView* view = nullptr;
    bool shown = false;
    std::string callbackId;  // the latest "open" call's, kept for its events
};

struct Baseline {
    WebKitWebView* view = nullptr;
    WebKitNetworkSession* session = nullptr;
    GtkOverlay* overlay = nullptr;
    Browser browser;
    bool constant = false;
    bool function = false;
    bool readReply = true;
    bool loaded = false;
    bool quit = false;
    CallClock clock;
};

constexpr const char* kResultPrefix = "hollin.require('hollin/exec').nativeCallback('";

std::string stringAt(JSCValue* array, guint index)
{
    JSCValue* item = jsc_value_object_get_property_at_index(array, index);
    char* text = jsc_value_is_string(item) ? jsc_value_to_string(item) : nullptr;
    std::string result = text ? text : "";
    g_free(text);
    g_object_unref(item);
    return result;
}

// The first argument of the call, as JSON text.
std::string firstArgumentJSON(JSCValue* message)
{
    JSCValue* args = jsc_value_object_get_property_at_index(message, 3);
    JSCValue* first = jsc_value_object_get_property_at_index(args, 0);
    char* json = jsc_value_to_json(first, 0);
    std::string result = json ? json : "null";
    g_free(json);
    g_object_unref(first);
    g_object_unref(args);
    return result;
}

// Reads what a result script returned (the page's queued calls), as a bridge must.
void readReturnedValue(JSCValue* value, GError* error)
{
    if (value) {
        if (jsc_value_is_string(value))
            g_free(jsc_value_to_string(value));  // a bridge would run these calls
        g_object_unref(value);
    }
    g_clear_error(&error);
}

void replyRead(GObject* view, GAsyncResult* result, gpointer)
{
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    readReturnedValue(value, error);
}

void evaluate(Baseline& baseline, const std::string& script)
{
    webkit_web_view_evaluate_javascript(baseline.view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, baseline.readReply ? replyRead : nullptr, nullptr);
}

void functionReplyRead(GObject* view, GAsyncResult* result, gpointer)
{
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    readReturnedValue(value, error);
}

// The constant-text variant answers the echo calls only; a large result is always its own text.
constexpr std::size_t kConstantAnswerLimit = 4096;

void answer(Baseline& baseline, const std::string& callbackId, std::string messageJSON)
{
    if (baseline.function) {
        static const char body[] = "return hollin.require('hollin/exec').nativeCallback(i,1,JSON.parse(m),0,0)";
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&builder, "{sv}", "i", g_variant_new_string(callbackId.c_str()));
        // The text handed over as it is (as the host does), not copied.
        auto* text = new std::string(std::move(messageJSON));
        g_variant_builder_add(&builder, "{sv}", "m",
                              g_variant_new_from_data(G_VARIANT_TYPE_STRING, text->c_str(), text->size() + 1, TRUE,
                                                      [](gpointer data) { delete static_cast<std::string*>(data); },
                                                      text));
        webkit_web_view_call_async_javascript_function(baseline.view, body, -1, g_variant_builder_end(&builder), nullptr,
                                                       nullptr, nullptr, baseline.readReply ? functionReplyRead : nullptr,
                                                       nullptr);
        return;
    }
    std::string script = kResultPrefix + callbackId + "',1," + messageJSON + ",0, 0)";
    if (baseline.constant && messageJSON.size() < kConstantAnswerLimit) {
        std::string constant = "hollinBench.answerNext()";
        constant.resize(script.size(), ' ');
        script = std::move(constant);
    }
    evaluate(baseline, script);
}

// A result for the page's call: `messageJSON` with `status` (1 OK, 9 error), the
// callback kept or not.
void sendResult(Baseline& baseline, const std::string& callbackId, int status, const std::string& messageJSON, bool keep)
{
    evaluate(baseline, kResultPrefix + callbackId + "'," + std::to_string(status) + "," + messageJSON + ","
                           + (keep ? "1" : "0") + ", 0)");
}

std::string jsonString(const std::string& text)
{
    std::string json = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else {
            json += static_cast<char>(c);
        }
    }
    return json + "\"";
}

void browserEvent(Baseline& baseline, const std::string& type, int status, bool keep)
{
    if (baseline.browser.callbackId.empty())
        return;
    const char* uri = baseline.browser.view ? webkit_web_view_get_uri(baseline.browser.view) : nullptr;
    sendResult(baseline, baseline.browser.callbackId, status,
               "{\"type\":\"" + type + "\",\"url\":" + jsonString(uri ? uri : "") + "}", keep);
}

void browserLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    if (event == WEBKIT_LOAD_FINISHED)
        browserEvent(*static_cast<Baseline*>(data), "loadstop", 1, true);
}

gboolean browserLoadFailed(WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer data)
{
    browserEvent(*static_cast<Baseline*>(data), "loaderror", 9, true);
    return FALSE;
}

void closeBrowser(Baseline& baseline)
{
    Browser& browser = baseline.browser;
    if (!browser.view)
        return;
    g_signal_handlers_disconnect_by_data(browser.view, &baseline);
    if (browser.shown)
        gtk_overlay_remove_overlay(baseline.overlay, GTK_WIDGET(browser.view));
    g_object_unref(browser.view);
    browser.view = nullptr;
}

void openBrowser(Baseline& baseline, const std::string& callbackId, const std::string& url, bool hidden)
{
    closeBrowser(baseline);
    Browser& browser = baseline.browser;
    browser.callbackId = callbackId;
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    browser.view = WEBKIT_WEB_VIEW(g_object_ref_sink(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", baseline.session, "user-content-manager", content, nullptr)));
    g_object_unref(content);
    g_signal_connect(browser.view, "load-changed", G_CALLBACK(browserLoadChanged), &baseline);
    g_signal_connect(browser.view, "load-failed", G_CALLBACK(browserLoadFailed), &baseline);
    browser.shown = !hidden;
    if (browser.shown)
        gtk_overlay_add_overlay(baseline.overlay, GTK_WIDGET(browser.view));
    webkit_web_view_load_uri(browser.view, url.c_str());
    sendResult(baseline, callbackId, 1, "null", true);
}

struct Injection {
    Baseline* baseline;
    std::string callbackId;
};

void injected(GObject* view, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Injection> injection(static_cast<Injection*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!value) {
        g_clear_error(&error);  // a throw answers nothing
        return;
    }
    char* json = jsc_value_to_json(value, 0);
    sendResult(*injection->baseline, injection->callbackId, 1, std::string("[") + (json ? json : "null") + "]", false);
    g_free(json);
    g_object_unref(value);
}

void browserCall(Baseline& baseline, const std::string& action, JSCValue* message)
{
    const std::string callbackId = stringAt(message, 0);
    JSCValue* args = jsc_value_object_get_property_at_index(message, 3);
    if (action == "open") {
        const std::string url = stringAt(args, 0);
        const std::string options = stringAt(args, 2);
        openBrowser(baseline, callbackId, url, options.find("hidden=yes") != std::string::npos);
    } else if (action == "close") {
        closeBrowser(baseline);
        browserEvent(baseline, "exit", 1, false);
        baseline.browser.callbackId.clear();
    } else if (action == "injectScriptCode" && baseline.browser.view) {
        const std::string source = stringAt(args, 0);
        webkit_web_view_evaluate_javascript(baseline.browser.view, source.data(), static_cast<gssize>(source.size()),
                                            nullptr, nullptr, nullptr, injected, new Injection{&baseline, callbackId});
    }
    g_object_unref(args);
}

void messageReceived(WebKitUserContentManager*, JSCValue* message, gpointer data)
{
    auto& baseline = *static_cast<Baseline*>(data);
    if (!jsc_value_is_array(message))
        return;
    const std::string action = stringAt(message, 2);
    if (stringAt(message, 1) == "InAppBrowser") {
        browserCall(baseline, action, message);
    } else if (action == "echo") {
        baseline.clock.callArrived();
        answer(baseline, stringAt(message, 0), firstArgumentJSON(message));
    } else if (action == "big") {
        baseline.clock.callArrived();
        JSCValue* args = jsc_value_object_get_property_at_index(message, 3);
        JSCValue* size = jsc_value_object_get_property_at_index(args, 0);
        std::string bytes(static_cast<std::size_t>(jsc_value_to_double(size)), '\x5a');
        g_object_unref(size);
        g_object_unref(args);
        gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
        const std::string object = std::string("{\"HLNType\":\"ArrayBuffer\",\"data\":\"") + base64 + "\"}";
        g_free(base64);
        answer(baseline, stringAt(message, 0), object);
    } else if (action == "done") {
        baseline.clock.finish(firstArgumentJSON(message));
    }
}

void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    auto& baseline = *static_cast<Baseline*>(data);
    if (event != WEBKIT_LOAD_FINISHED || baseline.loaded)
        return;
    baseline.loaded = true;
    if (baseline.constant)
        evaluate(baseline, "hollinBench.constantAnswers = true");
    std::puts("loaded");
    std::fflush(stdout);
}

int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s PAGE_DIR PAGE --data-dir DIR [--constant | --function] [--no-reply]\n", program);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    Baseline baseline;
    std::string pageDir;
    std::string page;
    std::string dataDir;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--data-dir") && i + 1 < argc)
            dataDir = argv[++i];
        else if (!std::strcmp(argv[i], "--constant"))
            baseline.constant = true;
        else if (!std::strcmp(argv[i], "--function"))
            baseline.function = true;
        else if (!std::strcmp(argv[i], "--no-reply"))
            baseline.readReply = false;
        else if (argv[i][0] == '-')
            return usage(argv[0]);
        else if (pageDir.empty())
            pageDir = argv[i];
        else if (page.empty())
            page = argv[i];
        else
            return usage(argv[0]);
    }
    if (pageDir.empty() || page.empty() || dataDir.empty())
        return usage(argv[0]);

    // Each failure says which: the server logs why it could not listen.
    if (!gtk_init_check()) {
        std::fprintf(stderr, "hollin-bench-raw: cannot open the display '%s'\n", g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "");
        return 1;
    }
    plat::LoopbackFileServer server({pageDir}, 0);
    if (!server.start()) {
        std::fprintf(stderr, "hollin-bench-raw: the loopback server did not start\n");
        return 1;
    }
    const std::string data = dataDir + "/WebKit";
    const std::string cache = dataDir + "/Caches/WebKit";
    WebKitNetworkSession* session = webkit_network_session_new(data.c_str(), cache.c_str());
    baseline.session = session;
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::hollin", G_CALLBACK(messageReceived), &baseline);
    webkit_user_content_manager_register_script_message_handler(content, "hollin", nullptr);
    baseline.view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, "user-content-manager", content, nullptr));
    g_signal_connect(baseline.view, "load-changed", G_CALLBACK(loadChanged), &baseline);

    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 390, 844);  // the host's window (the emulated screen)
    // An overlay, so that the in-app browser's view can cover the page.
    baseline.overlay = GTK_OVERLAY(gtk_overlay_new());
    gtk_overlay_set_child(baseline.overlay, GTK_WIDGET(baseline.view));
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(baseline.overlay));
    gtk_window_present(GTK_WINDOW(window));

    char* escaped = g_uri_escape_string((pageDir + "/" + page).c_str(), "/", FALSE);
    static std::string url;
    url = "http://localhost:" + std::to_string(server.port()) + escaped;
    g_free(escaped);
    // The server answers the holders of its secret only: the page loads once the
    // session's cookie jar has it.
    SoupCookie* cookie = soup_cookie_new(server.accessCookieName().c_str(), server.accessSecret().c_str(), "localhost", "/", -1);
    soup_cookie_set_http_only(cookie, TRUE);
    soup_cookie_set_same_site_policy(cookie, SOUP_SAME_SITE_POLICY_STRICT);
    webkit_cookie_manager_add_cookie(
        webkit_network_session_get_cookie_manager(session), cookie, nullptr,
        [](GObject* manager, GAsyncResult* result, gpointer view) {
            webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
            webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
        },
        baseline.view);
    soup_cookie_free(cookie);

    StdinLines commands([&baseline](const std::optional<std::string>& line) {
        if (!line) {
            baseline.quit = true;
            return;
        }
        if (auto script = benchRunScript(*line))
            evaluate(baseline, *script);
        else
            std::fprintf(stderr, "hollin-bench-raw: ignored command '%s'\n", line->c_str());
    });
    g_unix_signal_add(SIGTERM, [](gpointer data) -> gboolean {
        static_cast<Baseline*>(data)->quit = true;
        return G_SOURCE_REMOVE;
    }, &baseline);
    while (!baseline.quit)
        g_main_context_iteration(nullptr, TRUE);

    closeBrowser(baseline);
    gtk_window_destroy(GTK_WINDOW(window));
    g_object_unref(content);
    g_object_unref(session);
    server.stop();
    return 0;
}
