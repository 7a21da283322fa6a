/*
 * Answers the engine's policy questions and reacts to page loads. "hlb" navigations notify the
 * engine (signalReceived) and make the host's command queue fetch and run queued calls. Other
 * navigations go to the host's plugins, with file URLs as the fallback. Load start, finish and
 * failure reset request ids, release the host's user-agent lock, post notifications, or load the
 * host's error page with the message in its query.
 */
#include "HollinLib/HLNUIWebViewEngine/HLNUIWebViewNavigationDelegate.h"

#include "HollinLib/HLNCommandQueue.h"
#include "HollinLib/HLNNotifications.h"
#include "HollinLib/HLNPlugin.h"
#include "HollinLib/HLNPluginHost.h"
#include "HollinLib/HLNUIWebViewDelegate.h"
#include "HollinLib/HLNUIWebViewEngine/HLNUIWebViewEngine.h"
#include "HollinLib/HLNUserAgentUtil.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/UrlRequest.h"
#include "platform/ui/Application.h"
#include "platform/web/WebView.h"

namespace {
constexpr std::string_view kBridgeScheme = "hlb";

// The URL without its query and fragment: the error page is the same page whatever
// error text it carries.
std::string pageOf(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

// The engine's view, not the platform web view, is the notification's object.
void postWithWebView(const char* name, const HLNUIWebViewEngine& engine)
{
    plat::NotificationCenter::defaultCenter().post(name, engine.engineWebView().get());
}
}  // namespace

HLNUIWebViewNavigationDelegate::HLNUIWebViewNavigationDelegate(std::weak_ptr<HLNUIWebViewEngine> enginePlugin)
    : m_enginePlugin(std::move(enginePlugin))
{
}

bool HLNUIWebViewNavigationDelegate::defaultResourcePolicyForURL(const plat::Url& url) { return url.isFileUrl(); }

std::optional<bool> HLNUIWebViewNavigationDelegate::webViewShouldStartLoadWithRequest(const HLNUIWebViewRequestRef& request,
                                                                                      plat::NavigationType navigationType)
{
    // A gone engine or a null request refuses the navigation.
    auto engine = enginePlugin();
    if (!engine || !request)
        return false;
    auto host = engine->viewController();

    // The scheme is compared as written, so only lower-case "hlb" is the bridge.
    if (HLNUIWebViewDelegate::schemeAsWritten(request->url) == kBridgeScheme) {
        // Signalled before the queue check, so held evaluations are released even when the host
        // has no command queue.
        engine->signalReceived();
        auto queue = host ? host->commandQueue() : nullptr;
        if (!queue)
            return false;
        if (engine->evaluatesSynchronously()) {
            queue->fetchCommandsFromJs();
            queue->executePending();
        } else {
            // No script may run inside the decision on this web view: fetch on a later pass.
            plat::mainQueue().post([weakQueue = std::weak_ptr<HLNCommandQueue>(queue)] {
                // A queue destroyed before the pass is skipped.
                if (auto queue = weakQueue.lock()) {
                    queue->fetchCommandsFromJs();
                    queue->executePending();
                }
            });
        }
        // Bridge navigations are always refused, so the page never leaves its document.
        return false;
    }

    // Blank and srcdoc frames (and the host's fallback text without a base URL) take
    // their origin from the page that made them: no allow-list is asked.
    if (plat::isInheritingDocumentURL(request->url)) {
        // The user agent is applied before allowing, as for any other allowed navigation.
        engine->applyRegisteredUserAgent();
        return true;
    }

    // URLs that cannot be parsed are refused before any plugin sees them.
    auto url = plat::Url::parse(request->url);
    if (!url) {
        plat::log("HLNUIWebViewNavigationDelegate: refused a navigation to a URL that cannot be read");
        return false;
    }

    bool anyPluginAnswered = false;
    if (host) {
        plat::UrlRequest urlRequest(*url);
        if (request->mainDocumentURL)
            urlRequest.setMainDocumentURL(plat::Url::parse(*request->mainDocumentURL));
        urlRequest.setUserGestureInMainFrame(request->userGestureInMainFrame);
        // Iterates a copy, so plugins created by an answer are not visited in this pass.
        auto plugins = host->pluginObjects();  // a plugin's answer may create others
        for (const auto& [className, plugin] : plugins) {
            std::optional<bool> answer = plugin->shouldOverrideLoadWithRequest(urlRequest, static_cast<int>(navigationType));
            if (!answer)
                continue;
            anyPluginAnswered = true;
            // The first plugin answering false refuses at once; the remaining plugins are not
            // asked.
            if (!*answer)
                return false;
        }
    }
    // One plugin answering true is enough to load a non-file URL. With no answers, an https URL is
    // posted as open-URL with the parsed URL and refused.
    if (!anyPluginAnswered && !defaultResourcePolicyForURL(*url)) {
        plat::NotificationCenter::defaultCenter().post(HLNPluginHandleOpenURLNotification, nullptr, *url);
        return false;
    }
    engine->applyRegisteredUserAgent();
    return true;
}

void HLNUIWebViewNavigationDelegate::webViewDidStartLoad()
{
    auto engine = enginePlugin();
    if (!engine)
        return;
    plat::log("Resetting plugins due to page load.");
    if (auto host = engine->viewController()) {
        // Request ids restart with each page, since calls from the old page no longer matter.
        if (auto queue = host->commandQueue())
            queue->resetRequestId();
    }
    postWithWebView(HLNPluginResetNotification, *engine);
}

void HLNUIWebViewNavigationDelegate::webViewDidFinishLoad()
{
    auto engine = enginePlugin();
    if (!engine)
        return;
    plat::log("Finished load of: " + plat::urlForLog(engine->webView()->url()));
    // Released on both finish and failure, so a waiting lock holder is not left blocked by this
    // load.
    releaseHostLock();
    plat::Application::shared()->setNetworkActivityIndicatorVisible(false);
    postWithWebView(HLNPageDidLoadNotification, *engine);
}

void HLNUIWebViewNavigationDelegate::webViewDidFailLoadWithError(const plat::WebError& error)
{
    auto engine = enginePlugin();
    if (!engine)
        return;
    releaseHostLock();
    std::string message = "Failed to load webpage with error: " + error.description;
    plat::log(message);

    auto host = engine->viewController();
    // Without an error URL from the host, the failure is only logged.
    std::optional<plat::Url> errorURL = host ? host->errorURL() : std::nullopt;
    if (!errorURL)
        return;
    // The message goes into the query percent-encoded, so "Failed to load webpage with error: …"
    // travels as one error value.
    std::string query = "?error=" + plat::Url::percentEncode(message, plat::Url::CharacterSet::QueryValueAllowed);
    // Resolving the query-only reference keeps the error URL's path and replaces its query.
    std::optional<plat::Url> errorPage = plat::Url::resolve(query, *errorURL);
    if (!errorPage)
        return;
    plat::log(plat::urlForLog(errorPage->absoluteString()));

    bool replaced = error.domain == HLNUIWebViewDelegate::kErrorDomain && error.code == HLNUIWebViewDelegate::kNavigationReplacedCode;
    if (HLNUIWebViewDelegate::isCancellation(error) || error.isPolicyInterruption() || replaced)
        return;
    // When the error carries no failing URL, the web view's current URL stands in.
    std::string failedPage = pageOf(error.failingUrl.empty() ? engine->webView()->url() : error.failingUrl);
    // If the error page "…/error.html?error=A" fails, it reduces to "…/error.html", which equals
    // the error URL's page, so it is not reloaded into an endless loop.
    if (failedPage == pageOf(errorURL->absoluteString())) {
        plat::log("Not loading the error page: it is the page that failed");
        return;
    }
    // Goes through the engine, so the registered user agent is applied to the error page too.
    engine->loadRequest(plat::UrlRequest(*errorPage));
}

void HLNUIWebViewNavigationDelegate::releaseHostLock() const
{
    auto engine = enginePlugin();
    auto host = engine ? engine->viewController() : nullptr;
    if (host)
        HLNUserAgentUtil::releaseLock(host->userAgentLockToken());
}
