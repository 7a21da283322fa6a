/*
 * Serves the app's registered URL schemes to WebKitGTK. serve copies each request into a heap Job
 * and runs WebSession::respond on a GTask worker thread. finish then turns the answer into a
 * WebKitURISchemeResponse in the task's callback, wrapping a file body in a stream that stops at
 * the answered length. Views flagged by markAppWebView get a content filter from guard, compiled
 * once per rule source through a WebKitUserContentFilterStore; views asking for a source still
 * compiling wait as weak pointers and get the filter when the save finishes. serve reads three
 * object-data facts on a view (app view, guarded, committed page), and only a view holding both
 * flags gets an appViewPage.
 */
#include "platform/web/UrlSchemesGtk.h"

#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/foundation/GRef.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/GUniquePtr.h"
#include "platform/web/WebSession.h"

namespace plat {

namespace {

// Keys of data set on a WebKitWebView: markAppWebView sets the first, applyGuard the second, and
// setCommittedPage owns a g_strdup copy under the third; serve reads all three.
constexpr const char* kAppWebViewKey = "hollin-app-web-view";
constexpr const char* kGuardedKey = "hollin-app-schemes-guarded";
constexpr const char* kCommittedPageKey = "hollin-committed-page";

// One request's round trip: filled by serve on the main thread, its response written on the worker
// thread, then read by finish, and deleted in the task callback.
struct Job {
    std::string scheme;
    UrlSchemeRequest request;
    // Holds a value only for a marked and guarded view; an empty string when no page has been
    // committed yet.
    std::optional<std::string> appViewPage;
    UrlSchemeResponse response;
};

// A file's body stops at the length it was answered with: WebKit reads a response's stream
// to its end whatever length the response names, and a range ends before the file does.
struct BoundedInputStream {
    GFilterInputStream parent;
    // Bytes still allowed through; every read or skip counts it down, and at zero the stream
    // reports its end.
    std::uint64_t remaining;
};
struct BoundedInputStreamClass {
    GFilterInputStreamClass parent;
};
G_DEFINE_TYPE(BoundedInputStream, bounded_input_stream, G_TYPE_FILTER_INPUT_STREAM)

// Reads or skips (`buffer` null) no more than what is left of the bound.
gssize boundedStep(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error)
{
    auto* bounded = reinterpret_cast<BoundedInputStream*>(stream);
    // Clamps the request: with 100 bytes left, a 4096-byte read asks the base stream for 100; with
    // 0 left it returns 0, which GIO readers take as end of stream.
    count = static_cast<gsize>(std::min<std::uint64_t>(count, bounded->remaining));
    if (!count)
        return 0;
    GInputStream* base = g_filter_input_stream_get_base_stream(G_FILTER_INPUT_STREAM(stream));
    gssize done = buffer ? g_input_stream_read(base, buffer, count, cancellable, error)
                         : g_input_stream_skip(base, count, cancellable, error);
    // Only a positive result counts down; an error (-1) or an end (0) of the base stream leaves
    // remaining as it was.
    if (done > 0)
        bounded->remaining -= static_cast<std::uint64_t>(done);
    return done;
}

void bounded_input_stream_class_init(BoundedInputStreamClass* klass)
{
    // Reads and skips both go through boundedStep, so neither can move past the bound.
    G_INPUT_STREAM_CLASS(klass)->read_fn = boundedStep;
    G_INPUT_STREAM_CLASS(klass)->skip = [](GInputStream* stream, gsize count, GCancellable* cancellable, GError** error) {
        return boundedStep(stream, nullptr, count, cancellable, error);
    };
}

void bounded_input_stream_init(BoundedInputStream*) { }

GRef<GInputStream> boundedInputStream(GInputStream* base, std::uint64_t length)
{
    // The filter stream holds its own reference to base through the base-stream property, and by
    // default closes it when it is closed.
    auto* stream = static_cast<BoundedInputStream*>(g_object_new(bounded_input_stream_get_type(), "base-stream", base, nullptr));
    stream->remaining = length;
    return adoptGRef(G_INPUT_STREAM(stream));
}

void finish(WebKitURISchemeRequest* request, Job& job)
{
    UrlSchemeResponse& answer = job.response;
    GRef<GInputStream> stream;
    gint64 length;
    if (answer.file) {
        // The unix stream takes the descriptor released from the answer and, with TRUE, closes it
        // when the stream goes; fileLength both bounds the stream and names the response length.
        GRef<GInputStream> file = adoptGRef(g_unix_input_stream_new(answer.file.release(), TRUE));
        stream = boundedInputStream(file.get(), answer.fileLength);
        length = static_cast<gint64>(answer.fileLength);
    } else {
        // Otherwise the body is copied into GBytes and served from memory, its length the body
        // size (0 for an empty body).
        GUniquePtr<GBytes> bytes(g_bytes_new(answer.body.data(), answer.body.size()));
        stream = adoptGRef(g_memory_input_stream_new_from_bytes(bytes.get()));
        length = static_cast<gint64>(answer.body.size());
    }
    GRef<WebKitURISchemeResponse> response = adoptGRef(webkit_uri_scheme_response_new(stream.get(), length));
    // The response holds its own reference to the stream, so the local one is dropped here.
    stream.reset();
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.statusCode), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) {
        // Content-Type, matched without case, also goes to the dedicated setter; every header,
        // this one included, is appended to the header list.
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
            webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The handler WebKit calls for each request to a registered scheme; it gathers into the Job
// everything respond needs, so the worker reads only the Job.
void serve(WebKitURISchemeRequest* request, gpointer)
{
    auto* job = new Job;
    job->scheme = webkit_uri_scheme_request_get_scheme(request);
    job->request.url = webkit_uri_scheme_request_get_uri(request);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(
            headers,
            [](const char* name, const char* value, gpointer data) {
                static_cast<UrlSchemeRequest*>(data)->headers.emplace_back(name, value);
            },
            &job->request);
    }
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    // A view that is not both marked and guarded leaves appViewPage empty, and respond then
    // answers 404 without a log line.
    if (view && g_object_get_data(G_OBJECT(view), kAppWebViewKey) && g_object_get_data(G_OBJECT(view), kGuardedKey)) {
        const auto* page = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kCommittedPageKey));
        job->appViewPage = std::string(page ? page : "");
    }

    // Running, the task holds itself until it returns.
    GRef<GTask> task = adoptGRef(g_task_new(request, nullptr, [](GObject* source, GAsyncResult* result, gpointer) {
        // The worker returned the Job pointer, so ownership comes back here; it is deleted once
        // finish has used it.
        auto* done = static_cast<Job*>(g_task_propagate_pointer(G_TASK(result), nullptr));
        if (done) {
            finish(WEBKIT_URI_SCHEME_REQUEST(source), *done);
            delete done;
        }
    }, nullptr));
    // No destroy function is given, so the Job is freed only by the completion callback, not with
    // the task.
    g_task_set_task_data(task.get(), job, nullptr);
    g_task_run_in_thread(task.get(), [](GTask* running, gpointer, gpointer data, GCancellable*) {
        auto* work = static_cast<Job*>(data);
        // The only step off the main thread; respond takes the session's own mutex for the state
        // it reads.
        work->response = WebSession::shared().respond(work->scheme, work->request, work->appViewPage);
        g_task_return_pointer(running, work, nullptr);
    });
}

