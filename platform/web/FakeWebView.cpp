/*
 * Plays a web view's page side on the main queue for tests. Loads are recorded in m_loads and,
 * once a page responder is set, play out in posted steps: beginLoad() bumps m_generation and posts
 * playLoad(), which cancels the started load, asks the policy and reports the start, then posts
 * finishLoad(), which asks the responder and reports commit and finish or a failure. Each step
 * compares its captured generation with m_generation, so a newer load or a stop voids the older
 * steps.
 */
#include "platform/web/FakeWebView.h"

#include <utility>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Url.h"
#include "platform/web/FakeDefaultUserAgent.h"
#include "platform/web/ScriptPanelReply.h"

namespace plat {

std::shared_ptr<FakeWebView> FakeWebView::create(const WebViewConfiguration& configuration, EvaluationMode mode)
{
    // Posted tasks reach the view through weak_from_this(), which only finds it while a shared_ptr
    // owns it.
    return std::make_shared<FakeWebView>(configuration, mode);
}

FakeWebView::FakeWebView(const WebViewConfiguration& configuration, EvaluationMode mode)
    : WebView(configuration)
    , m_configuration(configuration)
    , m_evaluationMode(mode)
{
}

// --- script ---------------------------------------------------------------------------

JavaScriptResult FakeWebView::evaluate(const std::string& script)
{
    assertMainThread("WebView::evaluateJavaScript");
    // Every script is recorded in call order, even with no responder, when the result is null with
    // no error.
    m_evaluatedScripts.push_back(script);
    return m_scriptResponder ? m_scriptResponder(script) : JavaScriptResult{};
}

void FakeWebView::evaluateJavaScript(const std::string& script, JavaScriptCompletion completion)
{
    // The result is taken now in both modes; only its delivery waits, so a responder replaced
    // later does not change it.
    JavaScriptResult result = evaluate(script);
    if (!completion)
        return;
    if (m_evaluationMode == EvaluationMode::Synchronous) {
        completion(result);
        return;
    }
    // The weak reference keeps a pending completion from holding the view alive; if the view is
    // gone by then, the completion gets viewClosed.
    std::weak_ptr<WebView> weakSelf = weak_from_this();
    mainQueue().post([weakSelf, completion = std::move(completion), result = std::move(result)] {
        if (weakSelf.expired())
            completion(JavaScriptResult{nullptr, WebError::viewClosed()});
        else
            completion(result);
    });
}

void FakeWebView::callAsyncJavaScript(const std::string& body, const Value& arguments, const std::string& world,
                                      JavaScriptCompletion completion)
{
    assertMainThread("WebView::callAsyncJavaScript");
    m_asyncCalls.push_back({body, arguments, world});
    // No responder settles with a null result; a responder answering nullopt leaves the call
    // unsettled. Delivery is always posted, whatever the evaluation mode.
    std::optional<JavaScriptResult> result =
        m_asyncResponder ? m_asyncResponder(m_asyncCalls.back()) : std::optional<JavaScriptResult>(JavaScriptResult{});
    if (!result || !completion)
        return;
    std::weak_ptr<WebView> weakSelf = weak_from_this();
    mainQueue().post([weakSelf, completion = std::move(completion), result = std::move(*result)] {
        if (weakSelf.expired())
            completion(JavaScriptResult{nullptr, WebError::viewClosed()});
        else
            completion(result);
    });
}

std::optional<std::string> FakeWebView::evaluateJavaScriptSynchronously(const std::string& script)
{
    // In asynchronous mode the script is neither run nor recorded.
    if (m_evaluationMode != EvaluationMode::Synchronous)
        return std::nullopt;
    JavaScriptResult result = evaluate(script);
    // Any non-string value, null included, comes back as empty text, and an error is dropped.
    return result.value.is_string() ? result.value.get<std::string>() : std::string();
}

std::string FakeWebView::userAgent() const
{
    return customUserAgent().empty() ? std::string(FakeDefaultUserAgent::kDefaultText) : customUserAgent();
}

// --- loads ----------------------------------------------------------------------------

void FakeWebView::startLoadingRequest(const std::string& url)
{
    m_loads.push_back({LoadKind::Request, url, {}});
    // Recorded even without a page responder; beginLoad() still voids older play-outs.
    beginLoad(url, NavigationType::Other, true);
}

void FakeWebView::startLoadingHTML(const std::string& html, const std::string& baseUrl)
{
    m_loads.push_back({LoadKind::HTMLString, baseUrl, html});
    // The record keeps the empty base URL, while the play-out uses about:blank.
    beginLoad(baseUrl.empty() ? "about:blank" : baseUrl, NavigationType::Other, true);
}

void FakeWebView::startReload()
{
    m_loads.push_back({LoadKind::Reload, m_url, {}});
    // With no URL shown yet, the reload is recorded but nothing plays.
    if (!m_url.empty())
        beginLoad(m_url, NavigationType::Reload, true);
}

void FakeWebView::goBack()
{
    if (canGoBack())
        goToHistoryEntry(m_historyIndex - 1);
}

void FakeWebView::goForward()
{
    if (canGoForward())
        goToHistoryEntry(m_historyIndex + 1);
}

void FakeWebView::goToHistoryEntry(std::size_t index)
{
    // Remembered so the commit moves the history index instead of adding an entry.
    m_historyMove = index;
    m_loads.push_back({LoadKind::BackForward, m_history[index], {}});
    beginLoad(m_history[index], NavigationType::BackForward, true);
}

void FakeWebView::stopLoadingNow()
{
    // Like WebKit's stop: it ends a started load, not one still waiting for its policy,
    // nor one begun after the stop (that one replaces the started load itself).
    ++m_stopCount;
    std::weak_ptr<WebView> weakSelf = weak_from_this();
    // If a newer load begins before this task runs, the generation differs and the stop does
    // nothing.
    mainQueue().post([weakSelf, generation = m_generation] {
        auto self = std::static_pointer_cast<FakeWebView>(weakSelf.lock());
        if (!self || !self->m_loadInFlight || self->m_generation != generation)
            return;
        // Bumping first voids the stopped load's pending finishLoad(), so no commit or finish
        // follows its cancellation.
        ++self->m_generation;  // the stopped load's play-out ends here
        self->cancelLoadInFlight();
    });
}

void FakeWebView::beginLoad(const std::string& url, NavigationType type, bool askPolicy)
{
    // Bumped even without a responder, so pending steps of earlier loads stop at their next check.
    std::uint64_t generation = ++m_generation;
    if (!m_pageResponder)
        return;
    std::weak_ptr<WebView> weakSelf = weak_from_this();
    mainQueue().post([weakSelf, generation, url, type, askPolicy] {
        if (auto self = std::static_pointer_cast<FakeWebView>(weakSelf.lock()))
            self->playLoad(generation, url, type, askPolicy);
    });
}

void FakeWebView::playLoad(std::uint64_t generation, const std::string& url, NavigationType type, bool askPolicy)
{
    if (generation != m_generation)
        return;
    // The previous started load fails as cancelled, then finishes, before the new one is offered
    // to the policy.
    cancelLoadInFlight();
    // askPolicy is false for simulateNavigation(), which asked already; a refusal reports nothing
    // for the new load.
    if (askPolicy && decidePolicy({url, type, false}) == NavigationPolicy::Cancel)
        return;
    if (generation != m_generation)
        return;  // the policy delegate started another load
    simulateLoadStarted(url);
    // The start callbacks may begin another load too, ending this play-out.
    if (generation != m_generation)
        return;
    std::weak_ptr<WebView> weakSelf = weak_from_this();
    // Commit and finish come on a later pass, so a test can see the started state in between.
    mainQueue().post([weakSelf, generation, url] {
        if (auto self = std::static_pointer_cast<FakeWebView>(weakSelf.lock()))
            self->finishLoad(generation, url);
    });
}

void FakeWebView::finishLoad(std::uint64_t generation, const std::string& url)
{
    // A responder removed since the start leaves the load hanging.
    if (generation != m_generation || !m_pageResponder)
        return;
    std::optional<PageResponse> response = m_pageResponder(url);
    if (!response)
        return;  // the page never answers
    if (response->failure) {
        WebError failure = *response->failure;
        // A failure without its own failing URL takes the load's URL.
        if (failure.failingUrl.empty())
            failure.failingUrl = url;
        simulateLoadFailed(failure);
        return;
    }
    simulateLoadCommitted();
    // Set after the commit, which clears the title, and before the finish.
    m_title = response->title;
    simulateLoadFinished();
}

void FakeWebView::cancelLoadInFlight()
{
    if (m_loadInFlight)
        simulateLoadFailed(WebError::cancelled(*m_loadInFlight));
}

// --- the page's side ------------------------------------------------------------------

NavigationPolicy FakeWebView::simulateNavigation(const NavigationAction& action)
{
    NavigationPolicy policy = decidePolicy(action);
    // A new-window navigation only returns its policy; no load starts in this view.
    if (policy == NavigationPolicy::Allow && !action.targetsNewWindow)
        beginLoad(action.url, action.navigationType, false);
    return policy;
}

void FakeWebView::simulateLoadStarted(const std::string& url)
{
    m_url = url;
    m_loadInFlight = url;
    loadDidStart();
}

void FakeWebView::simulatePageLoadStarted(const std::string& url)
{
    m_loadInFlight = url;
    m_namedAtCommit = url;
    loadDidStart();
}

void FakeWebView::simulateServerRedirect(const std::string& url)
{
    // A redirect drops the name held for the commit, so the redirected URL shows from here on.
    m_namedAtCommit.reset();
    m_url = url;
    m_loadInFlight = url;
    loadDidRedirect();
}

void FakeWebView::simulateLoadCommitted()
{
    if (m_namedAtCommit)
        m_url = *std::exchange(m_namedAtCommit, std::nullopt);
    m_title.reset();
    // A back/forward commit only moves the index when its target entry still names the committed
    // URL. Example: history a, b, c at index 2; goBack() sets the move to 1, committing b moves
    // the index to 1; a new load d then cuts the list to a, b and appends d at index 2.
    if (m_historyMove && *m_historyMove < m_history.size() && m_history[*m_historyMove] == m_url) {
        m_historyIndex = *m_historyMove;
    } else {
        // Guarded because resizing an empty history to one would add an empty entry.
        if (!m_history.empty())
            m_history.resize(m_historyIndex + 1);
        m_history.push_back(m_url);
        m_historyIndex = m_history.size() - 1;
    }
    m_historyMove.reset();
    loadDidCommit();
}

void FakeWebView::simulateLoadFinished()
{
    m_loadInFlight.reset();
    loadDidFinish();
}

void FakeWebView::simulateLoadFailed(const WebError& error)
{
    m_loadInFlight.reset();
    m_namedAtCommit.reset();
    // url() falls back to what WebView reports as the committed URL.
    m_url = committedUrl();
    loadDidFail(error);
    loadDidFinish();
}

void FakeWebView::simulateWebProcessTerminated() { webProcessDidTerminate(); }

bool FakeWebView::simulateScriptMessage(const std::string& name, const Value& body, std::optional<FrameInfo> frame)
{
    if (!frame) {
        frame = FrameInfo{true, "null"};
        if (auto url = Url::parse(m_url); url && url->isFileUrl())
            frame->securityOrigin = "file://";
        else if (url && !url->host().empty())
            frame->securityOrigin = url->scheme() + "://" + url->host()
                + (url->port() ? ":" + std::to_string(*url->port()) : std::string());
    }
    return receiveScriptMessage({name, body, std::move(*frame)});
}

std::shared_ptr<const FakeWebView::Panel> FakeWebView::simulateAlert(const std::string& message)
{
    return simulatePanel(Panel::Kind::Alert, message, {});
}

std::shared_ptr<const FakeWebView::Panel> FakeWebView::simulateConfirm(const std::string& message)
{
    return simulatePanel(Panel::Kind::Confirm, message, {});
}

std::shared_ptr<const FakeWebView::Panel> FakeWebView::simulatePrompt(const std::string& message,
                                                                      const std::string& defaultText)
{
    return simulatePanel(Panel::Kind::Prompt, message, defaultText);
}

std::shared_ptr<const FakeWebView::Panel> FakeWebView::simulatePanel(Panel::Kind kind, const std::string& message,
                                                                     const std::string& defaultText)
{
    auto panel = std::make_shared<Panel>(Panel{kind, message, defaultText, false, false, false, std::nullopt});
    // With no UI delegate the panel comes back unanswered and not shown by a delegate.
    if (!uiDelegate())
        return panel;  // the backend's own panel; nothing to record
    panel->shownByDelegate = true;
    // The reply shares the panel the test holds, so a later answer still lands in it.
    auto reply = std::make_shared<ScriptPanelReply>([panel](bool confirmed, std::optional<std::string> text) {
        panel->answered = true;
        panel->confirmed = confirmed;
        panel->text = std::move(text);
    });
    switch (kind) {
    case Panel::Kind::Alert:
        runAlertPanel(message, std::move(reply));
        break;
    case Panel::Kind::Confirm:
        runConfirmPanel(message, std::move(reply));
        break;
    case Panel::Kind::Prompt:
        runPromptPanel(message, defaultText, std::move(reply));
        break;
    }
    return panel;
}

}  // namespace plat
