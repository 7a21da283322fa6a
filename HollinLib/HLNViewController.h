#pragma once
// HLNViewController: the root view controller of the application window and the host of
// the web application. It reads config.xml, keeps the plugin registry, owns the command
// queue and the command delegate, chooses and creates the web-view engine, creates the
// start-up plugins, loads the start page (or an error page) under the user-agent lock,
// turns application life-cycle changes into document events in the page, posts the host
// view notifications, answers the orientation and status-bar questions and holds memory
// warnings back while plugins have pending operations.
//
// Ownership: always held in a std::shared_ptr (made with create()); the window owns it as
// its root view controller. It owns the command queue, the command delegate, the engine
// and every plugin (through the registry); they link back to it weakly. Going away is the
// teardown: it stops observing, releases its user-agent lock, disposes the command queue
// and then every plugin.
//
// Threads: main thread, except settings(), userAgent(), wwwFolderName() and bundle(),
// which the command delegate may call from any thread.
//
// Extension points for plugins that change the host's answers: setEnabledAutorotation()
// (shouldAutorotate answers it; shouldAutorotateDefaultValue() is the host's own answer),
// the status-bar fields setSb_hideStatusBar() / setSb_statusBarStyle() behind
// prefersStatusBarHidden() / preferredStatusBarStyle(), setSupportedOrientations(), and
// setWebViewInsets(), through which the status bar and the banner keep parts of the host
// view from the web view (the host alone sets the web view's frame).
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "HollinLib/HLNHostConfiguration.h"
#include "HollinLib/HLNPluginHost.h"
#include "HollinLib/HLNScreenOrientationDelegate.h"
#include "HollinLib/HLNWebViewInsets.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Url.h"
#include "platform/ui/Color.h"
#include "platform/ui/ViewController.h"

class HLNCommandDelegateImpl;

