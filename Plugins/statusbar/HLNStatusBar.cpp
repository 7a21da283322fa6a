/*
 * Implements the status bar plugin on top of the application's status bar state and the host view
 * controller. Start-up reads the appearance mode, subscribes to hidden and frame changes and to
 * the host's will-appear notification, builds the strip, applies the colour and style settings and
 * installs the tap catcher. Visibility and tap events go out through sendEvent on the callback id
 * that _ready stores and keeps open, and onReset drops that id. Overlay, hide and show all end in
 * resizeWebView, which hands the top band to the host instead of moving the web view. Frame
 * changes reach it through a delayed main-queue post that holds only a weak reference.
 */
#include "Plugins/statusbar/HLNStatusBar.h"

#include <cctype>
#include <limits>

#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNNotifications.h"
#include "HollinLib/HLNPluginResult.h"
#include "HollinLib/HLNViewController.h"
#include "HollinLib/HollinPreferences.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"

namespace {

// The delay between a status-bar frame change and the resize of the strip and the web view's band.
constexpr double kResizeDelaySeconds = 0.1;
// The strip keeps its height and its top edge and stretches with its superview's width.
constexpr plat::AutoresizingMask kStripAutoresizing =
    plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleBottomMargin;  // 34

}  // namespace

HLNStatusBar::HLNStatusBar()
{
    addAction("_ready", &HLNStatusBar::_ready);
    addAction("overlaysWebView", &HLNStatusBar::overlaysWebView);
    addAction("styleDefault", &HLNStatusBar::styleDefault);
    addAction("styleLightContent", &HLNStatusBar::styleLightContent);
    addAction("styleBlackTranslucent", &HLNStatusBar::styleBlackTranslucent);
    addAction("styleBlackOpaque", &HLNStatusBar::styleBlackOpaque);
    addAction("backgroundColorByName", &HLNStatusBar::backgroundColorByName);
    addAction("backgroundColorByHexString", &HLNStatusBar::backgroundColorByHexString);
    addAction("hide", &HLNStatusBar::hide);
    addAction("show", &HLNStatusBar::show);
}

HLNStatusBar::~HLNStatusBar() = default;

// --- start-up ---

void HLNStatusBar::pluginInitialize()
{
    // This is read once at start-up. For the plugin's whole life it decides whether style and
    // hidden state go to the host controller's fields or straight to the application.
    m_uiviewControllerBasedStatusBarAppearance = plat::Application::declaredViewControllerBasedStatusBarAppearance();

    // Hidden changes become visibility events, frame changes schedule a delayed resize, and each
    // will-appear of the host view runs resizeWebView again.
    observe<&HLNStatusBar::statusBarHiddenDidChange>(plat::ApplicationDidChangeStatusBarHiddenNotification);
    observe<&HLNStatusBar::statusBarDidChangeFrame>(plat::ApplicationDidChangeStatusBarFrameNotification);
    observe<&HLNStatusBar::resizeWebView>(HLNViewWillAppearNotification);

    // Overlay starts on, so the strip built next is kept but added to no view. It is put in only
    // when overlay later turns off.
    m_statusBarOverlaysWebView = true;
    initializeStatusBarBackgroundView();
    if (auto view = hostView())
        view->setAutoresizesSubviews(true);

    // The strip already exists at this point, so the configured colour reaches it at once as well
    // as being stored.
    if (auto color = settingForKey("StatusBarBackgroundColor"))
        _backgroundColorByHexString(*color);
    if (auto style = settingForKey("StatusBarStyle"))
        setStatusBarStyle(*style);

    // The web scroll view scrolls to the top on a status-bar tap only when this setting is present
    // and true. Otherwise it leaves the tap to the catcher made next.
    const auto scrollToTop = settingForKey("StatusBarDefaultScrollToTop");
    if (auto scrollView = webScrollView())
        scrollView->setScrollsToTop(scrollToTop && HollinPreferences::boolValue(*scrollToTop));

    makeTapCatcher();
    // This is seeded from the application, not from a setting.
    m_statusBarVisible = !plat::Application::shared()->isStatusBarHidden();
}

