/*
 * A plugin that controls the keyboard accessory bar and the web view's scrolling, and reports
 * keyboard show and hide to the page. The constructor maps action names to methods.
 * pluginInitialize hides the accessory bar and subscribes to the keyboard will-show and will-hide
 * notifications, whose handlers run fixed scripts through the command delegate. Disabling scroll
 * makes the plugin the scroll view's delegate, so scrollViewDidScroll can pin the offset at the
 * origin.
 */
#include "Plugins/keyboard/FerrowKeyboard.h"

#include <cmath>

#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNJSONWriter.h"
#include "HollinLib/HLNPluginHost.h"
#include "HollinLib/HLNWebViewEngineProtocol.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Notifications.h"
#include "platform/web/WebView.h"

namespace {

// The height as the page reads it: a whole number without a fraction ("216"), any other
// in its shortest round-trip form ("216.5"); not a number at all gives null.
std::string heightLiteral(double height)
{
    // A finite whole value below 9e15 is written as an integer, so 216.0 becomes "216". The bound
    // lies under 2^53 ≈ 9.007e15, so the int64 cast is exact; NaN and infinities take the double
    // path.
    if (std::isfinite(height) && std::trunc(height) == height && std::fabs(height) < 9.0e15)
        return HLNJSONWriter::scriptLiteral(static_cast<std::int64_t>(height));
    return HLNJSONWriter::scriptLiteral(height);
}

}  // namespace

FerrowKeyboard::FerrowKeyboard()
{
    addAction("hideKeyboardAccessoryBar", &FerrowKeyboard::hideKeyboardAccessoryBar);
    addAction("disableScroll", &FerrowKeyboard::disableScroll);
    addAction("close", &FerrowKeyboard::close);
    addAction("show", &FerrowKeyboard::show);
}

// The accessory switch stays as it is: it holds for the life of the process.
FerrowKeyboard::~FerrowKeyboard() = default;

void FerrowKeyboard::pluginInitialize()
{
    // The accessory bar is hidden from the start, before any page asks for it.
    setHideKeyboardAccessoryBar(true);
    observe<&FerrowKeyboard::keyboardWillShow>(plat::KeyboardWillShowNotification);
    observe<&FerrowKeyboard::keyboardWillHide>(plat::KeyboardWillHideNotification);
}

// --- settings ---

void FerrowKeyboard::setHideKeyboardAccessoryBar(bool hide)
{
    // Skips the call when the state is unchanged; setInputAccessoryViewHidden is a static call,
    // not a per-view one.
    if (hide == m_hideKeyboardAccessoryBar)
        return;
    plat::WebView::setInputAccessoryViewHidden(hide);
    m_hideKeyboardAccessoryBar = hide;
}

bool FerrowKeyboard::disableScroll() const
{
    auto scrollView = webScrollView();
    return scrollView && !scrollView->isScrollEnabled();
}

void FerrowKeyboard::setDisableScroll(bool disable)
{
    auto scrollView = webScrollView();
    if (!scrollView)
        return;
    if (disable) {
        scrollView->setScrollEnabled(false);
        // Becoming the delegate lets scrollViewDidScroll undo any movement, and the offset is
        // reset to the origin at once.
        scrollView->setDelegate(std::static_pointer_cast<FerrowKeyboard>(shared_from_this()));
        scrollView->setContentOffset({});
    } else {
        scrollView->setScrollEnabled(true);
        // Clears the delegate only while it is still this plugin, leaving any other delegate set
        // in the meantime in place.
        if (scrollView->delegate().get() == this)
            scrollView->setDelegate({});
    }
}

void FerrowKeyboard::scrollViewDidScroll(plat::ScrollView& scrollView)
{
    // Checking first means no reset is made when the offset is already at the origin.
    if (!scrollView.isScrollEnabled() && scrollView.contentOffset() != plat::Point {})
        scrollView.setContentOffset({});
}

// --- keyboard events ---

std::vector<std::string> FerrowKeyboard::showScripts(double keyboardHeight)
{
    // Both the old and the new event names fire, carrying the same height literal.
    const std::string height = heightLiteral(keyboardHeight);
    return {
        "hollin.plugins.Keyboard.isVisible = true; hollin.fireWindowEvent('native.keyboardshow', { 'keyboardHeight': "
            + height + " }); ",
        "hollin.fireWindowEvent('native.showkeyboard', { 'keyboardHeight': " + height + " }); ",
    };
}

std::vector<std::string> FerrowKeyboard::hideScripts()
{
    return {
        "hollin.plugins.Keyboard.isVisible = false; hollin.fireWindowEvent('native.keyboardhide'); ",
        "hollin.fireWindowEvent('native.hidekeyboard'); ",
    };
}

void FerrowKeyboard::keyboardWillShow(const plat::Notification& notification)
{
    const auto* info = std::any_cast<plat::KeyboardNotificationInfo>(&notification.object);
    // Notifications without keyboard info are ignored.
    if (!info)
        return;
    plat::Rect frame = info->frameEnd;
    // Converts the end frame from window coordinates into the host view's coordinates, so the
    // height reported is measured in that view.
    if (auto view = hostView())
        frame = view->convertRectFromView(frame, nullptr);
    evaluate(showScripts(frame.size.height));
}

void FerrowKeyboard::keyboardWillHide() { evaluate(hideScripts()); }

void FerrowKeyboard::evaluate(const std::vector<std::string>& scripts)
{
    auto delegate = commandDelegate();
    // With no command delegate, the scripts are dropped.
    if (!delegate)
        return;
    for (const auto& script : scripts)
        delegate->evalJs(script);
}

// --- actions ---

void FerrowKeyboard::hideKeyboardAccessoryBar(const HLNInvokedUrlCommand& command)
{
    // When the first argument yields no boolean, the setting is left unchanged.
    if (auto hide = command.boolArgumentAtIndex(0))
        setHideKeyboardAccessoryBar(*hide);
}

void FerrowKeyboard::disableScroll(const HLNInvokedUrlCommand& command)
{
    if (auto disable = command.boolArgumentAtIndex(0))
        setDisableScroll(*disable);
}

void FerrowKeyboard::close(const HLNInvokedUrlCommand&)
{
    // Ending editing is taking the focus from the page's focused element.
    if (auto engine = webViewEngine())
        engine->evaluateJavaScript("document.activeElement && document.activeElement.blur()", {});
}

void FerrowKeyboard::show(const HLNInvokedUrlCommand&)
{
    // The action only logs; the keyboard is not shown.
    plat::log("Showing keyboard not supported in iOS due to platform limitations.");
}
