#include "platform/web/WebView.h"

#include "platform/foundation/Log.h"
#include "platform/web/ScriptPanelReply.h"

namespace plat {

WebView::WebView(const WebViewConfiguration& configuration)
    : m_userContentController(configuration.userContentController ? configuration.userContentController
                                                                  : UserContentController::create())
    , m_allowFileAccessFromFileURLs(configuration.allowFileAccessFromFileURLs)
    , m_preferences(configuration.preferences)
{
}

WebView::~WebView() { cancelTimeout(); }

void WebView::loadRequest(const std::string& url, std::optional<Duration> timeout)
{
    cancelTimeout();
    if (timeout && timeout->count() > 0) {
        std::weak_ptr<WebView> weakSelf = weak_from_this();
        m_timeoutTimer = mainQueue().postAfter(*timeout, [weakSelf] {
            if (auto self = weakSelf.lock())
                self->loadDidTimeOut();
        });
        m_timeoutUrl = url;
        m_timeoutAwaitsPolicy = true;
        m_timedLoadStarted = false;
    }
    startLoadingRequest(url);
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseUrl)
{
    cancelTimeout();
    startLoadingHTML(html, baseUrl);
}

void WebView::reload()
{
    cancelTimeout();
    startReload();
}

void WebView::stopLoading()
{
    cancelTimeout();
    stopLoadingNow();
}

void WebView::setPreferences(const WebViewPreferences& preferences)
{
    m_preferences = preferences;
    applyPreferences();
}

void WebView::setCustomUserAgent(const std::string& userAgent)
{
    m_customUserAgent = userAgent;
    applyUserAgent();
}

NavigationPolicy WebView::decidePolicy(const NavigationAction& action)
{
    auto policy = NavigationPolicy::Allow;
    withNavigationDelegate([&](WebViewNavigationDelegate& delegate) {
        policy = delegate.decidePolicyForNavigationAction(*this, action);
    });
    if (m_timeoutTimer && m_timeoutAwaitsPolicy && !action.targetsNewWindow) {
        m_timeoutAwaitsPolicy = false;
        if (policy == NavigationPolicy::Cancel)
            cancelTimeout();  // a refused request never starts, so it cannot time out
    }
    return policy;
}

void WebView::loadDidStart()
{
    m_swallowNextCancellation = false;
    m_dropNextFinish = false;
    if (m_timeoutTimer)
        m_timedLoadStarted = true;
    withNavigationDelegate([this](WebViewNavigationDelegate& delegate) { delegate.didStartNavigation(*this); });
}

void WebView::loadDidCommit() { timedLoadEnded(); }

void WebView::loadDidFinish()
{
    if (m_dropNextFinish) {
        m_dropNextFinish = false;
        return;
    }
    timedLoadEnded();
    withNavigationDelegate([this](WebViewNavigationDelegate& delegate) { delegate.didFinishNavigation(*this); });
}

void WebView::loadDidFail(const WebError& error)
{
    m_dropNextFinish = true;
    if (m_swallowNextCancellation && error.isCancellation()) {
        m_swallowNextCancellation = false;
        return;
    }
    timedLoadEnded();
    notifyFailure(error);
}

void WebView::webProcessDidTerminate()
{
    timedLoadEnded();
    withNavigationDelegate([this](WebViewNavigationDelegate& delegate) { delegate.webContentProcessDidTerminate(*this); });
}

bool WebView::receiveScriptMessage(const ScriptMessage& message)
{
    auto controller = m_userContentController;
    auto self = shared_from_this();
    return controller->deliver(message);
}

bool WebView::runAlertPanel(const std::string& message, std::shared_ptr<ScriptPanelReply> reply)
{
    auto delegate = uiDelegate();
    if (!delegate)
        return false;
    auto self = shared_from_this();
    delegate->runJavaScriptAlertPanel(*this, message, [reply] { reply->send(true, std::nullopt); });
    return true;
}

bool WebView::runConfirmPanel(const std::string& message, std::shared_ptr<ScriptPanelReply> reply)
{
    auto delegate = uiDelegate();
    if (!delegate)
        return false;
    auto self = shared_from_this();
    delegate->runJavaScriptConfirmPanel(*this, message, [reply](bool confirmed) { reply->send(confirmed, std::nullopt); });
    return true;
}

bool WebView::runPromptPanel(const std::string& message, const std::string& defaultText,
                             std::shared_ptr<ScriptPanelReply> reply)
{
    auto delegate = uiDelegate();
    if (!delegate)
        return false;
    auto self = shared_from_this();
    delegate->runJavaScriptTextInputPanel(*this, message, defaultText, [reply](std::optional<std::string> text) {
        bool confirmed = text.has_value();
        reply->send(confirmed, std::move(text));
    });
    return true;
}

void WebView::cancelTimeout()
{
    if (m_timeoutTimer)
        mainQueue().cancel(m_timeoutTimer);
    m_timeoutTimer = 0;
    m_timeoutAwaitsPolicy = false;
    m_timedLoadStarted = false;
}

void WebView::timedLoadEnded()
{
    if (m_timeoutTimer && m_timedLoadStarted)
        cancelTimeout();
}

void WebView::loadDidTimeOut()
{
    m_timeoutTimer = 0;
    m_timeoutAwaitsPolicy = false;
    m_timedLoadStarted = false;
    log("WebView: the load of " + m_timeoutUrl + " timed out");
    m_swallowNextCancellation = true;
    stopLoadingNow();
    notifyFailure(WebError::timedOut(m_timeoutUrl));
}

void WebView::notifyFailure(const WebError& error)
{
    withNavigationDelegate([&](WebViewNavigationDelegate& delegate) { delegate.didFailNavigation(*this, error); });
}

}  // namespace plat
