#pragma once
// HLNWKWebViewEngine: the web-view engine that serves the web content from a loopback
// HTTP origin (http://localhost:8080) and takes the page's calls as "hollin" script
// messages. It is a plugin and an engine: the host creates it through the engine
// factory under "HLNWKWebViewEngine" (initWithFrame: none when it cannot run here),
// registers it as a plugin, and pluginInitialize() builds the web view from the
// host's preferences and the bundle's scripts.
//
// - The loopback file server starts at creation and serves only the bundle's web
//   content folder, the app container's Documents and tmp, and the folders plugins ask
//   for through serveFolder(); never the host's own folders (website data and cache,
//   user defaults), wherever they lie. Only this process's web views get answers: the
//   server's per-launch secret goes into the web session as a session cookie of the
//   origin before the first load. When it cannot
//   listen on both loopback families the engine fails closed: it never navigates to the
//   origin (another program may own it and would get the whole bridge) and shows its
//   built-in error text instead.
// - File URLs that plugins hand to the page (entry records' native URLs) stay file
//   URLs; a page shows a served file at the origin followed by the file's absolute
//   path, or by its hlnfile URL. The origin's pages may read the app's hlnfile URLs by
//   script (CORS).
// - loadRequest() rewrites a file URL to the origin (path percent-encoded again, query
//   and fragment kept as written); any other request goes to the web view unchanged.
// - Script messages come through a weak forwarder. "hollin": one command array, checked
//   for its shape ([callbackId|null, service, action, [args]]; anything else is dropped
//   with one log line), executed at once through the host's command queue, no batching.
//   "stopScroll": stops momentum scrolling, then fires window.FerrowStopScroll.
//   Both are taken only from the top-level frame while its document is of the engine's
//   own origin (the frame's facts come with each message from the web view, out of the
//   page's reach); a message from a sub-frame (third-party iframes, the page's own
//   frames too) or from another origin is dropped with one log line naming the frame's
//   origin. Plugins still treat arguments as outside input.
// - As the web view's navigation delegate it asks the plugins about every navigation
//   (the first "no" cancels), hands telephone, mail, video-call, message, maps and
//   over-the-air install URLs to the desktop, releases the host's user-agent lock when a
//   page has loaded or failed, posts the reset and page-did-load notifications, and
//   loads the host's error page after a real failure. A cancelled or policy-interrupted
//   load is no failure (no error page over the page the user is going to); an error page
//   that fails itself gives way to the built-in error text, never a reload loop. A dead
//   content process is reloaded, at most three times a minute.
// - Returning to the foreground with no title or "about:blank" reloads the page.
//
// Owned by the host (std::shared_ptr); it owns its web view, the web view's delegates and
// the server. Main thread only; the server answers on its own thread.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HollinLib/HLNPlugin.h"
#include "HollinLib/HLNWebViewEngineProtocol.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/LoopbackFileServer.h"
#include "platform/ui/Rect.h"
#include "platform/web/ScriptMessageHandler.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewNavigationDelegate.h"

class HLNWKWebViewUIDelegate;
class HollinPreferences;

class HLNPluginInstallation;

