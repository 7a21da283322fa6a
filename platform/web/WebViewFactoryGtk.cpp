#include "platform/web/WebViewFactoryGtk.h"

#include <cstdlib>
#include <filesystem>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/foundation/Device.h"
#include "platform/foundation/GRef.h"
#include "platform/foundation/GUniquePtr.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/net/NetworkGlobals.h"
#include "platform/web/DefaultUserAgentGtk.h"
#include "platform/web/CookieStoreGtk.h"
#include "platform/web/NetworkGlobalsBackendGtk.h"
#include "platform/web/UrlSchemesGtk.h"
#include "platform/web/WebProcessExtensionProtocol.h"
#include "platform/web/WebSession.h"
#include "platform/web/WebStorageFiles.h"
#include "platform/web/WebViewGtk.h"

namespace plat {

namespace {

constexpr const char* kExtensionModule = "libhollin-web-process-extension.so";
bool g_hasWebProcessExtension = false;

std::string webProcessExtensionDirectory()
{
    const char* configured = std::getenv("HOLLIN_WEB_PROCESS_EXTENSION_DIR");
    return configured && *configured ? configured : HOLLIN_WEB_PROCESS_EXTENSION_DIR;
}

// Each web content process starts with the extension and the file read roots named so far.
void initializeWebProcessExtensions(WebKitWebContext* context, gpointer)
{
    webkit_web_context_set_web_process_extensions_directory(context, webProcessExtensionDirectory().c_str());
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    std::vector<std::string> roots = WebSession::shared().fileReadRoots();
    if (!roots.empty()) {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE_STRING_ARRAY);
        for (const std::string& root : roots)
            g_variant_builder_add(&list, "s", root.c_str());
        g_variant_builder_add(&builder, "{sv}", webprocess::kFileRootsKey, g_variant_builder_end(&list));
    }
    webkit_web_context_set_web_process_extensions_initialization_user_data(context, g_variant_builder_end(&builder));
}

// Puts the host's session cookies in the session's jar, all at once, and waits (a
// bounded while, running the main loop) until the network process has every one, so
// that the load that follows carries them. A session cookie of libsoup's jar is never
// written to disk.
void addSessionCookies(WebKitNetworkSession* session, const std::vector<WebSession::SessionCookie>& cookies)
{
    if (cookies.empty())
        return;
    // Shared with the answers: whichever of the waiter and the last answer ends last frees it.
    struct Pending {
        std::size_t left = 0;
        bool waiterGone = false;
    };
    auto* pending = new Pending {cookies.size()};
    WebKitCookieManager* manager = webkit_network_session_get_cookie_manager(session);
    for (const auto& cookie : cookies) {
        SoupCookie* soupCookie = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.host.c_str(), "/", -1);
        soup_cookie_set_http_only(soupCookie, TRUE);
        soup_cookie_set_same_site_policy(soupCookie, SOUP_SAME_SITE_POLICY_STRICT);
        webkit_cookie_manager_add_cookie(
            manager, soupCookie, nullptr,
            [](GObject* manager, GAsyncResult* result, gpointer data) {
                GUniqueOutPtr<GError> error;
                if (!webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(manager), result, error.outPtr()))
                    log("WebSession: " + errorFromGError(error.get(), "a session cookie could not be set").reason());
                auto* state = static_cast<Pending*>(data);
                if (--state->left == 0 && state->waiterGone)
                    delete state;
            },
            pending);
        soup_cookie_free(soupCookie);
    }
    const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (pending->left && g_get_monotonic_time() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    if (!pending->left) {
        delete pending;
        return;
    }
    log("WebSession: a session cookie is still being set; loads may go without it for a moment");
    pending->waiterGone = true;
}

// The hidden view whose web process started early, with the file read roots that process
// started with. Never destroyed: a view not taken by the process's end is left to it.
struct EarlyProcess {
    GRef<WebKitWebView> view;
    std::vector<std::string> fileReadRoots;
};
std::optional<EarlyProcess>& g_earlyProcess = *new std::optional<EarlyProcess>;

// Per site of outside content, the hidden view of its ephemeral session, on about:blank:
// each view of that site's content is made with it as its related view and keeps it. Held
// weakly here, so it goes with the site's last view (its session and process with it);
// dropped when its process ended. The next view then starts afresh. The references live
// until the process ends.
std::map<std::string, GWeakPtr<WebKitWebView>>& g_outsideContentAnchors
    = *new std::map<std::string, GWeakPtr<WebKitWebView>>;

GRef<WebKitWebView> outsideContentAnchor(const std::string& site)
{
    GWeakPtr<WebKitWebView>& slot = g_outsideContentAnchors[site];
    if (GRef<WebKitWebView> anchor = slot.lock())
        return anchor;
    GRef<WebKitNetworkSession> session = adoptGRef(webkit_network_session_new_ephemeral());
    GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session.get(), nullptr));
    GRef<WebKitWebView> anchor = adoptGRef(WEBKIT_WEB_VIEW(g_object_ref_sink(widget)));
    auto processEnded = +[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
        for (auto& anchor : g_outsideContentAnchors) {
            if (anchor.second.lock().get() == view)
                anchor.second.set(nullptr);
        }
    };
    g_signal_connect(anchor.get(), "web-process-terminated", G_CALLBACK(processEnded), nullptr);
    slot.set(anchor.get());
    // The view's process starts with its first load. A related view's first load stays in
    // it when it is of the site the process took first (WebKit weighs a related page's
    // first navigation from the related page's URL, and about:blank is of no site); another
    // site's would go to a process of its own, hence one hidden view per site.
    webkit_web_view_load_uri(anchor.get(), "about:blank");
    return anchor;
}

}  // namespace

