#pragma once
// HLNStatusBar: lets the page choose whether the web content runs under the status bar
// or below it (with a coloured strip behind the status bar), the status bar's style and
// whether it shows; reports its visibility and the user's taps on it as events on a
// callback the page opens with `_ready`. It keeps the band the web view leaves to the
// status bar in step with it (the host view controller lays the web view out from it): on
// every change it makes, 0.1 s after the status bar's frame changed and when the host view
// is about to appear.
//
// Style and hidden state go to the host view controller's status-bar fields (and the
// host's appearance update) when "UIViewControllerBasedStatusBarAppearance" is yes (the
// default), else straight to the application.
//
// Taps: a full-screen scroll view at the back of the host view (the tap catcher) is the
// one that scrolls to the top on a status-bar tap; the plugin is its delegate, sends the
// tap event and answers no, so it never scrolls. The desktop draws no status bar: the
// strip stands where it would be, and a click on the strip is a tap on it.
//
// Owned by the host like every plugin; the strip and the catcher are held by the view
// tree (the plugin keeps the strip too). Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HollinLib/HLNCallbackId.h"
#include "HollinLib/HLNPlugin.h"
#include "platform/ui/Application.h"
#include "platform/ui/Color.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

class HLNStatusBar : public HLNPlugin, public plat::ScrollViewDelegate {
public:
    static constexpr const char* kClassName = "HLNStatusBar";

    HLNStatusBar();
    ~HLNStatusBar() override;

    std::string className() const override { return kClassName; }
    void pluginInitialize() override;
    // Closes the event stream.
    void onReset() override;

    // --- actions ---
    void _ready(const HLNInvokedUrlCommand& command);
    void overlaysWebView(const HLNInvokedUrlCommand& command);
    void styleDefault(const HLNInvokedUrlCommand& command);
    void styleLightContent(const HLNInvokedUrlCommand& command);
    void styleBlackTranslucent(const HLNInvokedUrlCommand& command);
    void styleBlackOpaque(const HLNInvokedUrlCommand& command);
    void backgroundColorByName(const HLNInvokedUrlCommand& command);
    void backgroundColorByHexString(const HLNInvokedUrlCommand& command);
    void hide(const HLNInvokedUrlCommand& command);
    void show(const HLNInvokedUrlCommand& command);

    // --- state ---
    bool statusBarOverlaysWebView() const { return m_statusBarOverlaysWebView; }
    // Switches the overlay: resizes the web view, then (off) puts a new strip into the web
    // view's superview or (on) takes the strip out. The same value does nothing.
    void setStatusBarOverlaysWebView(bool overlays);
    bool statusBarVisible() const { return m_statusBarVisible; }
    void setStatusBarVisible(bool visible) { m_statusBarVisible = visible; }
    const std::shared_ptr<plat::View>& statusBarBackgroundView() const { return m_statusBarBackgroundView; }
    const std::optional<plat::Color>& statusBarBackgroundColor() const { return m_statusBarBackgroundColor; }
    const std::optional<std::string>& eventsCallbackId() const { return m_eventsCallbackId.id(); }
    bool uiviewControllerBasedStatusBarAppearance() const { return m_uiviewControllerBasedStatusBarAppearance; }

    // --- layout ---
    // Fits the host view to its window (the screen without one) and gives the host the
    // status bar's band at the top.
    void resizeWebView();
    void resizeStatusBarBackgroundView();

    // --- colours ---
    // Applies a hex text: stores the colour and gives it to the current strip.
    void _backgroundColorByHexString(std::string_view text);
    // A style name (any case): "default" is the default style; "lightcontent",
    // "blacktranslucent" and "blackopaque" are light content; other names do nothing.
    void setStatusBarStyle(std::string_view name);
    void setStyleForStatusBar(plat::StatusBarStyle style);

    // The tap catcher's question: sends the tap event and answers no.
    bool scrollViewShouldScrollToTop(plat::ScrollView& scrollView) override;

private:
    std::optional<std::string> settingForKey(std::string_view key) const;
    void refreshStatusBarAppearance();
    // Hides or shows the status bar through the host's field, else the application.
    void hideStatusBar(bool hidden);
    void initializeStatusBarBackgroundView();
    void fireTappedEvent();
    void updateIsVisible(bool visible);
    void sendEvent(const HLNValue& message);
    void statusBarDidChangeFrame();
    void statusBarHiddenDidChange(const plat::Notification& notification);
    void makeTapCatcher();

    bool m_statusBarOverlaysWebView = true;
    std::shared_ptr<plat::View> m_statusBarBackgroundView;
    bool m_uiviewControllerBasedStatusBarAppearance = true;
    std::optional<plat::Color> m_statusBarBackgroundColor;
    HLNCallbackId m_eventsCallbackId;
    bool m_statusBarVisible = true;
};
