/*
 * Passes URLs the application was opened with to the page. The launch notification stores the URL
 * and the page-did-load notification marks the page loaded. Whichever arrives second triggers
 * deliverWaitingUrl, which evaluates the hand-off script through the engine.
 */
#include "HollinLib/Plugins/HLNHandleOpenURL/HLNHandleOpenURL.h"

#include <any>
#include <utility>

#include "HollinLib/HLNJSONWriter.h"
#include "HollinLib/HLNNotifications.h"
#include "HollinLib/HLNWebViewEngineProtocol.h"
#include "platform/foundation/Log.h"

void HLNHandleOpenURL::pluginInitialize()
{
    observe<&HLNHandleOpenURL::applicationLaunchedWithUrl>(HLNPluginHandleOpenURLNotification);
    observe<&HLNHandleOpenURL::applicationPageDidLoad>(HLNPageDidLoadNotification);
}

void HLNHandleOpenURL::applicationLaunchedWithUrl(const plat::Notification& notification)
{
    const auto* url = std::any_cast<plat::Url>(&notification.object);
    if (!url) {
        plat::log("HLNHandleOpenURL: ignoring an open-URL notification whose object is not a URL");
        return;
    }
    // A newer URL that arrives before the page loads replaces the waiting one.
    m_url = *url;
    if (m_pageLoaded)
        deliverWaitingUrl();
}

void HLNHandleOpenURL::applicationPageDidLoad(const plat::Notification&)
{
    // This flag is never reset, so every later launch URL goes out at once.
    m_pageLoaded = true;
    deliverWaitingUrl();
}

void HLNHandleOpenURL::deliverWaitingUrl()
{
    // Taken out first: the evaluation may run page code that opens another URL.
    if (auto url = std::exchange(m_url, std::nullopt))
        processOpenUrl(*url, true);
}

void HLNHandleOpenURL::processOpenUrl(const plat::Url& url, bool pageLoaded)
{
    if (!pageLoaded) {
        m_url = url;
        return;
    }
    // Without an engine the URL is dropped, not kept waiting.
    if (auto engine = webViewEngine())
        engine->evaluateJavaScript(openURLScript(url.absoluteString()), {});
}

std::string HLNHandleOpenURL::openURLScript(const std::string& absoluteURL)
{
    return "document.addEventListener('deviceready',function(){if (typeof handleOpenURL === 'function') { "
           "handleOpenURL("
        + HLNJSONWriter::scriptLiteral(absoluteURL) + ");}});";
}
