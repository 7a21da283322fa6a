#pragma once
// The WebKitGTK backend's web view factory. install() starts GTK if nobody has yet and
// installs the WebKitGTK web backend: this factory as the shared WebViewFactory,
// DefaultUserAgentGtk as the engine's own user agent, and WebKit's version as the
// device's. The first web view builds the process's one WebKitNetworkSession
// from the WebSession's storage folders (WebKit's default session when none are set)
// and attaches it to NetworkGlobals (NetworkGlobalsBackendGtk, attached again by a later
// web view when NetworkGlobals was reset); it lives until the process ends. The factory is held as WebViewFactory::shared().
//
// The first install() also sets up the web process extension (webprocess/, see
// WebProcessExtensionProtocol.h): its folder (HOLLIN_WEB_PROCESS_EXTENSION_DIR in the
// environment, else the build's) goes into WebKit's sandbox, and each web content
// process starts with it and the WebSession's file read roots. Without the module,
// pages get no script message handlers and file pages cannot read files by script (one
// log line says so). Main thread only.
#include <memory>
#include <string>

#include "platform/foundation/GRef.h"
#include "platform/web/WebViewFactory.h"

typedef struct _WebKitNetworkSession WebKitNetworkSession;
typedef struct _WebKitWebView WebKitWebView;

namespace plat {

class WebViewFactoryGtk final : public WebViewFactory {
public:
    // False (and a log line) when GTK cannot start (no display). With
    // `startProcessesEarly`, what the first web view would otherwise wait for starts while
    // the rest of the host does: the network session's network process and a web content
    // process (the one a hidden view of the session gets for a blank page; WebKit starts a
    // view's process at its first load). The next web view of the shared session takes that
    // process, unless the file read roots changed since (then the hidden view just goes).
    // Call it after naming the session's storage folders and registering its URL schemes:
    // the early start puts the session to use, and a session in use takes no new scheme.
    static bool install(bool startProcessesEarly = false);

    std::shared_ptr<WebView> createWebView(const WebViewConfiguration& configuration) override;

    // Whether web content processes load the extension (known after install()).
    static bool hasWebProcessExtension();

    // The WebKit runtime's version, like "2.50.6".
    static std::string versionText();

    // The session every web view of the host shares.
    static WebKitNetworkSession* networkSession();

private:
    static void startNetworkProcess();
    static void startWebProcess();
    static GRef<WebKitWebView> takeEarlyProcess();
    static void setUpWebProcessExtension();
};

}  // namespace plat
