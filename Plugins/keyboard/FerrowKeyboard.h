#pragma once
// FerrowKeyboard: tells the page when the keyboard is about to show (with its height in
// the host view) or to hide, as window events through the command delegate; hides the
// input-accessory bar above the keyboard process-wide from its start; can freeze the
// host web view's scrolling and end editing.
//
// Keyboard events come from plat::Keyboard's notifications: on the desktop an editable
// element of a web view taking the focus is a keyboard of height 0 (see Keyboard.h).
// Scrolling: the switch is the host web view's scroll view's (on a web view, the engine's
// own scroll state, WebViewPreferences::scrollEnabled); while scrolling is frozen the
// plugin is that scroll view's delegate and puts every scroll back to (0, 0).
//
// No action sends a result. Owned by the host like every plugin; observers end with it.
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "HollinLib/HLNPlugin.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ScrollView.h"

class FerrowKeyboard : public HLNPlugin, public plat::ScrollViewDelegate {
public:
    static constexpr const char* kClassName = "FerrowKeyboard";

    FerrowKeyboard();
    ~FerrowKeyboard() override;

    std::string className() const override { return kClassName; }
    // Hides the accessory bar, then observes the keyboard's will-show and will-hide.
    void pluginInitialize() override;

    // --- settings ---
    bool hideKeyboardAccessoryBar() const { return m_hideKeyboardAccessoryBar; }
    // A new value sets the web views' process-wide input-accessory switch.
    void setHideKeyboardAccessoryBar(bool hide);
    // Whether the host web view's scrolling is off (the shared switch).
    bool disableScroll() const;
    // true: scrolling off, the plugin the scroll view's delegate and the content back at
    // (0, 0); false: scrolling on and no delegate. Without a host web view, nothing.
    void setDisableScroll(bool disable);
    void scrollViewDidScroll(plat::ScrollView& scrollView) override;

    // --- keyboard events ---
    // The two show scripts for a keyboard of this height, in order.
    static std::vector<std::string> showScripts(double keyboardHeight);
    static std::vector<std::string> hideScripts();

    // --- actions ---
    void hideKeyboardAccessoryBar(const HLNInvokedUrlCommand& command);
    void disableScroll(const HLNInvokedUrlCommand& command);
    void close(const HLNInvokedUrlCommand& command);
    void show(const HLNInvokedUrlCommand& command);

private:
    void keyboardWillShow(const plat::Notification& notification);
    void keyboardWillHide();
    void evaluate(const std::vector<std::string>& scripts);

    bool m_hideKeyboardAccessoryBar = false;
};
