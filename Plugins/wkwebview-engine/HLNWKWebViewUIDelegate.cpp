#include "Plugins/wkwebview-engine/HLNWKWebViewUIDelegate.h"

#include <memory>

#include "platform/foundation/Log.h"

namespace {

HLNWKWebViewUIDelegate::Presenter& sharedPresenter()
{
    static HLNWKWebViewUIDelegate::Presenter presenter;
    return presenter;
}

}  // namespace

void HLNWKWebViewUIDelegate::setPresenter(Presenter presenter) { sharedPresenter() = std::move(presenter); }

const HLNWKWebViewUIDelegate::Presenter& HLNWKWebViewUIDelegate::presenter() { return sharedPresenter(); }

bool HLNWKWebViewUIDelegate::present(Panel panel, Answer answer) const
{
    panel.title = m_title;
    const auto& show = presenter();
    if (show && show(panel, std::move(answer)))
        return true;
    plat::log("HLNWKWebViewUIDelegate: the page's panel cannot be shown now; it is answered as cancelled");
    return false;
}

void HLNWKWebViewUIDelegate::runJavaScriptAlertPanel(plat::WebView&, const std::string& message,
                                                     std::function<void()> completion)
{
    auto done = std::make_shared<std::function<void()>>(std::move(completion));
    if (!present({{}, message, {"OK"}, std::nullopt}, [done](std::size_t, std::optional<std::string>) { (*done)(); }))
        (*done)();
}

void HLNWKWebViewUIDelegate::runJavaScriptConfirmPanel(plat::WebView&, const std::string& message,
                                                       std::function<void(bool confirmed)> completion)
{
    auto done = std::make_shared<std::function<void(bool)>>(std::move(completion));
    if (!present({{}, message, {"OK", "Cancel"}, std::nullopt},
                 [done](std::size_t button, std::optional<std::string>) { (*done)(button == 0); }))
        (*done)(false);
}

void HLNWKWebViewUIDelegate::runJavaScriptTextInputPanel(plat::WebView&, const std::string& prompt,
                                                         const std::string& defaultText,
                                                         std::function<void(std::optional<std::string> text)> completion)
{
    auto done = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(completion));
    if (!present({{}, prompt, {"OK", "Cancel"}, defaultText}, [done](std::size_t button, std::optional<std::string> text) {
            (*done)(button == 0 ? std::optional<std::string>(text.value_or("")) : std::nullopt);
        }))
        (*done)(std::nullopt);
}
