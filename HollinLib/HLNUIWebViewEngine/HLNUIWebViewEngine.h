#pragma once
// HLNUIWebViewEngine: the default web-view engine. It shows the web content from file
// URLs in a platform web view and carries the bridge through the "hlb" scheme (see
// HLNUIWebViewNavigationDelegate). Script is evaluated synchronously where the web view
// can (the headless model's synchronous flavour), else asynchronously with the
// completion on a later pass. Every top-level load it starts, and every navigation it
// allows, carries the registered "UserAgent" default (HLNUIWebViewEngine applies it to
// the web view first). A request's time-out bounds the wait for the page's first
// content; when it runs out the load fails as timed out.
//
// On an asynchronous web view, an evaluation whose answer holds queued calls means the
// page's bridge frame was just sent to "hlb:" during it. Later evaluations then wait
// until that navigation's policy question has come (signalReceived()), or a short grace
// period: WebKitGTK keeps a main-loop source for every frame navigation that the page
// replaces while its policy question is still on its way, and each such source slows
// every later main-loop pass. Waiting keeps the page from replacing one.
//
// Local pages only: "hlb" is a local scheme, so a page from the network (a cross-origin
// frame inside the app's page, too) cannot navigate to it.
//
// The engine view it reports is a plain view holding a scroll view holding a content
// view, the web view's shape; the platform web view itself is webView().
//
// Created through HLNPluginFactoryRegistry's engine factory (initWithFrame) and owned by
// the host, which registers it as a plugin; it owns its web view, the event adapter and
// the navigation delegate. Main thread only.
#include <cstdint>
#include <deque>
#include <memory>

#include "HollinLib/HLNPlugin.h"
#include "HollinLib/HLNUIWebViewDelegateProtocol.h"
#include "HollinLib/HLNWebViewEngineProtocol.h"
#include "platform/ui/Rect.h"

class HLNUIWebViewEventAdapter;
class HLNUIWebViewNavigationDelegate;

namespace plat {
class WebView;
}

class HLNPluginInstallation;

class HLNUIWebViewEngine : public HLNPlugin, public HLNWebViewEngineProtocol {
public:
    static constexpr const char* kClassName = "HLNUIWebViewEngine";

    // The engine factory: a new engine with its web view.
    static std::shared_ptr<HLNPlugin> initWithFrame(const plat::Rect& frame);
    // The engine factory (HLNPluginInstallation.h).
    static void install(HLNPluginInstallation& installation);

    explicit HLNUIWebViewEngine(const plat::Rect& frame);
    ~HLNUIWebViewEngine() override;

    std::string className() const override { return kClassName; }

    // Wires the navigation delegate to the web view's events and applies the host's
    // settings.
    void pluginInitialize() override;

    // --- HLNWebViewEngineProtocol ---
    std::any loadRequest(const plat::UrlRequest& request) override;
    std::any loadHTMLString(const std::string& html, const plat::Url* baseURL) override;
    void evaluateJavaScript(const std::string& script, HLNJavaScriptCompletion completion) override;
    std::optional<plat::Url> URL() const override;
    bool canLoadRequest(const plat::UrlRequest& request) override;
    // "kHLNWebViewEngineUIWebViewDelegate" (a shared_ptr<HLNUIWebViewDelegateProtocol>)
    // becomes the delegate the web view's events go to; "kHLNWebViewEngineWebViewPreferences"
    // (an HLNValue object) is applied with updateSettings().
    void updateWithInfo(const std::map<std::string, std::any>& info) override;
    std::shared_ptr<plat::View> engineWebView() const override { return m_engineWebView; }
    std::uint64_t pageLoad() const override;
    bool showsApplicationPage() const override;

    // Applies the web-view preferences (keys in any case); absent ones take their defaults.
    void updateSettings(const HLNValue& settings);

    const std::shared_ptr<plat::WebView>& webView() const { return m_webView; }
    // Whether script results come back within evaluateJavaScript.
    bool evaluatesSynchronously() const;
    // Puts the registered "UserAgent" default, if any, on the web view.
    void applyRegisteredUserAgent();

    // The page's "hlb" navigation was heard: evaluations held for it go ahead.
    void signalReceived();

    std::shared_ptr<HLNUIWebViewDelegateProtocol> uiWebViewDelegate() const { return m_uiWebViewDelegate; }
    std::shared_ptr<HLNUIWebViewNavigationDelegate> navWebViewDelegate() const { return m_navWebViewDelegate; }

private:
    std::shared_ptr<plat::WebView> m_webView;
    std::shared_ptr<plat::View> m_engineWebView;
    std::shared_ptr<HLNUIWebViewEventAdapter> m_eventAdapter;
    std::shared_ptr<HLNUIWebViewDelegateProtocol> m_uiWebViewDelegate;
    std::shared_ptr<HLNUIWebViewNavigationDelegate> m_navWebViewDelegate;

    struct HeldEvaluation {
        std::string script;
        HLNJavaScriptCompletion completion;
    };
    void evaluateNow(const std::string& script, HLNJavaScriptCompletion completion);
    void awaitSignal();
    void releaseHeldEvaluations();
    bool m_awaitingSignal = false;
    std::uint64_t m_signalsHeard = 0;
    std::uint64_t m_graceTimer = 0;
    std::deque<HeldEvaluation> m_heldEvaluations;
};
