#pragma once
// A view that shows web content: the interface both engines drive, with a WebKitGTK
// backend (WebViewGtk) and a scripted one for tests (FakeWebView). Made by the shared
// WebViewFactory; always held in a std::shared_ptr, owned by its engine.
//
// The base class holds what the backends share:
// - the delegates, both held weakly, and the user content controller;
// - preferences and the custom user agent, applied through the backend's hooks;
// - the load events a backend reports, condensed to what the delegate is promised: a
//   failure is never followed by a finish (WebKit reports "finished" after every
//   failure), and a load with a time-out that runs out is stopped and reported once,
//   as a time-out failure: nothing more of that load reaches the delegate (not the
//   cancellation that the stop causes, nor a late start);
// - the panel answers: exactly once, and a cancel when the delegate drops them.
//
// The desktop's keyboard: a backend reports whether an editable element of the page has
// the focus (editingDidChange); the base turns the changes into Keyboard::shared()'s
// show (a height-0 keyboard, Keyboard::desktopFrame()) and hide, and hides it when a new
// page replaces one that was being edited.
//
// The input-accessory switch (setInputAccessoryViewHidden) is process-wide: it stands for
// the bar of form buttons above a phone's keyboard, for every web view. A desktop has no
// such bar; the switch is kept for the plugins that set it.
//
// Script evaluation is asynchronous on the real backend: the completion comes on a
// later turn of the main loop, never inside the call. Only a backend that says
// supportsSynchronousEvaluation() answers evaluateJavaScriptSynchronously().
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Value.h"
#include "platform/web/JavaScriptResult.h"
#include "platform/web/NavigationAction.h"
#include "platform/web/ScriptArgument.h"
#include "platform/web/UserContentController.h"
#include "platform/web/WebError.h"
#include "platform/web/WebViewConfiguration.h"
#include "platform/web/WebViewNavigationDelegate.h"
#include "platform/web/WebViewPreferences.h"
#include "platform/web/WebViewUIDelegate.h"

namespace plat {

class Keyboard;

class ScriptPanelReply;

using JavaScriptCompletion = std::function<void(const JavaScriptResult&)>;

class WebView : public std::enable_shared_from_this<WebView> {
public:
    virtual ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    const std::shared_ptr<UserContentController>& userContentController() const { return m_userContentController; }
    bool allowsFileAccessFromFileURLs() const { return m_allowFileAccessFromFileURLs; }

    void setNavigationDelegate(std::weak_ptr<WebViewNavigationDelegate> delegate) { m_navigationDelegate = std::move(delegate); }
    std::shared_ptr<WebViewNavigationDelegate> navigationDelegate() const { return m_navigationDelegate.lock(); }
    void setUIDelegate(std::weak_ptr<WebViewUIDelegate> delegate) { m_uiDelegate = std::move(delegate); }
    std::shared_ptr<WebViewUIDelegate> uiDelegate() const { return m_uiDelegate.lock(); }

    // The toolkit widget that shows the page, as the opaque handle plat::NativeView takes
    // (a referenced GtkWidget on the GTK backend); null where there is none (the fake).
    virtual std::shared_ptr<void> nativeWidget() const { return nullptr; }

    // --- loading ---
    // A time-out (seconds, > 0) bounds the wait for the page's first content.
    void loadRequest(const std::string& url, std::optional<Duration> timeout = std::nullopt);
    void loadHTMLString(const std::string& html, const std::string& baseUrl);
    void reload();
    void stopLoading();
    // The current (or provisional) page URL; empty when none.
    virtual std::string url() const = 0;
    // None when the page has no title element.
    virtual std::optional<std::string> title() const = 0;
    // Which page is shown: a number, 1 at first, that grows by one each time a load
    // commits (a new page replaces the shown one). Same-document moves and loads that
    // fail before their commit leave it.
    std::uint64_t pageLoad() const { return m_pageLoad; }
    // The URL of the top-level document shown, as it was when its load committed (empty
    // before the first commit). Unlike url(), it never names a load still on its way,
    // and same-document moves, which keep the origin, leave it.
    const std::string& committedUrl() const { return m_committedUrl; }

    // --- script ---
    virtual void evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) = 0;
    // Calls a function of the top-level page with `body` as its body and each argument
    // bound to its name as a string or an ArrayBuffer (passed as data: the page never
    // parses an argument as script), and completes with the value the body returns, as
    // evaluateJavaScript does. Calls and evaluations run in the order they were asked
    // for. False, and nothing done, where the backend has no such call, or none with
    // bytes arguments and a completion (the caller evaluates a text; `arguments` are
    // left as they were).
    virtual bool callJavaScriptFunction(const std::string& body, std::vector<ScriptArgument>&& arguments,
                                        JavaScriptCompletion completion)
    {
        (void)body, (void)arguments, (void)completion;
        return false;
    }
    virtual bool supportsSynchronousEvaluation() const = 0;
    // The script's string result; non-string results read as "". None when this
    // backend cannot evaluate synchronously.
    virtual std::optional<std::string> evaluateJavaScriptSynchronously(const std::string& script) = 0;
    // Runs `body` as the body of an async function in the isolated script world `world`
    // (its own globals, the page's document), with the members of `arguments` (an object
    // of strings, numbers and objects of those) as its named parameters. The completion
    // gets the value the function's promise settles with, or an error when it rejects or
    // throws; a promise that never settles never completes (until the view goes: "view
    // closed"). Always asynchronous.
    virtual void callAsyncJavaScript(const std::string& body, const Value& arguments, const std::string& world,
                                     JavaScriptCompletion completion) = 0;