void HLNStatusBar::makeTapCatcher()
{
    auto view = hostView();
    // Without a host view no catcher is made, and taps are never reported.
    if (!view)
        return;
    // The catcher is screen-sized, with content twice the screen's height, scrolled to the middle.
    // For example, a height of 844 gives content 1688 tall and an offset of 844, which leaves room
    // for a scroll to the top.
    const plat::Rect screen = plat::Screen::main()->bounds();
    auto catcher = std::make_shared<plat::ScrollView>(screen);
    // shared_from_this needs the plugin to be held by a shared pointer already. As delegate, the
    // plugin turns the catcher's scroll-to-top question into a tap event.
    catcher->setDelegate(std::static_pointer_cast<HLNStatusBar>(shared_from_this()));
    catcher->setScrollsToTop(true);
    catcher->setContentSize({screen.size.width, screen.size.height * 2});
    catcher->setContentOffset({0, screen.size.height});
    view->addSubview(catcher);
    // Sent to the back, the catcher stays under the web view and every other subview of the host.
    view->sendSubviewToBack(catcher);
}

void HLNStatusBar::statusBarHiddenDidChange(const plat::Notification& notification)
{
    // The notification's object carries the new hidden flag. A payload of any other type is
    // ignored.
    if (const auto* hidden = std::any_cast<bool>(&notification.object))
        updateIsVisible(!*hidden);
}

void HLNStatusBar::onReset() { m_eventsCallbackId = std::nullopt; }

std::optional<std::string> HLNStatusBar::settingForKey(std::string_view key) const
{
    return preferences()->hollinSettingForKey(key);
}

// --- events ---

void HLNStatusBar::_ready(const HLNInvokedUrlCommand& command)
{
    // The id stays until onReset, and every later event reuses it with keep-callback set. The
    // current visibility is sent at once as the first event.
    m_eventsCallbackId = command.callbackId();
    updateIsVisible(!plat::Application::shared()->isStatusBarHidden());
    // The overlay setting is applied only here, once the page is ready. When it stays on,
    // setStatusBarOverlaysWebView returns early because the value equals the initial true, so the
    // band is recomputed here explicitly.
    if (auto overlays = settingForKey("StatusBarOverlaysWebView")) {
        setStatusBarOverlaysWebView(HollinPreferences::boolValue(*overlays));
        if (m_statusBarOverlaysWebView)
            resizeWebView();
    }
}

void HLNStatusBar::sendEvent(const HLNValue& message)
{
    auto delegate = commandDelegate();
    // Without a ready call or a delegate the event is dropped, not queued.
    if (!m_eventsCallbackId || !delegate)
        return;
    HLNPluginResult result(HLNResultStatus::OK, message);
    result.setKeepCallbackAsBool(true);
    delegate->sendPluginResult(result, m_eventsCallbackId);
}

// A visibility event is a bare boolean, while a tap event is an object whose "type" is "tap".
void HLNStatusBar::updateIsVisible(bool visible) { sendEvent(visible); }

void HLNStatusBar::fireTappedEvent() { sendEvent(HLNValue{{"type", "tap"}}); }

bool HLNStatusBar::scrollViewShouldScrollToTop(plat::ScrollView&)
{
    fireTappedEvent();
    return false;
}

// --- overlay and strip ---

void HLNStatusBar::overlaysWebView(const HLNInvokedUrlCommand& command)
{
    const HLNValue value = command.argumentAtIndex(0);
    // Example: the string "false" and a missing argument give true, 0 gives false, and 2.5 gives
    // true.
    bool overlays = true;  // anything that is not a number counts as yes
    if (value.is_boolean())
        overlays = value.get<bool>();
    else if (value.is_number())
        overlays = value.get<double>() != 0;
    setStatusBarOverlaysWebView(overlays);
}

void HLNStatusBar::setStatusBarOverlaysWebView(bool overlays)
{
    if (overlays == m_statusBarOverlaysWebView)
        return;
    m_statusBarOverlaysWebView = overlays;
    // The band is recomputed before the strip is added or removed.
    resizeWebView();
    if (!overlays) {
        // A fresh strip is built each time overlay turns off, from the current status-bar frame
        // and the stored colour. The old strip is removed from its superview first.
        initializeStatusBarBackgroundView();
        if (auto superview = webView() ? webView()->superview() : nullptr)
            superview->addSubview(m_statusBarBackgroundView);
    } else if (m_statusBarBackgroundView) {
        m_statusBarBackgroundView->removeFromSuperview();
    }
}

