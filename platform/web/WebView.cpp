/*
 * Implements the backend-independent part of a web view. Backends report load events here, and the
 * view turns them into what the navigation delegate is promised. A failure's trailing finish is
 * dropped. A load whose time-out runs out is stopped and reported once as a time-out, and
 * m_abandonedUrl keeps that load's late events from the delegate. The same code forwards editing
 * focus to Keyboard::shared(), hands script messages to the user content controller and passes
 * script panels to the UI delegate, whose reply object answers the page.
 */
#include "platform/web/WebView.h"

#include <glib.h>

#include "platform/foundation/GUniquePtr.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Service.h"
#include "platform/ui/Keyboard.h"
#include "platform/web/ScriptPanelReply.h"

namespace plat {

namespace {
// On a service reset, the process-wide input-accessory switch goes back to shown.
[[maybe_unused]] const bool g_resetEnrolled = enrolServiceReset(service_order::kWeb + 40, "WebView input accessory",
                                                                [] { WebView::setInputAccessoryViewHidden(false); });

// WebKit reports request URLs in their normal form ("http://a" as "http://a/").
bool sameRequestUrl(const std::string& a, const std::string& b)
{
    auto normalised = [](const std::string& url) {
        GUniquePtr<GUri> uri(g_uri_parse(url.c_str(), G_URI_FLAGS_SCHEME_NORMALIZE, nullptr));
        if (!uri)
            return url;
        return takeGString(g_uri_to_string(uri.get()));
    };
    return a == b || normalised(a) == normalised(b);
}
}  // namespace

// A configuration without a controller gets a new one of its own.
WebView::WebView(const WebViewConfiguration& configuration)
    : m_userContentController(configuration.userContentController ? configuration.userContentController
                                                                  : UserContentController::create())
    , m_allowFileAccessFromFileURLs(configuration.allowFileAccessFromFileURLs)
    , m_preferences(configuration.preferences)
{
}

WebView::~WebView()
{
    cancelTimeout();
    // The keyboard told of the editing, if it is still there (not at the process's end).
    if (auto keyboard = m_keyboard.lock(); keyboard && m_editing)
        keyboard->editingFocusChanged(this, false);
}

void WebView::loadRequest(const std::string& url, std::optional<Duration> timeout)
{
    assertMainThread("WebView::loadRequest");
    cancelTimeout();
    // Asking for a timed-out URL again clears the mark, so the events of this new load reach the
    // delegate.
    if (isAbandoned(url))
        m_abandonedUrl.reset();  // asked for again: a new request
    // A missing, zero or negative time-out sets no timer. The timer holds the view weakly, so a
    // view destroyed before it fires gets no call.
    if (timeout && timeout->count() > 0) {
        std::weak_ptr<WebView> weakSelf = weak_from_this();
        m_timeoutTimer = mainQueue().postAfter(*timeout, [weakSelf] {
            if (auto self = weakSelf.lock())
                self->loadDidTimeOut();
        });
        m_timeoutUrl = url;
        m_timeoutAwaitsPolicy = true;
        // Not started yet: the replaced load's cancellation, reported first, must leave the new
        // timer running.
        m_timedLoadStarted = false;
    }
    startLoadingRequest(url);
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseUrl)
{
    assertMainThread("WebView::loadHTMLString");
    cancelTimeout();
    startLoadingHTML(html, baseUrl);
}

void WebView::reload()
{
    assertMainThread("WebView::reload");
    cancelTimeout();
    startReload();
}

void WebView::stopLoading()
{
    assertMainThread("WebView::stopLoading");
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
    // A late policy question of the timed-out request is refused and ends the mark; new-window
    // actions are not affected.
    if (!action.targetsNewWindow && isAbandoned(action.url)) {
        m_abandonedUrl.reset();  // refused, it never starts
        return NavigationPolicy::Cancel;
    }
    auto policy = NavigationPolicy::Allow;
    withNavigationDelegate([&](WebViewNavigationDelegate& delegate) {
        policy = delegate.decidePolicyForNavigationAction(*this, action);
    });
    // Only the first top-level policy question after loadRequest() is tied to the timer; later
    // questions leave it alone.
    if (m_timeoutTimer && m_timeoutAwaitsPolicy && !action.targetsNewWindow) {
        m_timeoutAwaitsPolicy = false;
        if (policy == NavigationPolicy::Cancel)
            cancelTimeout();  // a refused request never starts, so it cannot time out
    }
    return policy;
}

void WebView::loadDidStart()
{
    m_dropNextFinish = false;
    // A late start of the abandoned URL is stopped again and the mark is kept for its
    // cancellation; a start of any other URL ends the mark.
    if (m_abandonedUrl) {
        if (isAbandoned(url())) {
            stopLoadingNow();
            return;
        }
        m_abandonedUrl.reset();
    }
    if (m_timeoutTimer)
        m_timedLoadStarted = true;
    withNavigationDelegate([this](WebViewNavigationDelegate& delegate) { delegate.didStartNavigation(*this); });
}

void WebView::loadDidRedirect()
{
    if (m_abandonedUrl)
        return;
    withNavigationDelegate([this](WebViewNavigationDelegate& delegate) { delegate.didReceiveServerRedirect(*this); });
}

void WebView::editingDidChange(bool editing)
{
    // Only changes reach the keyboard. It is kept weakly so the destructor can hide it only while
    // it still exists.
    if (editing == m_editing)
        return;
    m_editing = editing;
    auto keyboard = Keyboard::shared();
    m_keyboard = keyboard;
    keyboard->editingFocusChanged(this, editing);
}

void WebView::loadDidCommit()
{
    // Counted before the abandoned check, because the shown page is replaced even when it is
    // stopped at once.
    ++m_pageLoad;  // committed: the page shown is another one, even if it is stopped now
    m_committedUrl = url();
    editingDidChange(false);  // the edited page is gone
    if (isAbandoned(url())) {
        stopLoadingNow();
        return;
    }
    timedLoadEnded();
    withNavigationDelegate([this](WebViewNavigationDelegate& delegate) { delegate.didCommitNavigation(*this); });
}

void WebView::loadDidFinish()
{
    // Set by loadDidFail() and cleared by the next start, so only a finish that comes right after
    // a failure is dropped.
    if (m_dropNextFinish) {
        m_dropNextFinish = false;
        return;
    }
    if (isAbandoned(url())) {
        m_abandonedUrl.reset();
        return;
    }
    timedLoadEnded();
    withNavigationDelegate([this](WebViewNavigationDelegate& delegate) { delegate.didFinishNavigation(*this); });
}

void WebView::loadDidFail(const WebError& error)
{
    // Set before the abandoned check, so the finish that follows a swallowed cancellation is
    // dropped as well.
    m_dropNextFinish = true;
    // While a time-out is pending, any cancellation (the stop's own) or a failure of the abandoned
    // URL is swallowed and ends the mark.
    if (m_abandonedUrl && (error.isCancellation() || isAbandoned(error.failingUrl))) {
        m_abandonedUrl.reset();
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
    // The controller and the view are held for the whole delivery, in case a handler drops them.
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
    // The reply is captured by value, so it lives until the delegate answers; an alert always
    // answers as confirmed, with no text.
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
        // A prompt counts as confirmed exactly when the delegate gives back text; no text is a
        // cancel.
        bool confirmed = text.has_value();
        reply->send(confirmed, std::move(text));
    });
    return true;
}