    // --- history ---
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    // A load of the previous or next history entry; nothing when there is none.
    virtual void goBack() = 0;
    virtual void goForward() = 0;

    // --- settings ---
    const WebViewPreferences& preferences() const { return m_preferences; }
    void setPreferences(const WebViewPreferences& preferences);
    // Empty: the engine's own user agent.
    const std::string& customUserAgent() const { return m_customUserAgent; }
    void setCustomUserAgent(const std::string& userAgent);
    // The user agent pages see.
    virtual std::string userAgent() const = 0;

    // --- editing ---
    // Whether an editable element of the page has the focus, as the backend last reported.
    bool isEditing() const { return m_editing; }
    // The process-wide input-accessory switch; shown (false) until set.
    static bool inputAccessoryViewHidden() { return s_inputAccessoryViewHidden; }
    static void setInputAccessoryViewHidden(bool hidden) { s_inputAccessoryViewHidden = hidden; }

protected:
    explicit WebView(const WebViewConfiguration& configuration);

    // --- backend hooks ---
    virtual void startLoadingRequest(const std::string& url) = 0;
    virtual void startLoadingHTML(const std::string& html, const std::string& baseUrl) = 0;
    virtual void startReload() = 0;
    virtual void stopLoadingNow() = 0;
    virtual void applyPreferences() = 0;
    virtual void applyUserAgent() = 0;

    // --- events a backend reports ---
    NavigationPolicy decidePolicy(const NavigationAction& action);
    void loadDidStart();
    // The top-level load that started was redirected by the server (url() names the new place).
    void loadDidRedirect();
    // The first content of the page arrived (ends a load's time-out).
    void loadDidCommit();
    void loadDidFinish();
    void loadDidFail(const WebError& error);
    void webProcessDidTerminate();
    // An editable element took the focus (true) or the focus left every editable element.
    void editingDidChange(bool editing);
    // False when no handler has the message's name.
    bool receiveScriptMessage(const ScriptMessage& message);
    // False when there is no UI delegate: the backend shows its own panel. Otherwise
    // `reply` is sent exactly once (see ScriptPanelReply).
    bool runAlertPanel(const std::string& message, std::shared_ptr<ScriptPanelReply> reply);
    bool runConfirmPanel(const std::string& message, std::shared_ptr<ScriptPanelReply> reply);
    bool runPromptPanel(const std::string& message, const std::string& defaultText,
                        std::shared_ptr<ScriptPanelReply> reply);

private:
    void cancelTimeout();
    // Ends the time-out when the event belongs to the timed load.
    void timedLoadEnded();
    void loadDidTimeOut();
    void notifyFailure(const WebError& error);
    // Calls `call` with the navigation delegate, if any, keeping this view alive meanwhile.
    template <typename Call>
    void withNavigationDelegate(Call&& call)
    {
        if (auto delegate = navigationDelegate()) {
            auto self = shared_from_this();
            call(*delegate);
        }
    }

    std::shared_ptr<UserContentController> m_userContentController;
    bool m_allowFileAccessFromFileURLs = false;
    std::uint64_t m_pageLoad = 1;
    std::string m_committedUrl;
    std::weak_ptr<WebViewNavigationDelegate> m_navigationDelegate;
    std::weak_ptr<WebViewUIDelegate> m_uiDelegate;
    WebViewPreferences m_preferences;
    std::string m_customUserAgent;
    bool m_editing = false;
    std::weak_ptr<Keyboard> m_keyboard;  // the keyboard told of the editing
    static inline bool s_inputAccessoryViewHidden = false;

    // The time-out of the last loadRequest. It belongs to the load that starts after it:
    // events of an older load (WebKit reports the replaced load's cancellation first)
    // leave it running, and a refusal of the request by the policy ends it.
    TimerId m_timeoutTimer = 0;
    std::string m_timeoutUrl;
    bool m_timeoutAwaitsPolicy = false;
    bool m_timedLoadStarted = false;
    // The URL of a request that timed out. WebKit's stop does not end every stage of a
    // load (a request still waiting for its policy question goes on), so until the load
    // is over its late events are kept from the delegate, which was told of the
    // time-out: its policy question is refused, a late start or commit is stopped
    // again, and its cancellation and finish are dropped. Over once any of these ends
    // it, once another load starts, or when the same URL is requested again.
    std::optional<std::string> m_abandonedUrl;
    bool isAbandoned(const std::string& url) const;
    // WebKit reports "finished" right after every failure.
    bool m_dropNextFinish = false;
};

}  // namespace plat