// --- the frame guard ---

// A literal text as a content rule's regular expression.
std::string ruleLiteral(const std::string& text)
{
    std::string pattern;
    for (char c : text) {
        if (std::string_view(".*+?^$()[]{}|\\/").find(c) != std::string_view::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// The rule list for the schemes and app origins registered now.
std::string guardSource()
{
    nlohmann::json frames = nlohmann::json::array({"^file:"});
    for (const std::string& origin : WebSession::shared().appOrigins())
        frames.push_back("^" + ruleLiteral(origin + "/"));
    nlohmann::json rules = nlohmann::json::array();
    // One block rule per scheme, matched at the start of the request URL and lifted by
    // unless-frame-url for a frame matching any allowed pattern; the dumped JSON text is also the
    // key of compiled lists.
    for (const std::string& scheme : WebSession::shared().urlSchemes()) {
        rules.push_back({{"trigger", {{"url-filter", "^" + ruleLiteral(scheme) + ":"}, {"unless-frame-url", frames}}},
                         {"action", {{"type", "block"}}}});
    }
    return rules.dump();
}

struct GuardState {
    // Compiled lists by source, and the views waiting for the list of their source.
    std::map<std::string, WebKitUserContentFilter*> compiled;
    std::map<std::string, std::vector<std::unique_ptr<GWeakPtr<WebKitWebView>>>> waiting;
    // Counter making each save's identifier distinct within this process.
    int compilations = 0;
};

GuardState& guardState()
{
    // One state for the process, used on the main thread; compiled filters are never removed from
    // the map.
    static GuardState state;
    return state;
}

// The filter goes on before the guarded flag is set, and only that flag lets serve give the view
// an appViewPage.
void applyGuard(WebKitWebView* view, WebKitUserContentFilter* filter)
{
    webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(view), filter);
    g_object_set_data(G_OBJECT(view), kGuardedKey, GINT_TO_POINTER(1));
}

// Saves the rule source to a filter store under a fresh identifier; WebKit compiles it
// asynchronously, and the callback hands the filter to every view waiting on that source.
void compileGuard(const std::string& source)
{
    std::string folder = WebSession::shared().cacheDirectory();
    // Uses the session's cache folder, or the user cache folder plus hollin when none is set, with
    // lists in its content-rules subfolder.
    folder = (folder.empty() ? std::string(g_get_user_cache_dir()) + "/hollin" : folder) + "/content-rules";
    auto store = GRef<WebKitUserContentFilterStore>::adopt(webkit_user_content_filter_store_new(folder.c_str()));
    // A name of this process's own: the compiled list is removed once it is mapped.
    const std::string identifier =
        "app-schemes-" + std::to_string(getpid()) + "-" + std::to_string(++guardState().compilations);
    // Source and identifier carried to the callback, which takes ownership of them in a
    // unique_ptr.
    auto* pending = new std::pair<std::string, std::string>(source, identifier);
    GUniquePtr<GBytes> bytes(g_bytes_new(source.data(), source.size()));
    webkit_user_content_filter_store_save(
        store.get(), identifier.c_str(), bytes.get(), nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::pair<std::string, std::string>> done(static_cast<std::pair<std::string, std::string>*>(data));
            auto* filterStore = WEBKIT_USER_CONTENT_FILTER_STORE(object);
            GUniqueOutPtr<GError> error;
            WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(filterStore, result, error.outPtr());
            // The waiting list is taken and erased whether or not compilation worked, so a later
            // guard call for the same source starts a new compilation.
            auto views = std::move(guardState().waiting[done->first]);
            guardState().waiting.erase(done->first);
            // On failure the waiting views never get the guarded flag, so their scheme requests
            // stay refused.
            if (!filter) {
                log(std::string("WebView: the app's URL schemes stay closed: their frame guard cannot be made: ")
                    + (error ? error->message : "unknown error"));
            } else {
                guardState().compiled[done->first] = filter;
                // Compiled, the stored copy is no longer needed (each process saves its own).
                webkit_user_content_filter_store_remove(
                    filterStore, done->second.c_str(), nullptr,
                    [](GObject* store, GAsyncResult* removal, gpointer) {
                        GUniqueOutPtr<GError> removeError;
                        if (!webkit_user_content_filter_store_remove_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store),
                                                                            removal, removeError.outPtr()))
                            log(std::string("WebView: a compiled frame guard stays in the cache: ") + removeError->message);
                    },
                    nullptr);
            }
            // Views closed during compilation fail the weak lock and are skipped.
            for (const auto& weak : views) {
                if (GRef<WebKitWebView> view = weak->lock(); view && filter)
                    applyGuard(view.get(), filter);
            }
        },
        pending);
}