void WebView::cancelTimeout()
{
    // Id 0 means no timer.
    if (m_timeoutTimer)
        mainQueue().cancel(m_timeoutTimer);
    m_timeoutTimer = 0;
    m_timeoutAwaitsPolicy = false;
    m_timedLoadStarted = false;
}

void WebView::timedLoadEnded()
{
    // Only events that follow the timed load's start end the time-out; those of an older load do
    // not.
    if (m_timeoutTimer && m_timedLoadStarted)
        cancelTimeout();
}

void WebView::loadDidTimeOut()
{
    // The timer has already fired, so it is cleared without being cancelled. The URL is marked
    // before the stop, so the cancellation the stop causes is swallowed and the delegate hears
    // only of the time-out.
    m_timeoutTimer = 0;
    m_timeoutAwaitsPolicy = false;
    m_timedLoadStarted = false;
    log("WebView: the load of " + urlForLog(m_timeoutUrl) + " timed out");
    m_abandonedUrl = m_timeoutUrl;
    stopLoadingNow();
    notifyFailure(WebError::timedOut(m_timeoutUrl));
}

bool WebView::isAbandoned(const std::string& url) const
{
    return m_abandonedUrl && sameRequestUrl(*m_abandonedUrl, url);
}

void WebView::notifyFailure(const WebError& error)
{
    withNavigationDelegate([&](WebViewNavigationDelegate& delegate) { delegate.didFailNavigation(*this, error); });
}

}  // namespace plat