bool WebViewFactoryGtk::hasWebProcessExtension() { return g_hasWebProcessExtension; }

void WebViewFactoryGtk::setUpWebProcessExtension()
{
    // Once per process: WebKit's sandbox takes paths only before its first web process.
    static bool done = false;
    if (done)
        return;
    done = true;
    const std::string directory = webProcessExtensionDirectory();
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::path(directory) / kExtensionModule, error)) {
        log("WebView: the web process extension is not in " + directory
            + ": pages get no script message handlers and file pages cannot read files by script");
        return;
    }
    g_hasWebProcessExtension = true;
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_add_path_to_sandbox(context, directory.c_str(), TRUE);
    g_signal_connect(context, "initialize-web-process-extensions", G_CALLBACK(initializeWebProcessExtensions), nullptr);
}

bool WebViewFactoryGtk::install(bool startProcessesEarly)
{
    if (!gtk_is_initialized() && !gtk_init_check()) {
        log("WebView: GTK cannot start (no display?); web views are not available");
        return false;
    }
    setUpWebProcessExtension();
    WebViewFactory::setShared(std::make_shared<WebViewFactoryGtk>());
    DefaultUserAgent::setCurrent(std::make_shared<DefaultUserAgentGtk>());
    Device::current().setWebKitVersion(versionText());
    if (startProcessesEarly) {
        startNetworkProcess();
        startWebProcess();
    }
    return true;
}

std::shared_ptr<WebView> WebViewFactoryGtk::createWebView(const WebViewConfiguration& configuration)
{
    WebKitNetworkSession* session = networkSession();
    // The settings follow the session; attached again if NetworkGlobals was reset.
    static auto backend = std::make_shared<NetworkGlobalsBackendGtk>(session);
    if (NetworkGlobals::shared().backend() != backend)
        NetworkGlobals::shared().setBackend(backend);
    static auto cookies = std::make_shared<CookieStoreGtk>(session);
    if (CookieStore::shared().backend() != cookies)
        CookieStore::shared().setBackend(cookies);
    if (!configuration.ephemeralSession)
        return WebViewGtk::create(configuration, session, takeEarlyProcess());
    if (!configuration.outsideContentSite.empty())
        return WebViewGtk::create(configuration, nullptr, outsideContentAnchor(configuration.outsideContentSite));
    // The view holds its session; ours goes with this function.
    GRef<WebKitNetworkSession> ephemeral = adoptGRef(webkit_network_session_new_ephemeral());
    return WebViewGtk::create(configuration, ephemeral.get());
}

WebKitNetworkSession* WebViewFactoryGtk::networkSession()
{
    // Built once and kept for the life of the process; the app's URL schemes are
    // installed before the first view.
    WebSession::shared().markInUse();
    installUrlSchemesGtk();
    static WebKitNetworkSession* session = [] {
        std::string data = WebSession::shared().dataDirectory();
        std::string cache = WebSession::shared().cacheDirectory();
        if (data.empty() && cache.empty())
            return WEBKIT_NETWORK_SESSION(g_object_ref(webkit_network_session_get_default()));
        // The storage salt WebKit would make: made here first, the host knows the storage
        // folders' names before the network process runs (WebStorageFiles).
        Error error;
        if (!data.empty() && !WebStorageFiles::readOrMakeSalt(data, &error))
            log("WebView: " + error.reason());
        return webkit_network_session_new(data.empty() ? nullptr : data.c_str(), cache.empty() ? nullptr : cache.c_str());
    }();
    // The host's cookies not in the jar yet (WebSession may have been reset since).
    static std::set<std::string> inJar;
    auto notInJar = [](const std::vector<WebSession::SessionCookie>& cookies) {
        std::vector<WebSession::SessionCookie> added;
        for (const auto& cookie : cookies) {
            if (inJar.insert(cookie.host + '\n' + cookie.name + '\n' + cookie.value).second)
                added.push_back(cookie);
        }
        return added;
    };
    addSessionCookies(session, notInJar(WebSession::shared().sessionCookies()));
    WebSession::shared().setCookieSink([notInJar](const WebSession::SessionCookie& cookie) {
        addSessionCookies(session, notInJar({cookie}));
    });
    return session;
}

void WebViewFactoryGtk::startNetworkProcess()
{
    // Any question starts the network process; the answer does not matter.
    webkit_cookie_manager_get_accept_policy(
        webkit_network_session_get_cookie_manager(networkSession()), nullptr,
        [](GObject* manager, GAsyncResult* result, gpointer) {
            webkit_cookie_manager_get_accept_policy_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
        },
        nullptr);
}

void WebViewFactoryGtk::startWebProcess()
{
    if (g_earlyProcess)
        return;
    // WebKit starts a view's web process at its first load.
    GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", networkSession(), nullptr));
    GRef<WebKitWebView> view = adoptGRef(WEBKIT_WEB_VIEW(g_object_ref_sink(widget)));
    g_earlyProcess = EarlyProcess {view, WebSession::shared().fileReadRoots()};
    webkit_web_view_load_uri(view.get(), "about:blank");
}

GRef<WebKitWebView> WebViewFactoryGtk::takeEarlyProcess()
{
    std::optional<EarlyProcess> early = std::exchange(g_earlyProcess, std::nullopt);
    // A process started with other file read roots would read files by the old ones.
    if (!early || early->fileReadRoots != WebSession::shared().fileReadRoots())
        return {};
    return std::move(early->view);
}

std::string WebViewFactoryGtk::versionText()
{
    return formatC("%u.%u.%u", webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version());
}

}  // namespace plat
