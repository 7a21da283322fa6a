#pragma once
// Makes the process's web views. One shared factory: the headless model's
// FakeWebViewFactory until a backend installs its own (the WebKitGTK backend does so at
// start-up; tests reset to a fresh fake before each test). Engines create their web
// views only through it, so they never see which backend runs. Main thread only;
// shared() and setShared() are thread-safe.
#include <memory>

#include "platform/foundation/Service.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewConfiguration.h"

namespace plat {

class WebViewFactory {
public:
    virtual ~WebViewFactory() = default;

    virtual std::shared_ptr<WebView> createWebView(const WebViewConfiguration& configuration) = 0;

    static Service<WebViewFactory>& service();
    static std::shared_ptr<WebViewFactory> shared();
    // Null brings back a fresh FakeWebViewFactory on next use.
    static void setShared(std::shared_ptr<WebViewFactory> factory);
};

}  // namespace plat
