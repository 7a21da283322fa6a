#pragma once
// The headless web view: a scripted stand-in for the WebKitGTK backend in unit tests.
// It records what the engine asks of it (loads, reloads, stops, evaluated scripts,
// settings) and lets a test play the page's side: navigations, load events in WebKit's
// order, failures, script messages, panels and a dying content process.
//
// - Evaluation has two modes. Asynchronous (the default, like WebKitGTK): the
//   completion comes on a later main-queue pass, with a "view closed" error when the
//   view is gone by then; no synchronous evaluation. Synchronous: the completion runs
//   inside the call and evaluateJavaScriptSynchronously() answers. A script responder
//   gives the results (default: null, no error).
// - Loads only record, until a page responder is set. With one, every load plays out
//   on later passes as WebKit does: a started load that is replaced or stopped fails
//   with a cancellation (then "finished"; a stop does not end a load still waiting
//   for its policy question); the new one is offered to the policy
//   (refused: no events at all), then starts, then commits and finishes (or fails,
//   then "finished"). The responder answers per URL; no answer leaves that load
//   hanging after its start.
// - The simulate* calls report single events at once; simulateLoadFailed() also
//   reports the "finished" that WebKit sends after every failure.
// - History: each committed load that is not a move through the history drops the
//   entries after the current one and adds its URL; goBack/goForward load the entry
//   before or after it (recorded as a BackForward load).
// - Async calls (callAsyncJavaScript) are recorded and settle on a later pass: with the
//   async responder's answer (null without one); no answer from it: they never settle.
// Created by FakeWebViewFactory; owned by its engine. Main thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/web/WebView.h"

namespace plat {

class FakeWebView final : public WebView {
public:
    enum class EvaluationMode { Asynchronous, Synchronous };
    enum class LoadKind { Request, HTMLString, Reload, BackForward };

    struct Load {
        LoadKind kind;
        std::string url;  // the request URL, the HTML's base URL, or the reloaded URL
        std::string html;
    };

    // How the page answers a load: it fails after its start, or it finishes with a title.
    struct PageResponse {
        std::optional<std::string> title;
        std::optional<WebError> failure;
    };
    using PageResponder = std::function<std::optional<PageResponse>(const std::string& url)>;
    using ScriptResponder = std::function<JavaScriptResult(const std::string& script)>;
    struct AsyncCall {
        std::string body;
        Value arguments;
        std::string world;
    };
    using AsyncResponder = std::function<std::optional<JavaScriptResult>(const AsyncCall& call)>;

    // A panel the page asked for, and how it was answered.
    struct Panel {
        enum class Kind { Alert, Confirm, Prompt };
        Kind kind;
        std::string message;
        std::string defaultText;
        bool shownByDelegate = false;
        bool answered = false;
        bool confirmed = false;
        std::optional<std::string> text;
    };

    static std::shared_ptr<FakeWebView> create(const WebViewConfiguration& configuration,
                                               EvaluationMode mode = EvaluationMode::Asynchronous);

    // --- WebView ---
    std::string url() const override { return m_url; }
    std::optional<std::string> title() const override { return m_title; }
    void evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) override;
    bool supportsSynchronousEvaluation() const override { return m_evaluationMode == EvaluationMode::Synchronous; }
    std::optional<std::string> evaluateJavaScriptSynchronously(const std::string& script) override;
    void callAsyncJavaScript(const std::string& body, const Value& arguments, const std::string& world,
                             JavaScriptCompletion completion) override;
    bool canGoBack() const override { return m_historyIndex > 0; }
    bool canGoForward() const override { return m_historyIndex + 1 < m_history.size(); }
    void goBack() override;
    void goForward() override;
    // The custom one, else the headless engine's own (FakeDefaultUserAgent::kDefaultText).
    std::string userAgent() const override;

    // --- script ---
    EvaluationMode evaluationMode() const { return m_evaluationMode; }
    void setEvaluationMode(EvaluationMode mode) { m_evaluationMode = mode; }
    void setScriptResponder(ScriptResponder responder) { m_scriptResponder = std::move(responder); }
    const std::vector<std::string>& evaluatedScripts() const { return m_evaluatedScripts; }
    void setAsyncResponder(AsyncResponder responder) { m_asyncResponder = std::move(responder); }
    const std::vector<AsyncCall>& asyncCalls() const { return m_asyncCalls; }
    // --- history ---
    const std::vector<std::string>& history() const { return m_history; }

