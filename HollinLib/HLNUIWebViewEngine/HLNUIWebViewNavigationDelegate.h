#pragma once
// HLNUIWebViewNavigationDelegate: the UIWebView engine's page-level delegate. It carries
// the bridge on this engine: a navigation to the scheme "hlb" (exactly) is refused and
// makes the host's command queue fetch and run the calls the page queued (within the
// decision when the web view evaluates synchronously, else on a later pass). Other
// navigations are offered to the plugins; with no plugin answering, file URLs load and
// other URLs are posted as open-URL and refused. A page start resets the plugins, a
// finish releases the host's user-agent lock and posts page-did-load, a failure releases
// the lock and shows the host's error page (not for cancellations, not for a replaced
// navigation, and never for the error page itself).
//
// Owned by the engine; holds the engine weakly. Main thread only.
#include <memory>
#include <optional>

#include "HollinLib/HLNUIWebViewDelegateProtocol.h"

class HLNUIWebViewEngine;

namespace plat {
class Url;
}

class HLNUIWebViewNavigationDelegate : public HLNUIWebViewDelegateProtocol {
public:
    explicit HLNUIWebViewNavigationDelegate(std::weak_ptr<HLNUIWebViewEngine> enginePlugin);

    std::shared_ptr<HLNUIWebViewEngine> enginePlugin() const { return m_enginePlugin.lock(); }

    std::optional<bool> webViewShouldStartLoadWithRequest(const HLNUIWebViewRequestRef& request,
                                                          plat::NavigationType navigationType) override;
    void webViewDidStartLoad() override;
    void webViewDidFinishLoad() override;
    void webViewDidFailLoadWithError(const plat::WebError& error) override;

    // True exactly for file URLs.
    static bool defaultResourcePolicyForURL(const plat::Url& url);

private:
    void releaseHostLock() const;

    std::weak_ptr<HLNUIWebViewEngine> m_enginePlugin;
};
