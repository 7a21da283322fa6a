#pragma once
// HLNUIWebViewEventAdapter: the platform web view's navigation delegate for the
// UIWebView engine. It hands the web view's page-level events to a UIWebView-kind
// delegate: the policy question as webViewShouldStartLoadWithRequest (a navigation for
// a new window, when allowed, is loaded in this view instead, on a later pass), the
// start, the finish and the failure as they come. WebKit already condenses frames and
// ignores same-document moves, so no load tracker sits in between.
//
// Owned by the engine; holds the delegate weakly (the engine keeps it). Main thread only.
#include <memory>

#include "HollinLib/HLNUIWebViewDelegateProtocol.h"
#include "platform/web/WebViewNavigationDelegate.h"

class HLNUIWebViewEventAdapter : public plat::WebViewNavigationDelegate {
public:
    void setDelegate(std::weak_ptr<HLNUIWebViewDelegateProtocol> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<HLNUIWebViewDelegateProtocol> delegate() const { return m_delegate.lock(); }

    plat::NavigationPolicy decidePolicyForNavigationAction(plat::WebView& webView, const plat::NavigationAction& action) override;
    void didStartNavigation(plat::WebView&) override;
    void didFinishNavigation(plat::WebView&) override;
    void didFailNavigation(plat::WebView&, const plat::WebError& error) override;

private:
    std::weak_ptr<HLNUIWebViewDelegateProtocol> m_delegate;
};
