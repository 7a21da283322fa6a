#pragma once
// HLNInAppBrowserViewController: the in-app browser's screen. A second web view that is
// not the host's (made through the shared factory with a fresh user content controller,
// no app schemes, no local schemes and no file access for file pages: no bridge reaches
// its pages), a black toolbar (Done or the caption, flexible space, "◄", a 20-point
// space, "►"), the address label and a spinner, laid out from fixed constants.
//
// Loads: navigateTo() loads under the process-wide user-agent lock (HLNUserAgentUtil),
// taken at the first navigation and held until close(); while the first grant is awaited
// a further navigate only replaces the URL, and a grant that comes after close() is
// handed back at once. The registered user agent is applied before every load the
// screen starts and every navigation it allows. Each page-load event of the view first
// updates the controls (label "Loading...", the page's URL or "Load Error"; back and
// forward enabled as the history allows; the spinner) and is then passed on to the
// navigation delegate (the plugin): the start and every server redirect as a start,
// with currentURL taken from the view; the finish after the screen asked, in an isolated
// world of its own, whether the document has a body (none: the host's user agent is
// registered again while the lock is held).
//
// close() keeps the screen alive until it returns: it releases the lock, forgets
// currentURL, tells the delegate (browserExit), and dismisses on a later pass through its
// presenting view controller (held weakly: nothing when it was never presented).
//
// Ownership: the plugin holds the screen until browserExit, its navigation controller
// while presented; the screen owns its web view. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "HollinLib/HLNScreenOrientationDelegate.h"
#include "Plugins/inappbrowser/HLNInAppBrowserOptions.h"
#include "platform/foundation/Url.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "platform/web/WebView.h"

// What the screen tells the plugin, after it updated its own controls.
class HLNInAppBrowserNavigationDelegate {
public:
    virtual ~HLNInAppBrowserNavigationDelegate() = default;
    virtual plat::NavigationPolicy browserShouldStartLoad(plat::WebView& webView,
                                                          const plat::NavigationAction& action) = 0;
    // A page load started or was redirected; the URL is the top-level page's.
    virtual void browserDidStartLoad(plat::WebView& webView, const std::string& url) = 0;
    virtual void browserDidFinishLoad(plat::WebView& webView) = 0;
    virtual void browserDidFailLoad(plat::WebView& webView, const plat::WebError& error) = 0;
    virtual void browserExit() = 0;
};

