/*
 * When the delegate's settings ask for it, this plugin attaches its own long-press recogniser to
 * the web view's content view, so the press is claimed before the web view's own handling. The
 * recogniser's handler only logs. pluginInitialize does the whole setup through applyLongPressFix.
 */
#include "HollinLib/Plugins/HLNGestureHandler/HLNGestureHandler.h"

#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HollinPreferences.h"
#include "platform/foundation/Log.h"
#include "platform/ui/ScrollView.h"

namespace {

// The boolean reading of a preference in the delegate's settings (keys lower-cased);
// false when it is missing or not a text.
bool boolSetting(const HLNValue& settings, const char* key)
{
    if (!settings.is_object())
        return false;
    auto it = settings.find(key);
    return it != settings.end() && it->is_string() && HollinPreferences::boolValue(it->get<std::string>());
}

}  // namespace

void HLNGestureHandler::pluginInitialize() { applyLongPressFix(); }

void HLNGestureHandler::applyLongPressFix()
{
    auto delegate = commandDelegate();
    // Without a delegate, both settings read as NO, so nothing is attached.
    const HLNValue settings = delegate ? delegate->settings() : HLNValue::object();
    if (!boolSetting(settings, "suppresseslongpressgesture"))
        return;

    // The callback holds the plugin weakly, so the recogniser, which the content view also owns,
    // never keeps the plugin alive. Once the plugin is gone, presses are ignored.
    auto weakSelf = weakFromThis(this);
    m_lpgr = std::make_shared<plat::LongPressGestureRecognizer>([weakSelf](plat::GestureRecognizer& recognizer) {
        if (auto self = weakSelf.lock())
            self->handleLongPressGestures(recognizer);
    });
    m_lpgr->setMinimumPressDuration(kLongPressDuration);
    m_lpgr->setAllowableMovement(kAllowableMovement);
    // A firm press is caught before the platform's own preview would start.
    if (boolSetting(settings, "suppresses3dtouchgesture"))
        m_lpgr->setMinimumPressDuration(k3DTouchPressDuration);

    auto view = webView();
    if (!view || view->subviews().empty()) {
        plat::log("No webview subviews found, not applying the longpress fix.");
        return;
    }
    // Only the first scroll view is used. The loop returns there even when that view has no
    // subview, which leaves the recogniser made but unattached.
    for (const auto& subview : view->subviews()) {
        if (!dynamic_cast<plat::ScrollView*>(subview.get()))
            continue;
        if (!subview->subviews().empty())
            subview->subviews().front()->addGestureRecognizer(m_lpgr);
        return;
    }
}

void HLNGestureHandler::handleLongPressGestures(plat::GestureRecognizer& recognizer)
{
    if (&recognizer == m_lpgr.get() && recognizer.state() == plat::GestureRecognizer::State::Began)
        plat::log("Ignoring a longpress in order to suppress the magnifying glass.");
}
