/*
 * Shows the page's alert, confirm and prompt panels through the shared alert presenter. present()
 * titles each alert, records its id in a set shared with that panel's completion, and remembers
 * which presenter showed it. Each panel method wraps its completion so that either the presenter's
 * answer or the immediate cancel fallback can call it. The destructor dismisses any ids still
 * open.
 */
#include "Plugins/wkwebview-engine/HLNWKWebViewUIDelegate.h"

#include <vector>

#include "platform/foundation/Log.h"

namespace {

// The button that answers a panel positively; any other button, or none, cancels.
constexpr std::size_t kOK = 0;

}  // namespace

HLNWKWebViewUIDelegate::HLNWKWebViewUIDelegate(std::string title)
    : m_title(std::move(title))
{
}

HLNWKWebViewUIDelegate::~HLNWKWebViewUIDelegate()
{
    auto presenter = m_shownBy.lock();
    if (!presenter)
        return;
    // Dismissing answers the panel, which takes its id out of the set meanwhile.
    const std::vector<plat::AlertId> open(m_open->begin(), m_open->end());
    for (plat::AlertId id : open)
        presenter->dismiss(id);
}

bool HLNWKWebViewUIDelegate::present(plat::Alert alert, plat::AlertPresenter::Completion completion)
{
    alert.title = m_title;
    auto presenter = plat::AlertPresenter::shared();
    if (presenter) {
        // The id is known only after present() returns, so the completion reads it from this
        // shared cell, which is filled in once the id is known.
        auto answered = std::make_shared<plat::AlertId>(0);
        const plat::AlertId id = presenter->present(
            alert, [open = m_open, answered, completion = std::move(completion)](auto button, auto text) {
                open->erase(*answered);
                completion(button, std::move(text));
            });
        // A zero id means the presenter did not show the panel.
        if (id) {
            *answered = id;
            m_open->insert(id);
            m_shownBy = presenter;
            return true;
        }
    }
    plat::log("HLNWKWebViewUIDelegate: the page's panel cannot be shown now; it is answered as cancelled");
    return false;
}

void HLNWKWebViewUIDelegate::runJavaScriptAlertPanel(plat::WebView&, const std::string& message,
                                                     std::function<void()> completion)
{
    // Shared so that the same completion serves both the presenter's answer and the fallback call
    // below; moving it into the lambda would leave the fallback empty.
    auto done = std::make_shared<std::function<void()>>(std::move(completion));
    if (!present({{}, message, {"OK"}, std::nullopt}, [done](auto, auto) { (*done)(); }))
        (*done)();
}

void HLNWKWebViewUIDelegate::runJavaScriptConfirmPanel(plat::WebView&, const std::string& message,
                                                       std::function<void(bool confirmed)> completion)
{
    auto done = std::make_shared<std::function<void(bool)>>(std::move(completion));
    // A dismissal without a button gives no button, which never equals kOK; Cancel (button 1)
    // gives false as well.
    if (!present({{}, message, {"OK", {"Cancel", plat::AlertButtonStyle::Cancel}}, std::nullopt},
                 [done](std::optional<std::size_t> button, auto) { (*done)(button == kOK); }))
        (*done)(false);
}

void HLNWKWebViewUIDelegate::runJavaScriptTextInputPanel(plat::WebView&, const std::string& prompt,
                                                         const std::string& defaultText,
                                                         std::function<void(std::optional<std::string> text)> completion)
{
    auto done = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(completion));
    // OK with no text from the field answers an empty string, not none.
    if (!present({{}, prompt, {"OK", {"Cancel", plat::AlertButtonStyle::Cancel}}, defaultText},
                 [done](std::optional<std::size_t> button, std::optional<std::string> text) {
                     (*done)(button == kOK ? std::optional<std::string>(text.value_or("")) : std::nullopt);
                 }))
        (*done)(std::nullopt);
}
