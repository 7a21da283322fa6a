#pragma once
// Shows a page's alert, confirm and prompt panels. The page waits until the completion
// is called; a delegate may call it much later (a dialog the user answers), but must
// call it on the main thread. Only the first call counts; a completion dropped without
// a call answers as a cancel (confirm: false, prompt: none). A web view holds its UI
// delegate weakly; without one, the backend shows its own panels.
#include <functional>
#include <optional>
#include <string>

namespace plat {

class WebView;

class WebViewUIDelegate {
public:
    virtual ~WebViewUIDelegate() = default;

    virtual void runJavaScriptAlertPanel(WebView&, const std::string& message, std::function<void()> completion) = 0;
    virtual void runJavaScriptConfirmPanel(WebView&, const std::string& message,
                                           std::function<void(bool confirmed)> completion) = 0;
    virtual void runJavaScriptTextInputPanel(WebView&, const std::string& prompt, const std::string& defaultText,
                                             std::function<void(std::optional<std::string> text)> completion) = 0;
};

}  // namespace plat