class HLNViewController : public plat::ViewController,
                          public HLNPluginHost,
                          public HLNScreenOrientationDelegate {
public:
    // The start page's load time-out, in seconds.
    static constexpr double kStartPageTimeoutInterval = 20.0;

    // Makes a host (or a subclass) and runs its one-time initialisation.
    template <typename Controller = HLNViewController, typename... Args>
    static std::shared_ptr<Controller> create(Args&&... args)
    {
        auto controller = std::make_shared<Controller>(std::forward<Args>(args)...);
        controller->init();
        return controller;
    }

    explicit HLNViewController(std::shared_ptr<const HLNPluginFactoryRegistry> pluginFactories);
    ~HLNViewController() override;

    // One-time initialisation: command queue, then command delegate; the five application
    // life-cycle subscriptions; the declared orientations; the version, multitasking and
    // system-version log lines. Later calls do nothing.
    void init();

    // --- configuration (set before the view loads) ---
    const std::optional<std::string>& configFile() const { return m_configuration.configFile; }
    void setConfigFile(std::optional<std::string> name) { m_configuration.configFile = std::move(name); }
    std::string wwwFolderName() const override;
    void setWwwFolderName(std::string name) { m_configuration.wwwFolderName = std::move(name); }
    std::string startPage() const;
    void setStartPage(std::string page) { m_configuration.startPage = std::move(page); }
    // A preference that replaces config.xml's value of the same name.
    void setPreferenceOverride(std::string name, std::string value)
    {
        m_configuration.preferenceOverrides.emplace_back(std::move(name), std::move(value));
    }
    // Replaces the engine's own user agent as the base of the composed one.
    const std::optional<std::string>& baseUserAgent() const { return m_baseUserAgent; }
    void setBaseUserAgent(std::optional<std::string> userAgent) { m_baseUserAgent = std::move(userAgent); }

    std::string configFilePath() const { return m_configuration.configFilePath(); }
    // Parses config.xml with another SAX delegate (the allow-lists).
    void parseSettingsWithParser(plat::XmlSaxDelegate& delegate) const override;
    // Parses config.xml and installs preferences, service map and start-up list.
    void loadSettings();

    // --- what plugins and engines read ---
    std::weak_ptr<HLNPluginHost> weakPluginHost() override;
    std::shared_ptr<HLNWebViewEngineProtocol> webViewEngine() const override { return m_webViewEngine; }
    std::shared_ptr<HLNCommandQueue> commandQueue() const override;
    std::shared_ptr<HLNCommandDelegate> commandDelegate() const override;
    // The preferences (lower-cased keys → value texts), as one object.
    HLNValue settings() const override;
    // The preferences themselves (config.xml's, with the overrides), shared with plugins.
    std::shared_ptr<const HollinPreferences> preferences() const override { return m_configuration.settings(); }
    std::shared_ptr<HLNViewController> hostViewController() override
    {
        return sharedSelf();
    }
    // Composed once, on first use: baseUserAgent, else "OverrideUserAgent", else the
    // engine's own user agent; then " " and "AppendUserAgent" when that is set.
    std::string userAgent() const override;
    std::shared_ptr<const plat::Bundle> bundle() const override;
    // The engine's web view, or none without an engine.
    std::shared_ptr<plat::View> webView() const;
    // The token of the user-agent lock the host holds (0: none). The engine releases the
    // host's lock through this pointer when the start page has loaded or failed.
    std::int64_t* userAgentLockToken() override { return &m_userAgentLockToken; }
    // Keeps the granted token and registers the composed user agent under it.
    void setLockToken(std::int64_t token);

    // The start page as a URL: an absolute URL as it is, else the file in the web content
    // folder with the page's query and fragment kept; none when there is no such file.
    std::optional<plat::Url> appUrl() const;
    // The "ErrorUrl" preference: an absolute URL as it is, else the file URL of that page
    // in the web content folder; none when unset or missing.
    std::optional<plat::Url> errorURL() const override;
    // The view controller's view, when loaded.
    std::shared_ptr<plat::View> hostView() const override { return viewIfLoaded(); }
    // The first scheme of the first URL type the bundle declares, or none.
    std::optional<std::string> appURLScheme() const;

    // --- the web view ---
    // Creates the engine (the wanted one, else the default one), registers it as a plugin
    // under the wanted class name and returns its web view (none when no engine could be
    // made).
    std::shared_ptr<plat::View> newHollinViewWithFrame(const plat::Rect& frame);
    // Puts the engine's web view at the back of the host's view, growing with it.
    void createHlbView();

    // --- the web view's frame ---
    // The host alone sets the web view's frame: the status bar, the banner and the keyboard
    // each set what they keep of the host view's edges (the rule is HLNWebViewLayout's),
    // and the web view is laid out again at once. The host follows the keyboard itself.
    void setWebViewInsets(HLNWebViewInsetSource source, const HLNWebViewInsets& insets);
    const HLNWebViewLayout& webViewLayout() const { return m_webViewLayout; }
    // The band at the top of the host's view that the status bar keeps from the page; a
    // banner beside the page at the top stands just below it.
    double statusBarBand() const;
    // Places the web view in the host view's bounds by webViewLayout(); when its frame
    // changes, posts HLNWebViewDidLayoutNotification.
    void layoutWebView();

    // "#RGB", "#RRGGBB", "#AARRGGBB", "0xRRGGBB" or "0xAARRGGBB" (any letter case) as a
    // colour; six digits are opaque. Anything else gives none.
    static std::optional<plat::Color> colorFromColorString(std::string_view text);

    // --- orientations ---
    // The numbers of the known "UIInterfaceOrientation…" names in the list, in order;
    // portrait alone when none is known.
    static std::vector<plat::InterfaceOrientation> parseInterfaceOrientations(const plat::Value& orientations);
    bool supportsOrientation(plat::InterfaceOrientation orientation) const;
    const std::vector<plat::InterfaceOrientation>& supportedOrientations() const { return m_supportedOrientations; }
    void setSupportedOrientations(std::vector<plat::InterfaceOrientation> orientations);
    plat::InterfaceOrientationMask supportedInterfaceOrientations() const override;
    bool shouldAutorotateToInterfaceOrientation(plat::InterfaceOrientation orientation) const override;
    // Answers enabledAutorotation().
    bool shouldAutorotate() const override;
    // Yes until set.
    bool enabledAutorotation() const { return m_enabledAutorotation.value_or(true); }
    void setEnabledAutorotation(bool enabled) { m_enabledAutorotation = enabled; }
    // What the host answers of its own, whatever the override says.
    virtual bool shouldAutorotateDefaultValue() const { return true; }

    // --- status bar ---
    const std::optional<bool>& sb_hideStatusBar() const { return m_sbHideStatusBar; }
    void setSb_hideStatusBar(std::optional<bool> hidden) { m_sbHideStatusBar = hidden; }
    const std::optional<plat::StatusBarStyle>& sb_statusBarStyle() const { return m_sbStatusBarStyle; }
    void setSb_statusBarStyle(std::optional<plat::StatusBarStyle> style) { m_sbStatusBarStyle = style; }
    // sb_hideStatusBar, no when unset.
    bool prefersStatusBarHidden() const override;
    // sb_statusBarStyle, the default style when unset.
    plat::StatusBarStyle preferredStatusBarStyle() const override;

    // --- view events ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(plat::Size size) override;
    // Passed on to the platform only when no plugin has a pending operation.
    void didReceiveMemoryWarning() override;
    // Releases the host's user-agent lock.
    void viewDidUnload() override;

    // --- application life cycle ---
    void onAppWillResignActive(const plat::Notification& notification);
    void onAppDidEnterBackground(const plat::Notification& notification);
    void onAppWillEnterForeground(const plat::Notification& notification);
    void onAppDidBecomeActive(const plat::Notification& notification);
    // Empties the application's private temporary folder.
    void onAppWillTerminate(const plat::Notification& notification);
    // The keyboard's cover of the host view's bottom becomes the keyboard's inset.
    void onKeyboardWillShow(const plat::Notification& notification);
    void onKeyboardWillHide(const plat::Notification& notification);

private:
    std::shared_ptr<HLNViewController> sharedSelf();
    void printVersion() const;
    void printMultitaskingInfo() const;
    void printPlatformVersionWarning() const;
    void createStartupPlugins();
    // Under the user-agent lock: the start page, or the error page.
    void loadStartPage(std::int64_t token, const std::optional<plat::Url>& startUrl);
    std::string composeUserAgent() const;
    // The status bar's height (its shorter side; 0 while hidden).
    static double statusBarHeight();
    void setKeyboardInset(double bottom);
    // The full path of a page of the web content folder named by a URL reference.
    std::optional<std::string> pathForPageReference(std::string_view reference) const;

    std::shared_ptr<const HLNPluginFactoryRegistry> m_pluginFactories;
    HLNHostConfiguration m_configuration;
    bool m_initialized = false;
    std::shared_ptr<HLNCommandQueue> m_commandQueue;
    std::shared_ptr<HLNCommandDelegateImpl> m_commandDelegate;
    std::shared_ptr<HLNWebViewEngineProtocol> m_webViewEngine;
    std::vector<plat::ObserverToken> m_observers;

    std::optional<std::string> m_baseUserAgent;
    mutable std::mutex m_userAgentMutex;
    mutable std::optional<std::string> m_userAgent;
    std::int64_t m_userAgentLockToken = 0;

    std::vector<plat::InterfaceOrientation> m_supportedOrientations;
    std::optional<bool> m_enabledAutorotation;
    std::optional<bool> m_sbHideStatusBar;
    std::optional<plat::StatusBarStyle> m_sbStatusBarStyle;
    HLNWebViewLayout m_webViewLayout;
};