void HLNStatusBar::initializeStatusBarBackgroundView()
{
    const auto application = plat::Application::shared();
    plat::Rect frame = application->statusBarFrame();
    // When upside down, a status-bar frame that reaches the window's bottom edge is moved to the
    // top. For example, window height 844 with frame y 824 and height 20 gives maxY 844, so y
    // becomes 0.
    if (application->statusBarOrientation() == plat::InterfaceOrientation::PortraitUpsideDown) {
        auto view = hostView();
        auto window = view ? view->window() : nullptr;
        if (window && frame.maxY() == window->bounds().size.height)
            frame.origin.y = 0;
    }
    auto strip = std::make_shared<plat::View>(frame);
    strip->setBackgroundColor(m_statusBarBackgroundColor);
    strip->setAutoresizingMask(kStripAutoresizing);
    strip->setAutoresizesSubviews(true);
    // No system status bar is drawn on the desktop: a click on the strip stands for a tap on it.
    strip->addGestureRecognizer(std::make_shared<plat::TapGestureRecognizer>(
        [](plat::GestureRecognizer&) { plat::Application::shared()->simulateStatusBarTap(); }));
    // The previous strip leaves the view tree before it is replaced, so two strips never stack.
    if (m_statusBarBackgroundView)
        m_statusBarBackgroundView->removeFromSuperview();
    m_statusBarBackgroundView = std::move(strip);
}

void HLNStatusBar::resizeStatusBarBackgroundView()
{
    if (!m_statusBarBackgroundView)
        return;
    // Only the size follows the status bar. The origin set when the strip was built is kept.
    const plat::Size size = plat::Application::shared()->statusBarFrame().size;
    m_statusBarBackgroundView->setFrame(plat::Rect(m_statusBarBackgroundView->frame().origin, size));
}

void HLNStatusBar::resizeWebView()
{
    auto view = hostView();
    auto host = hostViewController();
    if (!view || !host || !webView())
        return;
    auto window = view->window();
    plat::Rect bounds = window ? window->bounds() : plat::Rect{};
    // Empty window bounds, including having no window at all, fall back to the main screen's
    // bounds.
    if (bounds == plat::Rect{})
        bounds = plat::Screen::main()->bounds();
    view->setFrame(bounds);

    // The band the web view keeps clear at the top; the host lays the web view out.
    const double height = plat::Application::shared()->statusBarFrame().size.height;
    double top = height;
    if (m_statusBarOverlaysWebView) {
        // With overlay on, before 11.0 only a status bar taller than 20 leaves a band: a height of
        // 40 gives 20, and a height of 20 gives 0.
        top = height >= 20 ? height - 20 : 0;
        // From 11.0 on, the safe-area top decides. No inset, or an inset above the bar height,
        // gives 0; an inset of exactly 40 gives 20; otherwise the band is the height minus the
        // inset, so a bar of 44 with an inset of 44 gives 0.
        if (plat::compareVersions(plat::Device::current().platformVersion(), "11.0") >= 0) {
            // The host view fills the window: its inset is the one the web view has there.
            const float inset = static_cast<float>(view->safeAreaInsets().top);
            top = 0;
            if (inset > 0 && height >= inset)
                top = inset == 40 ? 20 : height - inset;
        }
    }
    // Only the top of the status-bar source's insets is non-zero.
    host->setWebViewInsets(HLNWebViewInsetSource::StatusBar, {{top, 0, 0, 0}});
}

void HLNStatusBar::statusBarDidChangeFrame()
{
    // The weak reference means a plugin destroyed during the delay gets no resize.
    auto weakSelf = weakFromThis(this);
    plat::mainQueue().postAfter(plat::Duration(kResizeDelaySeconds), [weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->resizeStatusBarBackgroundView();
            self->resizeWebView();
        }
    });
}

// --- style ---

void HLNStatusBar::styleDefault(const HLNInvokedUrlCommand&) { setStyleForStatusBar(plat::StatusBarStyle::Default); }

void HLNStatusBar::styleLightContent(const HLNInvokedUrlCommand&)
{
    setStyleForStatusBar(plat::StatusBarStyle::LightContent);
}

// Mapped to light content, the same as styleLightContent.
void HLNStatusBar::styleBlackTranslucent(const HLNInvokedUrlCommand&)
{
    setStyleForStatusBar(plat::StatusBarStyle::LightContent);
}

// Also mapped to light content.
void HLNStatusBar::styleBlackOpaque(const HLNInvokedUrlCommand&)
{
    setStyleForStatusBar(plat::StatusBarStyle::LightContent);
}

