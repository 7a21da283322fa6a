#pragma once
// HLNUIWebViewDelegateProtocol: what a UIWebView-kind web view tells its delegate, one
// web view per delegate: the question before every navigation (frames included), then
// the start, finish and failure of loads. Every operation is optional: the question's
// default answers "not implemented" (nullopt), the reports default to doing nothing.
// Delegates are held weakly by whoever calls them. Main thread only.
#include <optional>

#include "HollinLib/HLNUIWebViewRequest.h"
#include "platform/web/NavigationAction.h"
#include "platform/web/WebError.h"

class HLNUIWebViewDelegateProtocol {
public:
    virtual ~HLNUIWebViewDelegateProtocol() = default;

    virtual std::optional<bool> webViewShouldStartLoadWithRequest(const HLNUIWebViewRequestRef& /*request*/,
                                                                  plat::NavigationType /*navigationType*/)
    {
        return std::nullopt;
    }
    virtual void webViewDidStartLoad() {}
    virtual void webViewDidFinishLoad() {}
    virtual void webViewDidFailLoadWithError(const plat::WebError& /*error*/) {}
};
