/*
 * Turns the platform web view's navigation callbacks into the UIWebView-kind delegate calls. It
 * builds a shared request for the policy question, treats a missing or unanswering delegate as
 * allow, and redirects allowed new-window navigations into this same view on a later pass.
 */
#include "HollinLib/HLNUIWebViewEngine/HLNUIWebViewEventAdapter.h"

#include "platform/foundation/MainQueue.h"
#include "platform/web/WebView.h"

plat::NavigationPolicy HLNUIWebViewEventAdapter::decidePolicyForNavigationAction(plat::WebView& webView,
                                                                                 const plat::NavigationAction& action)
{
    // The delegate is locked once per question; if it is gone, the navigation is allowed.
    auto delegate = m_delegate.lock();
    std::optional<std::string> mainDocumentURL;
    // An empty main-document URL is reported as unknown (no value), not as an empty string.
    if (!action.mainDocumentURL.empty())
        mainDocumentURL = action.mainDocumentURL;
    auto request = std::make_shared<HLNUIWebViewRequest>(
        HLNUIWebViewRequest {action.url, std::move(mainDocumentURL), action.userGestureInMainFrame});
    // A delegate answering nullopt, that is not implemented, counts as allow.
    bool allowed = !delegate || delegate->webViewShouldStartLoadWithRequest(request, action.navigationType).value_or(true);
    if (allowed && action.targetsNewWindow) {
        // The page asked for a new window: show the page here instead.
        std::weak_ptr<plat::WebView> weakView = webView.weak_from_this();
        // A weak view pointer means a view destroyed before the pass is skipped. The original
        // navigation is cancelled either way.
        plat::mainQueue().post([weakView, url = action.url] {
            if (auto view = weakView.lock())
                view->loadRequest(url);
        });
        return plat::NavigationPolicy::Cancel;
    }
    return allowed ? plat::NavigationPolicy::Allow : plat::NavigationPolicy::Cancel;
}

void HLNUIWebViewEventAdapter::didStartNavigation(plat::WebView&)
{
    if (auto delegate = m_delegate.lock())
        delegate->webViewDidStartLoad();
}

void HLNUIWebViewEventAdapter::didFinishNavigation(plat::WebView&)
{
    if (auto delegate = m_delegate.lock())
        delegate->webViewDidFinishLoad();
}

void HLNUIWebViewEventAdapter::didFailNavigation(plat::WebView&, const plat::WebError& error)
{
    if (auto delegate = m_delegate.lock())
        delegate->webViewDidFailLoadWithError(error);
}
