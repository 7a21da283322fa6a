#include "platform/web/UrlSchemesGtk.h"

#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <webkit/webkit.h>

#include <string>

#include "platform/foundation/GRef.h"
#include "platform/foundation/GUniquePtr.h"
#include "platform/web/WebSession.h"

namespace plat {

namespace {

constexpr const char* kAppWebViewKey = "hollin-app-web-view";

struct Job {
    std::string scheme;
    UrlSchemeRequest request;
    bool fromAppWebView = false;
    UrlSchemeResponse response;
};

void finish(WebKitURISchemeRequest* request, Job& job)
{
    UrlSchemeResponse& answer = job.response;
    GInputStream* stream;
    gint64 length;
    if (answer.file) {
        stream = g_unix_input_stream_new(answer.file.release(), TRUE);
        length = static_cast<gint64>(answer.fileLength);
    } else {
        GUniquePtr<GBytes> bytes(g_bytes_new(answer.body.data(), answer.body.size()));
        stream = g_memory_input_stream_new_from_bytes(bytes.get());
        length = static_cast<gint64>(answer.body.size());
    }
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.statusCode), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) {
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
            webkit_uri_scheme_response_set_content_type(response, value.c_str());
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void serve(WebKitURISchemeRequest* request, gpointer)
{
    auto* job = new Job;
    job->scheme = webkit_uri_scheme_request_get_scheme(request);
    job->request.url = webkit_uri_scheme_request_get_uri(request);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        if (const char* origin = soup_message_headers_get_one(headers, "Origin"))
            job->request.origin = std::string(origin);
    }
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    job->fromAppWebView = view && g_object_get_data(G_OBJECT(view), kAppWebViewKey);
    // WebKit does not hand the Origin header to scheme handlers: a script's request
    // comes from the page the view shows.
    if (!job->request.origin && view && webkit_web_view_get_uri(view)) {
        if (GUri* page = g_uri_parse(webkit_web_view_get_uri(view), G_URI_FLAGS_NONE, nullptr)) {
            if (g_uri_get_host(page) && g_uri_get_scheme(page)) {
                std::string origin = std::string(g_uri_get_scheme(page)) + "://" + g_uri_get_host(page);
                if (g_uri_get_port(page) > 0)
                    origin += ":" + std::to_string(g_uri_get_port(page));
                job->request.origin = std::move(origin);
            }
            g_uri_unref(page);
        }
    }

    GTask* task = g_task_new(request, nullptr, [](GObject* source, GAsyncResult* result, gpointer) {
        auto* done = static_cast<Job*>(g_task_propagate_pointer(G_TASK(result), nullptr));
        if (done) {
            finish(WEBKIT_URI_SCHEME_REQUEST(source), *done);
            delete done;
        }
    }, nullptr);
    g_task_set_task_data(task, job, nullptr);
    g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer data, GCancellable*) {
        auto* work = static_cast<Job*>(data);
        work->response = WebSession::shared().respond(work->scheme, work->request, work->fromAppWebView);
        g_task_return_pointer(running, work, nullptr);
    });
    g_object_unref(task);
}

}  // namespace

void installUrlSchemesGtk()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    WebKitWebContext* context = webkit_web_context_get_default();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const std::string& scheme : WebSession::shared().urlSchemes()) {
        webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    }
}

void markAppWebView(WebKitWebView* view) { g_object_set_data(G_OBJECT(view), kAppWebViewKey, GINT_TO_POINTER(1)); }

}  // namespace plat
