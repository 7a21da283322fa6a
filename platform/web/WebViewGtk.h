#pragma once
// The WebKitGTK 6.0 web view behind the WebView interface. Each view has its own
// WebKitSettings and WebKitUserContentManager (mirrored from its UserContentController:
// user scripts, user style sheets, one "script-message-received::<name>" handler per
// registered name, registered in the web process extension's isolated world, so that
// every message comes through the extension's relay with its frame's facts) and shares
// the process's network session. The extension's word that it refused a file load
// becomes a log line. Without the extension, file pages cannot read files by script.
// A script of its own, in a world the page cannot reach, reports in which frame a person
// last clicked, typed or touched (NavigationAction::userGestureInMainFrame).
//
// WebKit's signals become the base class's events: decide-policy (navigations and
// new-window requests; response decisions keep WebKit's default), load-changed,
// load-failed (handled, so WebKit shows no error page of its own), script-dialog
// (answered asynchronously through the UI delegate; WebKit's own dialog without one;
// before-unload is always confirmed) and web-process-terminated. Script runs only
// asynchronously: completions come on a later turn of the GLib main loop; there is no
// synchronous evaluation and no nested main loop.
//
// A view made with a `processPeer` (a hidden view of the same session whose web content
// process started early, see WebViewFactoryGtk::install()) shares that process and keeps
// the peer for as long as it lives.
//
// Made by WebViewFactoryGtk; owned by its engine. The GtkWidget belongs to whoever
// puts it into a window; this object holds one reference and disconnects every signal
// when it goes away. Main thread only.
#include <gio/gunixfdlist.h>
#include <memory>
#include <set>
#include <string>

#include "platform/foundation/GRef.h"
#include "platform/web/WebView.h"

typedef struct _GCancellable GCancellable;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitNetworkSession WebKitNetworkSession;
typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace plat {

class WebViewGtk final : public WebView {
public:
    static std::shared_ptr<WebViewGtk> create(const WebViewConfiguration& configuration, WebKitNetworkSession* session,
                                              GRef<WebKitWebView> processPeer = {});
    ~WebViewGtk() override;

    GtkWidget* widget() const;
    std::shared_ptr<void> nativeWidget() const override;
    WebKitWebView* webKitWebView() const { return m_view.get(); }

    std::string url() const override;
    std::optional<std::string> title() const override;
    void evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) override;
    bool callJavaScriptFunction(const std::string& body, std::vector<ScriptArgument>&& arguments,
                                JavaScriptCompletion completion) override;
    bool supportsSynchronousEvaluation() const override { return false; }
    std::optional<std::string> evaluateJavaScriptSynchronously(const std::string&) override { return std::nullopt; }
    void callAsyncJavaScript(const std::string& body, const Value& arguments, const std::string& world,
                             JavaScriptCompletion completion) override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    void goBack() override;
    void goForward() override;
    std::string userAgent() const override;

    // Use create().
    WebViewGtk(const WebViewConfiguration& configuration, WebKitNetworkSession* session, GRef<WebKitWebView> processPeer);

protected:
    void startLoadingRequest(const std::string& url) override;
    void startLoadingHTML(const std::string& html, const std::string& baseUrl) override;
    void startReload() override;
    void stopLoadingNow() override;
    void applyPreferences() override;
    void applyUserAgent() override;

private:
    struct Signals;  // the GObject signal handlers
    void syncUserContent();
    void syncStyleSheets();
    // Registers the script message handler `name` in the bridge's isolated world, once.
    void registerHandler(const std::string& name);
    // The handler through which top-level frames of `origin` post to `name` unwrapped.
    void registerOriginHandler(const std::string& name, const std::string& origin);
    // The extension's message of a body carrying bytes or a long text.
    void relayedMessageReceived(GVariant* parameters, GUnixFDList* files);
    static constexpr unsigned kMaxOriginHandlers = 32;

    GRef<WebKitSettings> m_settings;
    GRef<WebKitUserContentManager> m_contentManager;
    GRef<WebKitWebView> m_processPeer;
    GRef<WebKitWebView> m_view;
    // Set when the view goes: evaluations still running then answer "view closed". A flag
    // shared with each evaluation, not a GCancellable: WebKit's evaluation with a
    // cancellable costs about 20 us more per call, on the bridge's every result.
    std::shared_ptr<bool> m_closed = std::make_shared<bool>(false);
    std::set<std::string> m_registeredHandlerNames;
    unsigned m_originHandlerCount = 0;
    // Whether the latest gesture of a person (pointer, key, touch) was in the top-level
    // frame; told by a script in a world of its own. Navigations WebKit marks as started
    // by a gesture count as the top-level frame's only while this is set.
    bool m_lastGestureInMainFrame = false;
};

}  // namespace plat
