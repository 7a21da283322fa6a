#pragma once
// HLNUIWebViewDelegate: the load tracker. It sits between a web view that reports the
// loads of every frame (main document, frames, redirects, cancelled loads) and an inner
// delegate that wants page loads, and condenses the stream: the inner delegate is asked
// about every navigation first, then hears one start and one finish or one failure per
// top-level page load, never the loads of frames. Fragment-only moves pass untouched;
// sub-frame navigations are decided by their scheme without changing the state.
//
// Two mended cases: a second top-level navigation before the first one started is
// reported to the inner delegate as a failure (domain "HLNUIWebViewDelegate", code 1)
// and the tracker then waits for the new page, whose start and finish it forwards; a
// failed sub-load (a frame) only closes that load, so the page's last finish is still
// forwarded.
//
// Owned by whoever installs it (the engine, the in-app browser); holds the inner
// delegate weakly. Reads its web view through the two readers given at creation: the
// current request (by identity) and the current location (what "location.href" says;
// a backend that knows it without evaluating script answers it directly). Main thread
// only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "HollinLib/HLNUIWebViewDelegateProtocol.h"

enum class HLNLoadTrackerState : std::int64_t {
    Idle = 0,
    WaitingForLoadStart = 1,
    WaitingForLoadFinish = 2,
    Cancelled = 5,
};

class HLNUIWebViewDelegate : public HLNUIWebViewDelegateProtocol {
public:
    // The domain and code of the failure the tracker reports for a replaced navigation.
    static constexpr const char* kErrorDomain = "HLNUIWebViewDelegate";
    static constexpr long kNavigationReplacedCode = 1;

    struct WebViewReader {
        std::function<HLNUIWebViewRequestRef()> request;
        std::function<std::string()> currentURL;
    };

    HLNUIWebViewDelegate(std::weak_ptr<HLNUIWebViewDelegateProtocol> delegate, WebViewReader webView);

    std::optional<bool> webViewShouldStartLoadWithRequest(const HLNUIWebViewRequestRef& request,
                                                          plat::NavigationType navigationType) override;
    void webViewDidStartLoad() override;
    void webViewDidFinishLoad() override;
    void webViewDidFailLoadWithError(const plat::WebError& error) override;

    // True when both URLs exist and are equal once each is cut at its first "#".
    static bool requestIsEqualToRequestAfterStrippingFragments(const HLNUIWebViewRequestRef& a,
                                                               const HLNUIWebViewRequestRef& b);
    // Sub-frame navigations: "mailto", "tel", "blob", "sms" and "data" load; any other
    // scheme only when the URL loading can handle it.
    static bool shouldLoadRequest(const HLNUIWebViewRequest& request);
    // The scheme as the URL text writes it (letter case kept), or empty.
    static std::string_view schemeAsWritten(std::string_view url);
    // True for the platform's cancellation (a load replaced or stopped).
    static bool isCancellation(const plat::WebError& error);

    HLNLoadTrackerState state() const { return m_state; }
    std::int64_t loadCount() const { return m_loadCount; }

private:
    std::weak_ptr<HLNUIWebViewDelegateProtocol> m_delegate;
    WebViewReader m_webView;
    std::int64_t m_loadCount = -1;
    HLNLoadTrackerState m_state = HLNLoadTrackerState::Idle;
};