    // --- loads ---
    const std::vector<Load>& loads() const { return m_loads; }
    // What the view was made with.
    const WebViewConfiguration& configuration() const { return m_configuration; }
    std::size_t stopCount() const { return m_stopCount; }
    void setPageResponder(PageResponder responder) { m_pageResponder = std::move(responder); }
    void setTitle(std::optional<std::string> title) { m_title = std::move(title); }
    // A same-document move (a fragment change): the URL changes, no load events.
    void setCurrentUrl(std::string url) { m_url = std::move(url); }

    // --- the page's side ---
    // Asks the policy; an allowed navigation (not one for a new window) becomes a load
    // of its URL, played out by the page responder if one is set.
    NavigationPolicy simulateNavigation(const NavigationAction& action);
    void simulateLoadStarted(const std::string& url);
    // A load the page started itself (a link, a location it set), as WebKit reports it:
    // url() keeps naming the page shown until the load commits.
    void simulatePageLoadStarted(const std::string& url);
    // The server redirected the started load to `url`.
    void simulateServerRedirect(const std::string& url);
    void simulateLoadCommitted();
    void simulateLoadFinished();
    void simulateLoadFailed(const WebError& error);
    void simulateWebProcessTerminated();
    // An editable element takes the focus (true) or the focus leaves it.
    void simulateEditingFocus(bool editing) { editingDidChange(editing); }
    // False when no handler has that name (the page's postMessage goes nowhere). Without
    // `frame`, the message comes from the main frame, of the current URL's origin.
    bool simulateScriptMessage(const std::string& name, const Value& body,
                               std::optional<FrameInfo> frame = std::nullopt);
    std::shared_ptr<const Panel> simulateAlert(const std::string& message);
    std::shared_ptr<const Panel> simulateConfirm(const std::string& message);
    std::shared_ptr<const Panel> simulatePrompt(const std::string& message, const std::string& defaultText);

    // Use create().
    FakeWebView(const WebViewConfiguration& configuration, EvaluationMode mode);

protected:
    void startLoadingRequest(const std::string& url) override;
    void startLoadingHTML(const std::string& html, const std::string& baseUrl) override;
    void startReload() override;
    void stopLoadingNow() override;
    void applyPreferences() override {}
    void applyUserAgent() override {}

private:
    JavaScriptResult evaluate(const std::string& script);
    // Plays a load out on later passes when a page responder is set.
    void beginLoad(const std::string& url, NavigationType type, bool askPolicy);
    void playLoad(std::uint64_t generation, const std::string& url, NavigationType type, bool askPolicy);
    void finishLoad(std::uint64_t generation, const std::string& url);
    // Reports the cancellation of the started load in flight, if any.
    void cancelLoadInFlight();
    std::shared_ptr<const Panel> simulatePanel(Panel::Kind kind, const std::string& message,
                                               const std::string& defaultText);

    WebViewConfiguration m_configuration;
    EvaluationMode m_evaluationMode;
    ScriptResponder m_scriptResponder;
    PageResponder m_pageResponder;
    std::vector<std::string> m_evaluatedScripts;
    AsyncResponder m_asyncResponder;
    std::vector<AsyncCall> m_asyncCalls;
    std::vector<std::string> m_history;
    std::size_t m_historyIndex = 0;
    std::optional<std::size_t> m_historyMove;  // the entry a back/forward load goes to
    void goToHistoryEntry(std::size_t index);
    std::vector<Load> m_loads;
    std::size_t m_stopCount = 0;
    std::string m_url;
    std::optional<std::string> m_title;
    std::optional<std::string> m_loadInFlight;  // URL of the started, unfinished load
    std::optional<std::string> m_namedAtCommit;  // a page-started load's URL, shown from its commit on
    std::uint64_t m_generation = 0;             // a newer load or a stop ends older play-outs
};

}  // namespace plat
