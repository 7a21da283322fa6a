#pragma once
// Told about a web view's page loads, one level up from the network: the policy
// question for every navigation (top-level and frames alike, answered at once), then
// one start (and a redirect event for each server redirect), its commit, and one finish
// or one failure per page load (same-document moves give no events), and the death of the
// page's content process. A web view holds its
// navigation delegate weakly. Called on the main thread.
#include "platform/web/NavigationAction.h"
#include "platform/web/WebError.h"

namespace plat {

class WebView;

// The answer to a navigation question.
enum class NavigationPolicy { Cancel = 0, Allow = 1 };

class WebViewNavigationDelegate {
public:
    virtual ~WebViewNavigationDelegate() = default;

    // A navigation that targets a new window never opens one; the delegate loads it in
    // place itself if it wants the page.
    virtual NavigationPolicy decidePolicyForNavigationAction(WebView&, const NavigationAction&)
    {
        return NavigationPolicy::Allow;
    }
    virtual void didStartNavigation(WebView&) {}
    // The started page load was redirected by the server; the view's url() is the new one.
    virtual void didReceiveServerRedirect(WebView&) {}
    // The started page load replaces the page shown; url() and committedUrl() name it. A
    // load the page started itself (a link, a location it set) is named only from here on:
    // until its commit, url() still names the page it leaves.
    virtual void didCommitNavigation(WebView&) {}
    virtual void didFinishNavigation(WebView&) {}
    // Every failure, cancellations included (see WebError::kind). No finish follows.
    virtual void didFailNavigation(WebView&, const WebError&) {}
    virtual void webContentProcessDidTerminate(WebView&) {}
};

}  // namespace plat
