#pragma once
// The web view that shows one creative, apart from the application: made on the ephemeral
// session of the creatives of its site (no app cookies, caches or storage), in their one
// web content process (the app's pages have their own; see
// WebViewConfiguration::outsideContentSite), with a fresh user content controller
// without script message handlers (no bridge) and without the app's URL schemes. Only the
// creative's first load goes through (the URL loaded, until that load started); a later
// navigation a person started in it (a link click, or a new window asked for with a
// gesture) to an http or https URL is a click: `onClick` hears the URL and the navigation
// is cancelled. Every other navigation is cancelled with a log line. `onLoaded` runs once,
// when the first load has finished. The view's widget fills `view()`. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "platform/ads/AdLoader.h"
#include "platform/web/WebViewNavigationDelegate.h"

namespace plat {

class View;
class WebView;

class AdCreativeView final : public WebViewNavigationDelegate, public std::enable_shared_from_this<AdCreativeView> {
public:
    using ClickHandler = std::function<void(const std::string& url)>;

    static std::shared_ptr<AdCreativeView> create(const Ad& ad, ClickHandler onClick, std::function<void()> onLoaded = {});
    ~AdCreativeView() override;

    const std::shared_ptr<View>& view() const { return m_view; }
    const std::shared_ptr<WebView>& webView() const { return m_webView; }
    bool hasLoaded() const { return m_loaded; }

    NavigationPolicy decidePolicyForNavigationAction(WebView&, const NavigationAction& action) override;
    void didStartNavigation(WebView&) override;
    void didFinishNavigation(WebView&) override;

private:
    AdCreativeView() = default;

    std::shared_ptr<WebView> m_webView;
    std::shared_ptr<View> m_view;
    ClickHandler m_onClick;
    std::function<void()> m_onLoaded;
    std::string m_firstURL;
    bool m_firstLoadAsked = false;
    bool m_loaded = false;
};

// Whether `url` may leave a creative as a click: http or https with a host.
bool isAdClickURL(const std::string& url);

}  // namespace plat