class HLNInAppBrowserViewController : public plat::ViewController,
                                      public plat::WebViewNavigationDelegate,
                                      public HLNScreenOrientationDelegate {
public:
    static constexpr double kToolbarHeight = 44;
    static constexpr double kLocationBarHeight = 21;
    static constexpr double kFooterHeight = kToolbarHeight + kLocationBarHeight;
    static constexpr double kLabelInset = 5;
    static constexpr double kSpinnerSize = 20;
    static constexpr double kFixedSpaceWidth = 20;
    // The isolated script world of the screen's own questions to the page.
    static constexpr const char* kScriptWorld = "hollin-inappbrowser";

    static std::shared_ptr<HLNInAppBrowserViewController> create(std::string userAgent, std::string prevUserAgent,
                                                                 const HLNInAppBrowserOptions& options);
    HLNInAppBrowserViewController(std::string userAgent, std::string prevUserAgent, const HLNInAppBrowserOptions& options);
    ~HLNInAppBrowserViewController() override;

    void setNavigationDelegate(std::weak_ptr<HLNInAppBrowserNavigationDelegate> delegate)
    {
        m_navigationDelegate = std::move(delegate);
    }
    std::shared_ptr<HLNInAppBrowserNavigationDelegate> navigationDelegate() const { return m_navigationDelegate.lock(); }
    void setOrientationDelegate(std::weak_ptr<HLNScreenOrientationDelegate> delegate)
    {
        m_orientationDelegate = std::move(delegate);
    }

    // --- the views ---
    const std::shared_ptr<plat::WebView>& webView() const { return m_webView; }
    // The web view's place in the screen (the engines' shape: view → scroll view → content).
    const std::shared_ptr<plat::View>& webViewContainer() const { return m_webViewContainer; }
    const std::shared_ptr<plat::Toolbar>& toolbar() const { return m_toolbar; }
    const std::shared_ptr<plat::Label>& addressLabel() const { return m_addressLabel; }
    const std::shared_ptr<plat::ActivityIndicatorView>& spinner() const { return m_spinner; }
    const std::shared_ptr<plat::BarButtonItem>& closeButton() const { return m_closeButton; }
    const std::shared_ptr<plat::BarButtonItem>& backButton() const { return m_backButton; }
    const std::shared_ptr<plat::BarButtonItem>& forwardButton() const { return m_forwardButton; }
    const std::optional<plat::Url>& currentURL() const { return m_currentURL; }
    const HLNInAppBrowserOptions& browserOptions() const { return m_browserOptions; }
    std::int64_t userAgentLockToken() const { return m_userAgentLockToken; }
    bool isWaitingForUserAgentLock() const { return m_waitingForLock; }

    // --- operations ---
    void setWebViewFrame(const plat::Rect& frame);
    void setCloseButtonTitle(const std::string& title);
    void showLocationBar(bool show);
    void showToolBar(bool show, const std::string& position);
    void navigateTo(const plat::Url& url);
    void goBack();
    void goForward();
    void close();
    static double getStatusBarOffset();
    void rePositionViews();

    // --- ViewController ---
    void viewWillAppear(bool animated) override;
    plat::StatusBarStyle preferredStatusBarStyle() const override { return plat::StatusBarStyle::Default; }
    bool prefersStatusBarHidden() const override { return false; }
    plat::InterfaceOrientationMask supportedInterfaceOrientations() const override;
    bool shouldAutorotateToInterfaceOrientation(plat::InterfaceOrientation orientation) const override;
    bool shouldAutorotate() const override;

    // --- WebViewNavigationDelegate ---
    plat::NavigationPolicy decidePolicyForNavigationAction(plat::WebView& webView,
                                                           const plat::NavigationAction& action) override;
    void didStartNavigation(plat::WebView& webView) override;
    void didReceiveServerRedirect(plat::WebView& webView) override;
    void didCommitNavigation(plat::WebView& webView) override;
    void didFinishNavigation(plat::WebView& webView) override;
    void didFailNavigation(plat::WebView& webView, const plat::WebError& error) override;

private:
    void createViews();
    void updateButtons();
    void applyRegisteredUserAgent();
    void startLoad(const std::string& url);
    // A top-level load with its URL: currentURL, then the delegate's start.
    void announceLoad(plat::WebView& webView, const std::string& url);
    std::shared_ptr<HLNInAppBrowserViewController> self();

    std::string m_userAgent;
    std::string m_prevUserAgent;
    std::int64_t m_userAgentLockToken = 0;
    bool m_waitingForLock = false;
    std::optional<std::string> m_pendingURL;  // what to load once the lock is granted
    bool m_closed = false;
    HLNInAppBrowserOptions m_browserOptions;
    std::optional<plat::Url> m_currentURL;
    // A load the page started itself, whose URL WebKit names only at its commit (or its
    // failure): its start is announced then.
    bool m_startAwaitsURL = false;

    std::shared_ptr<plat::WebView> m_webView;
    std::shared_ptr<plat::View> m_webViewContainer;
    std::shared_ptr<plat::BarButtonItem> m_closeButton;
    std::shared_ptr<plat::BarButtonItem> m_backButton;
    std::shared_ptr<plat::BarButtonItem> m_forwardButton;
    std::shared_ptr<plat::Label> m_addressLabel;
    std::shared_ptr<plat::ActivityIndicatorView> m_spinner;
    std::shared_ptr<plat::Toolbar> m_toolbar;

    std::weak_ptr<HLNScreenOrientationDelegate> m_orientationDelegate;
    std::weak_ptr<HLNInAppBrowserNavigationDelegate> m_navigationDelegate;
};
