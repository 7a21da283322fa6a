/*
 * Builds the isolated web view for one creative and decides each of its navigations. create picks
 * the first URL (the base URL for HTML, or the ad's URL if it passes isAdClickURL), then
 * configures, wires and loads the web view. decidePolicyForNavigationAction allows that first URL
 * once and turns person-started http or https navigations into clicks. The start and finish
 * callbacks close that window and fire onLoaded once.
 */
#include "platform/ads/AdCreativeView.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Url.h"
#include "platform/ui/NativeView.h"
#include "platform/web/UserContentController.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewFactory.h"

namespace plat {

namespace {

// URLs compare by their parsed absolute strings; if either one fails to parse, they are unequal.
bool sameURL(const std::string& a, const std::string& b)
{
    auto first = Url::parse(a);
    auto second = Url::parse(b);
    return first && second && first->absoluteString() == second->absoluteString();
}

}  // namespace

bool isAdClickURL(const std::string& url)
{
    auto parsed = Url::parse(url);
    return parsed && (parsed->scheme() == "http" || parsed->scheme() == "https") && !parsed->host().empty();
}

std::shared_ptr<AdCreativeView> AdCreativeView::create(const Ad& ad, ClickHandler onClick, std::function<void()> onLoaded)
{
    // new is used because the constructor is private to create.
    std::shared_ptr<AdCreativeView> creative(new AdCreativeView);
    if (ad.html)
        creative->m_firstURL = ad.baseUrl;
    else if (ad.url && isAdClickURL(*ad.url))
        creative->m_firstURL = *ad.url;
    WebViewConfiguration configuration;
    configuration.userContentController = UserContentController::create();
    configuration.servesAppSchemes = false;
    configuration.ephemeralSession = true;
    // The ad server's creatives (its origin is their HTML's base) share one process.
    if (auto first = Url::parse(creative->m_firstURL); first && !first->host().empty())
        configuration.outsideContentSite = first->scheme() + "://" + first->host();
    creative->m_webView = WebViewFactory::shared()->createWebView(configuration);
    creative->m_webView->setNavigationDelegate(creative);
    creative->m_view = std::make_shared<NativeView>(creative->m_webView->nativeWidget());
    creative->m_view->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    creative->m_onClick = std::move(onClick);
    creative->m_onLoaded = std::move(onLoaded);
    // Loading comes last, after the delegate and callbacks are in place, so the first policy
    // question already finds m_firstURL set.
    if (ad.html)
        creative->m_webView->loadHTMLString(*ad.html, ad.baseUrl);
    else if (!creative->m_firstURL.empty())
        creative->m_webView->loadRequest(creative->m_firstURL);
    else
        log("Ads: the creative has nothing to show.");
    return creative;
}

AdCreativeView::~AdCreativeView()
{
    if (m_webView)
        m_webView->stopLoading();
}

NavigationPolicy AdCreativeView::decidePolicyForNavigationAction(WebView&, const NavigationAction& action)
{
    // The creative's own first load: the one we started (its URL, no person's gesture),
    // asked about once before it starts.
    if (!m_firstLoadAsked && !action.userGestureInMainFrame && sameURL(action.url, m_firstURL)) {
        m_firstLoadAsked = true;
        return NavigationPolicy::Allow;
    }
    const bool byPerson = action.userGestureInMainFrame
        && (action.navigationType == NavigationType::LinkClicked || action.targetsNewWindow);
    // A click is cancelled inside the creative even after onClick has heard it.
    if (byPerson && isAdClickURL(action.url)) {
        if (m_onClick)
            m_onClick(action.url);
        return NavigationPolicy::Cancel;
    }
    log("Ads: a navigation in the creative was refused: " + urlForLog(action.url));
    return NavigationPolicy::Cancel;
}

void AdCreativeView::didStartNavigation(WebView&) { m_firstLoadAsked = true; }

void AdCreativeView::didFinishNavigation(WebView&)
{
    m_firstLoadAsked = true;
    // Later navigations that finish do not run onLoaded again.
    if (m_loaded)
        return;
    m_loaded = true;
    if (m_onLoaded)
        m_onLoaded();
}

}  // namespace plat
