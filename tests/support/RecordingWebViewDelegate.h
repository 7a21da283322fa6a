/*
 * Records each navigation and UI callback of a web view as a short text line in events, in arrival
 * order, and keeps every failure in full. Policy questions go to the settable policy rule.
 * JavaScript panels are not answered here: their completion waits in a field, so the test decides
 * when and how each panel is answered.
 */
#pragma once
// A navigation and UI delegate for web view tests: records every callback as a short
// line ("policy 5 http://a/", "start", "redirect", "finish", "fail Cancelled", "terminated"),
// answers policy questions from a settable rule, and keeps panel completions so that a
// test can answer them later.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/web/WebView.h"

namespace hln::test {

class RecordingWebViewDelegate : public plat::WebViewNavigationDelegate, public plat::WebViewUIDelegate {
public:
    std::vector<std::string> events;
    std::vector<plat::WebError> failures;
    // When empty, every navigation is allowed.
    std::function<plat::NavigationPolicy(const plat::NavigationAction&)> policy;
    // Called after a failure is recorded.
    std::function<void(const plat::WebError&)> onFailure;
    // Each field holds the completion of the latest panel of its kind until the test calls it; a
    // newer panel of the same kind replaces it.
    std::function<void()> alertCompletion;
    std::function<void(bool)> confirmCompletion;
    std::function<void(std::optional<std::string>)> promptCompletion;

    plat::NavigationPolicy decidePolicyForNavigationAction(plat::WebView&, const plat::NavigationAction& action) override
    {
        events.push_back("policy " + std::to_string(static_cast<int>(action.navigationType)) + " " + action.url);
        return policy ? policy(action) : plat::NavigationPolicy::Allow;
    }
    void didStartNavigation(plat::WebView&) override { events.push_back("start"); }
    void didReceiveServerRedirect(plat::WebView&) override { events.push_back("redirect"); }
    void didFinishNavigation(plat::WebView&) override { events.push_back("finish"); }
    void didFailNavigation(plat::WebView&, const plat::WebError& error) override
    {
        // Indexed by the integer value of error.kind, so the names must stay in the enum's order.
        static const char* const kinds[] = {"Other", "Cancelled", "PolicyInterrupted", "TimedOut", "ViewClosed", "ScriptThrew"};
        events.push_back(std::string("fail ") + kinds[static_cast<int>(error.kind)]);
        failures.push_back(error);
        // Runs after both records, so the callback already sees this error in failures and events.
        if (onFailure)
            onFailure(error);
    }
    void webContentProcessDidTerminate(plat::WebView&) override { events.push_back("terminated"); }

    void runJavaScriptAlertPanel(plat::WebView&, const std::string& message, std::function<void()> completion) override
    {
        events.push_back("alert " + message);
        alertCompletion = std::move(completion);
    }
    void runJavaScriptConfirmPanel(plat::WebView&, const std::string& message, std::function<void(bool)> completion) override
    {
        events.push_back("confirm " + message);
        confirmCompletion = std::move(completion);
    }
    void runJavaScriptTextInputPanel(plat::WebView&, const std::string& prompt, const std::string& defaultText,
                                     std::function<void(std::optional<std::string>)> completion) override
    {
        events.push_back("prompt " + prompt + " [" + defaultText + "]");
        promptCompletion = std::move(completion);
    }
};

}  // namespace hln::test
