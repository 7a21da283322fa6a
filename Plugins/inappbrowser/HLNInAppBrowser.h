#pragma once
// HLNInAppBrowser: the in-app browser plugin (service "InAppBrowser"). `open` resolves a
// URL against the main web view's page and, by its target, loads it there ("_self"),
// hands it to the desktop ("_system", and every URL of the store's web host), or shows
// it in the in-app browser (any other target): a screen of its own over the app, in the
// host's window, with a web view that is not the host's (see
// HLNInAppBrowserViewController). At most one browser lives at a time.
//
// Events ("loadstart", "loadstop", "loaderror", "exit") go to the latest `open` call's
// kept callback, so an earlier call hears nothing more once another `open` came.
//
// Injections run in the browser's page. Their answers come from WebKit's own reply to
// each evaluation, never from anything the page can load: code is evaluated as a program
// in the page (its value answers, a throw answers nothing); files and style sheets are
// appended by a call in the browser's own isolated world that settles on the element's
// load. A source goes in only as a call argument or as a JSON literal. Only an id of the
// form "InAppBrowser<1 to 10 digits>" is answered, once, on the injection's own callback.
//
// An hlnfile URL of the app's own file systems (a page the app wrote into its temporary
// file system, a bundle file) opens in the browser by its file URL; the browser's view
// itself answers no app scheme, so no page in it reaches hlnfile.
//
// The page of the browser is untrusted: "hlb-iab" navigations that would have carried an
// answer are refused, store URLs and the open-URL notification come only from a person in
// the top-level page, and a page's new window opens in place as the page's own
// navigation (http and https only), never as a load the host starts.
//
// Owned by the host like every plugin; it holds the browser screen until the screen's
// exit. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "HollinLib/HLNCallbackId.h"
#include "HollinLib/HLNPlugin.h"
#include "HollinLib/HLNPluginResult.h"
#include "Plugins/inappbrowser/HLNInAppBrowserNavigationController.h"
#include "Plugins/inappbrowser/HLNInAppBrowserOptions.h"
#include "Plugins/inappbrowser/HLNInAppBrowserViewController.h"
#include "platform/foundation/Url.h"

class HLNInAppBrowser : public HLNPlugin, public HLNInAppBrowserNavigationDelegate {
public:
    static constexpr const char* kClassName = "HLNInAppBrowser";
    // The store's web site: its URLs always go to the desktop.
    static constexpr const char* kStoreWebHost = "itunes.apple.com";

    HLNInAppBrowser();
    ~HLNInAppBrowser() override;

    std::string className() const override { return kClassName; }
    void pluginInitialize() override;
    // Closes an open browser (its exit goes to the latest `open` call).
    void onReset() override;
    // The browser goes with the host: no events, its web view released.
    void dispose() override;

    // --- actions ---
    void open(const HLNInvokedUrlCommand& command);
    void close(const HLNInvokedUrlCommand& command);
    void show(const HLNInvokedUrlCommand& command);
    void hide(const HLNInvokedUrlCommand& command);
    void injectScriptCode(const HLNInvokedUrlCommand& command);
    void injectScriptFile(const HLNInvokedUrlCommand& command);
    void injectStyleCode(const HLNInvokedUrlCommand& command);
    void injectStyleFile(const HLNInvokedUrlCommand& command);

    // --- state ---
    const std::shared_ptr<HLNInAppBrowserViewController>& inAppBrowserViewController() const { return m_browser; }
    const HLNCallbackId& callbackId() const { return m_callbackId; }
    std::int64_t previousStatusBarStyle() const { return m_previousStatusBarStyle; }
    // "InAppBrowser" followed by 1 to 10 ASCII digits, the whole text.
    static bool isValidCallbackId(std::string_view text);
    static bool isSystemUrl(const plat::Url& url);
    // The browser's agent: "AppendUserAgent" right after `userAgent`, with nothing between;
    // where the engine would refuse that text as a user agent (an appended "App/1" glued to
    // the last product's version) and takes it with a blank between, with a blank and a
    // log line, so that the appended text still reaches the pages.
    static std::string appendedUserAgent(const std::string& userAgent, const std::string& append);
    // A web view error as the browser's pages hear it: the code of the loaderror event.
    static long loadErrorCode(const plat::WebError& error);

    // --- the screen's delegate ---
    plat::NavigationPolicy browserShouldStartLoad(plat::WebView& webView, const plat::NavigationAction& action) override;
    void browserDidStartLoad(plat::WebView& webView, const std::string& url) override;
    void browserDidFinishLoad(plat::WebView& webView) override;
    void browserDidFailLoad(plat::WebView& webView, const plat::WebError& error) override;
    void browserExit() override;

private:
    enum class Injection { ScriptCode, ScriptFile, StyleCode, StyleFile };
    void inject(const HLNInvokedUrlCommand& command, Injection kind);
    void openInInAppBrowser(const plat::Url& url, const HLNInAppBrowserOptions& options);
    // The file URL of an hlnfile URL of the page's file systems (a regular file beneath a
    // file system's root, as the file plugin's gate resolves it); any other URL unchanged.
    plat::Url browserUrlFor(const plat::Url& url) const;
    void openInHollinWebView(const plat::Url& url);
    void openInSystem(const plat::Url& url);
    void applyOptions(const HLNInAppBrowserOptions& options);
    void showBrowser();
    void closeBrowser();
    // Deletes the cookies the options name (the host's own and ".^filecookies^" spared),
    // then runs `then`.
    void clearCookies(const HLNInAppBrowserOptions& options, std::function<void()> then);
    void sendEvent(const HLNValue& event, HLNResultStatus status, bool keep);
    void answer(const HLNCallbackId& callbackId, const HLNPluginResult& result);

    std::int64_t m_previousStatusBarStyle = -1;
    std::shared_ptr<HLNInAppBrowserViewController> m_browser;
    HLNCallbackId m_callbackId;
};
