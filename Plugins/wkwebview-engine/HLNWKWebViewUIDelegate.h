#pragma once
// HLNWKWebViewUIDelegate: shows the page's alert, confirm and prompt panels as alerts
// titled with the application's display name: alert "OK"; confirm "OK" (true) and
// "Cancel" (false); prompt "OK" (the field's text) and "Cancel" (none), with one text
// field preset to the default text. Button titles are the keys themselves (there is no
// strings table, and a missing key reads as the key). An alert dismissed without a
// button (Escape, its window closed) answers as "Cancel" would.
//
// Panels are shown by the application's alert presenter, plat::AlertPresenter::shared()
// (the GTK dialogs in hollin-run, the scripted model in tests). A presenter that cannot
// show a panel now answers busy; the page then gets the cancel answer at once (alert:
// done, confirm: false, prompt: none) and a log line. When the delegate goes away (with
// its engine and web view), the panels it still shows are dismissed, so the page's waits
// end as cancelled.
//
// Owned by the engine (std::shared_ptr); the web view holds it weakly. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/ui/AlertPresenter.h"
#include "platform/web/WebViewUIDelegate.h"

class HLNWKWebViewUIDelegate final : public plat::WebViewUIDelegate {
public:
    explicit HLNWKWebViewUIDelegate(std::string title);
    ~HLNWKWebViewUIDelegate() override;
    const std::string& title() const { return m_title; }

    void runJavaScriptAlertPanel(plat::WebView&, const std::string& message, std::function<void()> completion) override;
    void runJavaScriptConfirmPanel(plat::WebView&, const std::string& message,
                                   std::function<void(bool confirmed)> completion) override;
    void runJavaScriptTextInputPanel(plat::WebView&, const std::string& prompt, const std::string& defaultText,
                                     std::function<void(std::optional<std::string> text)> completion) override;

private:
    // Presents the alert titled with the display name; false (with a log line) when it
    // cannot be shown.
    bool present(plat::Alert alert, plat::AlertPresenter::Completion completion);

    std::string m_title;
    // The presenter that shows this delegate's open panels, and their ids (shared with
    // the completions, which take their id out when answered).
    std::weak_ptr<plat::AlertPresenter> m_shownBy;
    std::shared_ptr<std::set<plat::AlertId>> m_open = std::make_shared<std::set<plat::AlertId>>();
};
