#pragma once
// A request as a UIWebView-kind web view reports it to its delegate: the URL it would
// load, the URL of the main document it belongs to (equal for a top-level load; none
// when unknown) and whether a person's gesture in the top-level frame started it. Requests are compared by identity: the web view's current request is
// the very object it was started with, so delegates hold them through std::shared_ptr.
// An immutable value; main thread.
#include <memory>
#include <optional>
#include <string>

struct HLNUIWebViewRequest {
    std::string url;
    std::optional<std::string> mainDocumentURL;
    bool userGestureInMainFrame = false;
};

using HLNUIWebViewRequestRef = std::shared_ptr<const HLNUIWebViewRequest>;
