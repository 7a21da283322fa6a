#pragma once
// HLNWKWebViewUIDelegate: shows the page's alert, confirm and prompt panels as alerts
// titled with the application's display name: alert "OK"; confirm "OK" (true) and
// "Cancel" (false); prompt "OK" (the field's text) and "Cancel" (none), with one text
// field preset to the default text. Button titles are the keys themselves (there is no
// strings table, and a missing key reads as the key).
//
// Panels are shown by the process-wide presenter (the UI layer, or a test). A presenter
// that cannot show a panel now answers false; the page then gets the cancel answer at
// once (alert: done, confirm: false, prompt: none) and a log line. The engine installs
// this delegate on its web view only when a presenter exists; otherwise the web view
// shows its own panels.
//
// Owned by the engine (std::shared_ptr); the web view holds it weakly. Main thread only.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/web/WebViewUIDelegate.h"

class HLNWKWebViewUIDelegate final : public plat::WebViewUIDelegate {
public:
    struct Panel {
        std::string title;
        std::string message;
        std::vector<std::string> buttons;
        // A prompt's text field and its preset text.
        std::optional<std::string> textField;
    };
    // The button index tapped and the text field's text (prompts).
    using Answer = std::function<void(std::size_t button, std::optional<std::string> text)>;
    // Shows the panel and answers later, or answers false (busy) and never calls `answer`.
    using Presenter = std::function<bool(const Panel& panel, Answer answer)>;

    static void setPresenter(Presenter presenter);
    static const Presenter& presenter();

    explicit HLNWKWebViewUIDelegate(std::string title)
        : m_title(std::move(title))
    {
    }
    const std::string& title() const { return m_title; }

    void runJavaScriptAlertPanel(plat::WebView&, const std::string& message, std::function<void()> completion) override;
    void runJavaScriptConfirmPanel(plat::WebView&, const std::string& message,
                                   std::function<void(bool confirmed)> completion) override;
    void runJavaScriptTextInputPanel(plat::WebView&, const std::string& prompt, const std::string& defaultText,
                                     std::function<void(std::optional<std::string> text)> completion) override;

private:
    // Presents the panel; false (with a log line) when it cannot be shown.
    bool present(Panel panel, Answer answer) const;

    std::string m_title;
};