void HLNStatusBar::setStatusBarStyle(std::string_view name)
{
    const std::string lower = plat::lowercase(name);
    if (lower == "default")
        setStyleForStatusBar(plat::StatusBarStyle::Default);
    else if (lower == "lightcontent" || lower == "blacktranslucent" || lower == "blackopaque")
        setStyleForStatusBar(plat::StatusBarStyle::LightContent);
}

void HLNStatusBar::setStyleForStatusBar(plat::StatusBarStyle style)
{
    // Without controller-based appearance the application's style is set directly, and the host's
    // field is left untouched.
    if (!m_uiviewControllerBasedStatusBarAppearance) {
        plat::Application::shared()->setStatusBarStyle(style);
        return;
    }
    // Without a host controller nothing changes.
    if (auto host = hostViewController()) {
        host->setSb_statusBarStyle(style);
        refreshStatusBarAppearance();
    }
}

void HLNStatusBar::refreshStatusBarAppearance()
{
    if (auto host = hostViewController())
        host->setNeedsStatusBarAppearanceUpdate();
}

// --- colours ---

void HLNStatusBar::_backgroundColorByHexString(std::string_view text)
{
    // The colour is stored even when no strip exists, so the next strip built takes it.
    m_statusBarBackgroundColor = plat::Color::fromHexString(text);
    if (m_statusBarBackgroundView)
        m_statusBarBackgroundView->setBackgroundColor(m_statusBarBackgroundColor);
}

void HLNStatusBar::backgroundColorByName(const HLNInvokedUrlCommand& command)
{
    // A missing or non-text argument gives "black". The named colour goes only to the current
    // strip, not into the stored colour, so a strip rebuilt later shows the last hex colour
    // instead. An unknown name changes nothing.
    const HLNValue name = command.argumentAtIndexWithDefaultAndClass(0, "black", HLNValueKind::String);
    const auto color = plat::Color::named(name.get<std::string>());
    if (color && m_statusBarBackgroundView)
        m_statusBarBackgroundView->setBackgroundColor(color);
}

void HLNStatusBar::backgroundColorByHexString(const HLNInvokedUrlCommand& command)
{
    const HLNValue value = command.argumentAtIndexWithDefaultAndClass(0, "#000000", HLNValueKind::String);
    const std::string& text = value.get_ref<const std::string&>();
    // Only text that starts with '#' and has at least seven characters is applied. For example,
    // "#ff0000" is applied and "#fff" is ignored.
    if (text.starts_with('#') && text.size() >= 7)
        _backgroundColorByHexString(text);
}

// --- visibility ---

void HLNStatusBar::hideStatusBar(bool hidden)
{
    if (!m_uiviewControllerBasedStatusBarAppearance) {
        plat::Application::shared()->setStatusBarHidden(hidden);
        return;
    }
    if (auto host = hostViewController()) {
        host->setSb_hideStatusBar(hidden);
        refreshStatusBarAppearance();
    }
}

void HLNStatusBar::hide(const HLNInvokedUrlCommand&)
{
    // The wanted visibility is recorded before the early return, so hiding a bar that is already
    // hidden still records it.
    m_statusBarVisible = false;
    if (plat::Application::shared()->isStatusBarHidden())
        return;
    hideStatusBar(true);
    // The strip is taken out before the band is recomputed and is also hidden, so a later show
    // must both add it back and unhide it.
    if (m_statusBarBackgroundView)
        m_statusBarBackgroundView->removeFromSuperview();
    resizeWebView();
    if (m_statusBarBackgroundView)
        m_statusBarBackgroundView->setHidden(true);
}

void HLNStatusBar::show(const HLNInvokedUrlCommand&)
{
    m_statusBarVisible = true;
    // The strip is added back only when the bar was hidden and overlay is off. A strip that was
    // hidden while the bar stayed visible is only unhidden, below.
    if (plat::Application::shared()->isStatusBarHidden()) {
        hideStatusBar(false);
        resizeWebView();
        if (!m_statusBarOverlaysWebView && m_statusBarBackgroundView) {
            resizeStatusBarBackgroundView();
            if (auto superview = webView() ? webView()->superview() : nullptr)
                superview->addSubview(m_statusBarBackgroundView);
        }
    }
    if (m_statusBarBackgroundView)
        m_statusBarBackgroundView->setHidden(false);
}