class HLNWKWebViewEngine : public HLNPlugin,
                           public HLNWebViewEngineProtocol,
                           public plat::ScriptMessageHandler,
                           public plat::WebViewNavigationDelegate {
public:
    static constexpr const char* kClassName = "HLNWKWebViewEngine";
    // The engine factory (port 8080); on the desktop, the run's dialogs as the script
    // panels' presenter (HLNPluginInstallation.h).
    static void install(HLNPluginInstallation& installation);

    // The engine with its server started on `port` (0: any free port, for tests); none
    // when the system version is below 9.0 (nothing is started then).
    static std::shared_ptr<HLNWKWebViewEngine> initWithFrame(const plat::Rect& frame,
                                                             std::uint16_t port = plat::LoopbackFileServer::defaultPort);

    // Use initWithFrame().
    HLNWKWebViewEngine(const plat::Rect& frame, std::uint16_t port);
    ~HLNWKWebViewEngine() override;

    std::string className() const override { return kClassName; }
    // Builds the web view (see the class comment).
    void pluginInitialize() override;

    // --- HLNWebViewEngineProtocol ---
    std::any loadRequest(const plat::UrlRequest& request) override;
    std::any loadHTMLString(const std::string& html, const plat::Url* baseURL) override;
    void evaluateJavaScript(const std::string& script, HLNJavaScriptCompletion completion) override;
    // The first of a main-loop pass is evaluated at once; those after it are kept until
    // the end of the pass (or the engine's next script, call or load), then evaluated
    // together in one evaluation (see flushResultScripts).
    void evaluateResultScript(std::string script) override;
    bool holdsResultScripts() const override { return m_resultFlushPosted; }
    bool callJavaScriptFunction(const std::string& body, std::vector<plat::ScriptArgument>&& arguments,
                                HLNJavaScriptCompletion completion) override;
    std::optional<plat::Url> URL() const override;
    bool canLoadRequest(const plat::UrlRequest&) override { return true; }
    // Handlers to add under their names: kHLNWebViewEngineScriptMessageHandlers.
    using ScriptMessageHandlers = std::map<std::string, std::shared_ptr<plat::ScriptMessageHandler>>;
    // Applies, once the web view exists (pluginInitialize):
    // - kHLNWebViewEngineWebViewPreferences, an HLNValue of settings (updateSettings);
    // - kHLNWebViewEngineScriptMessageHandlers, ScriptMessageHandlers: each handler hears
    //   the page's messages of its name from the next page on, by the rule of "hollin"
    //   (the top-level frame of the origin only); a name already taken keeps its handler;
    // - kHLNWebViewEngineWKNavigationDelegate, a shared_ptr<plat::WebViewNavigationDelegate>,
    //   and kHLNWebViewEngineWKUIDelegate, a shared_ptr<plat::WebViewUIDelegate>: they
    //   replace the engine's own as the web view's delegates (the engine keeps them).
    // Anything else (another key, a value of another kind, the other engine's delegate) is
    // ignored with a log line that says why.
    void updateWithInfo(const std::map<std::string, std::any>& info) override;
    std::shared_ptr<plat::View> engineWebView() const override { return m_engineWebView; }
    std::uint64_t pageLoad() const override;
    bool showsApplicationPage() const override;
    // The page posts every call as a "hollin" message (checked by isAppFrame); script
    // answers never carry calls on this engine.
    bool takesCommandBatchesFromScripts() const override { return false; }
    bool serveFolder(const std::string& folder) override;
    // The decoded path of a URL of the loopback origin while serving, when the server
    // would answer it (beneath a served root, outside the private folders).
    std::optional<std::string> localFileForURL(const plat::Url& url) const override;

    // --- configuration ---
    // The web view's settings from the preferences (lower-cased keys → texts).
    static plat::WebViewPreferences createConfigurationFromSettings(const HollinPreferences& preferences);
    // Applies the scrolling, font-size and gesture preferences to the web view.
    void updateSettings(const HLNValue& settings);
    void updateSettings(const HollinPreferences& preferences);

    // --- the loopback origin ---
    // "http://localhost:<port>", the port the server listens on (8080 unless told).
    std::string loopbackOrigin() const;
    bool isServing() const;
    // `fileUrl` as a URL of `origin`: origin + the decoded path encoded again as a URL
    // path + "?" query + "#" fragment (both as written). None for a path that cannot be
    // decoded.
    static std::optional<plat::Url> loopbackURLForFileURL(const plat::Url& fileUrl, const std::string& origin);
    const std::shared_ptr<plat::LoopbackFileServer>& webServer() const { return m_webServer; }

    // --- script messages ---
    // "hollin" and "stopScroll" are taken only from the top-level frame while its document
    // is of this engine's origin (see isAppFrame); others are dropped with a log line.
    void didReceiveScriptMessage(plat::UserContentController& controller, const plat::ScriptMessage& message) override;
    // Whether `frame` is the main frame showing a document of the loopback origin this
    // engine serves.
    bool isAppFrame(const plat::FrameInfo& frame) const;
    void handleHollinMessage(plat::Value body);
    void handleStopScroll();

    // --- navigation delegate ---
    plat::NavigationPolicy decidePolicyForNavigationAction(plat::WebView& webView,
                                                           const plat::NavigationAction& action) override;
    void didStartNavigation(plat::WebView& webView) override;
    void didFinishNavigation(plat::WebView& webView) override;
    void didFailNavigation(plat::WebView& webView, const plat::WebError& error) override;
    void webContentProcessDidTerminate(plat::WebView& webView) override;
    // True for file URLs and for this engine's own loopback origin while it serves.
    bool defaultResourcePolicyForURL(const plat::Url& url) const;
    // Whether the URL is on this engine's loopback origin (see isLoopbackOrigin).
    bool isLoopbackOriginURL(const plat::Url& url) const;
    // Whether `url` is an http URL of a loopback host (localhost, 127.0.0.1, ::1; host
    // names in any case, with or without the final dot) on `port`, where a URL without
    // a port means 80. Port 0 is nobody's origin.
    static bool isLoopbackOrigin(const plat::Url& url, std::uint16_t port);

    // --- foreground ---
    void onAppWillEnterForeground(const plat::Notification& notification);
    bool shouldReloadWebView() const;
    static bool shouldReloadWebView(const std::optional<std::string>& url, const std::optional<std::string>& title);

    static constexpr int kMaxCrashReloads = 3;
    static constexpr plat::Duration kCrashReloadWindow = std::chrono::seconds(60);

    // Evaluates the result scripts kept so far, in order, as one script (a single one as
    // it is); drops them with one log line when the page load they were sent to is no
    // longer the one shown or the page shown is not the application's.
    void flushResultScripts();
    // The web view that shows the page (none before pluginInitialize).
    const std::shared_ptr<plat::WebView>& wkWebView() const { return m_webView; }
    const std::shared_ptr<HLNWKWebViewUIDelegate>& uiDelegate() const { return m_uiDelegate; }
    const plat::Rect& frame() const { return m_frame; }

    // The page shown when the origin is not served here or an error page cannot load.
    static constexpr const char* kBuiltInErrorHTML =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Error</title></head>"
        "<body><p>The page could not be loaded.</p></body></html>";

private:
    // The user scripts from the bundle: www/wk-plugin.js and, with "AutoInjectHollin",
    // www/hollin.js with its path prefix set.
    void addBundleScripts(plat::UserContentController& controller, const HollinPreferences& preferences) const;
    // The UTF-8 text of www/<fileName>, or none with the matching log line.
    std::optional<std::string> bundleScript(const std::string& fileName, const std::string& notFoundLine,
                                            const std::string& unreadableLine) const;
    std::optional<std::string> wkPluginScript() const;
    std::optional<std::string> autoHollinify() const;
    std::string bundleWwwFolder() const;
    void addServedRoot(const std::string& folder) const;
    void showBuiltInError();
    // True (with a log line) for a URL of the loopback origin while this engine does not
    // serve it.
    bool refusesUnservedOrigin(const plat::Url& url) const;
    void releaseHostLock();
    void addScriptMessageHandlers(const ScriptMessageHandlers& handlers);

    // The port asked for, or the one listened on.
    std::uint16_t originPort() const;

    // Whether `text` (a URL or an origin) is of the served loopback origin. Asked for every
    // message and every result with the same few texts, so the last text found to be of
    // the origin is kept, with the port it was checked against, one slot per kind of text.
    struct OriginCheck {
        std::string text;
        std::uint16_t port = 0;
    };
    bool isAppOriginText(const std::string& text, OriginCheck& last) const;
    mutable OriginCheck m_lastAppFrameOrigin;
    mutable OriginCheck m_lastAppPageURL;

    plat::Rect m_frame;
    std::uint16_t m_port;
    std::shared_ptr<plat::LoopbackFileServer> m_webServer;
    bool m_serverStarted = false;
    std::shared_ptr<plat::View> m_engineWebView;
    std::shared_ptr<plat::WebView> m_webView;
    std::shared_ptr<HLNWKWebViewUIDelegate> m_uiDelegate;
    // What updateWithInfo gave the web view, which holds its delegates weakly.
    std::shared_ptr<plat::WebViewNavigationDelegate> m_replacedNavigationDelegate;
    std::shared_ptr<plat::WebViewUIDelegate> m_replacedUIDelegate;
    std::map<std::string, std::shared_ptr<plat::ScriptMessageHandler>> m_addedScriptMessageHandlers;
    bool m_audioCanMix = false;
    plat::ObserverToken m_foregroundObserver;
    // What the engine itself loaded after a failure, until a page finishes.
    enum class ErrorDisplay { None, ErrorPage, BuiltInText };
    ErrorDisplay m_errorDisplay = ErrorDisplay::None;
    std::deque<plat::TimePoint> m_crashReloads;
    // Result scripts waiting for the end of the pass, the page load they were sent to, and
    // whether the flush is posted.
    std::vector<std::string> m_resultScripts;
    std::uint64_t m_resultScriptsPageLoad = 0;
    bool m_resultFlushPosted = false;
};