// Applies the compiled filter for the current source at once if there is one; otherwise it queues
// the view, and only the first view queued for a source starts a compilation.
void guard(WebKitWebView* view)
{
    // Rebuilt on each call, so an app origin added since the last compilation gives a new source
    // and a new compilation.
    const std::string source = guardSource();
    GuardState& state = guardState();
    if (auto found = state.compiled.find(source); found != state.compiled.end()) {
        applyGuard(view, found->second);
        return;
    }
    auto& views = state.waiting[source];
    views.push_back(std::make_unique<GWeakPtr<WebKitWebView>>(view));
    if (views.size() == 1)
        compileGuard(source);
}

}  // namespace

// Its body runs once per process; schemes registered later are not hooked up to any context.
void installUrlSchemesGtk()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    WebKitWebContext* context = webkit_web_context_get_default();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Each scheme gets serve as its handler on the default context and is marked CORS-enabled and
    // secure.
    for (const std::string& scheme : WebSession::shared().urlSchemes()) {
        webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    }
}

// Flags the view first; with no schemes registered there is nothing to guard, and serve is never
// called.
void markAppWebView(WebKitWebView* view)
{
    g_object_set_data(G_OBJECT(view), kAppWebViewKey, GINT_TO_POINTER(1));
    if (!WebSession::shared().urlSchemes().empty())
        guard(view);
}

void setCommittedPage(WebKitWebView* view, const char* uri)
{
    // Stores a copy (an empty string for null), freed with g_free when replaced or when the view
    // goes; serve reads it at request time.
    g_object_set_data_full(G_OBJECT(view), kCommittedPageKey, g_strdup(uri ? uri : ""), g_free);
}

}  // namespace plat
