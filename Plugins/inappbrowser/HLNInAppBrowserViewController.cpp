/*
 * Builds and runs the in-app browser screen. create() constructs the controller and then lays out
 * the web view container, toolbar, address label and spinner, because self() needs a shared owner
 * to exist first. Loads started by the host go through navigateTo(), which takes the user-agent
 * lock once and keeps only the latest URL while the grant is pending. Back, forward and allowed
 * navigations apply the registered user agent first. The web view's navigation callbacks update
 * the label, buttons and spinner and then call the navigation delegate, with m_startAwaitsURL
 * holding back the start of page-initiated loads until commit or failure. close() sets m_closed,
 * which later loads, grants and script replies check before acting.
 */
#include "Plugins/inappbrowser/HLNInAppBrowserViewController.h"

#include "HollinLib/HLNUserAgentUtil.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/web/WebViewFactory.h"
#include "platform/web/WebViewHierarchy.h"

namespace {

// This is the defaults key read by applyRegisteredUserAgent; a string stored under it replaces the
// web view's custom user agent before loads.
constexpr const char* kRegisteredUserAgentKey = "UserAgent";
constexpr double kLabelFontSize = 17;
// It is divided by kLabelFontSize to give the label's minimum scale factor: 10 / 17 ≈ 0.59.
constexpr double kMinimumLabelTextSize = 10;
// This is the tint of the titled close button that setCloseButtonTitle builds.
constexpr plat::Color kCaptionTint = plat::Color::fromBytes(60, 136, 230);
constexpr plat::Color kScreenGrey{0.5, 0.5, 0.5, 1};

// Falls back to the key itself when no main bundle is available.
std::string localized(const std::string& key)
{
    auto bundle = plat::Bundle::main();
    return bundle ? bundle->localizedStringForKey(key, "", "") : key;
}

// Formats a frame as, for example, "{{0, 20}, {320, 460}}" for the log in setWebViewFrame; %g
// drops trailing zeros, so 20.0 prints as 20.
std::string rectText(const plat::Rect& rect)
{
    return plat::formatC("{{%g, %g}, {%g, %g}}", rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

}  // namespace

// Construction takes two steps because createViews calls self(), which relies on shared_from_this
// and so works only after make_shared has produced an owner; the constructor cannot do it.
std::shared_ptr<HLNInAppBrowserViewController> HLNInAppBrowserViewController::create(
    std::string userAgent, std::string prevUserAgent, const HLNInAppBrowserOptions& options)
{
    auto screen = std::make_shared<HLNInAppBrowserViewController>(std::move(userAgent), std::move(prevUserAgent), options);
    screen->createViews();
    return screen;
}

HLNInAppBrowserViewController::HLNInAppBrowserViewController(std::string userAgent, std::string prevUserAgent,
                                                             const HLNInAppBrowserOptions& options)
    : m_userAgent(std::move(userAgent))
    , m_prevUserAgent(std::move(prevUserAgent))
    , m_browserOptions(options)
{
}

// Clears the web view's navigation delegate so the view holds no link back to a controller that is
// being destroyed.
HLNInAppBrowserViewController::~HLNInAppBrowserViewController()
{
    if (m_webView)
        m_webView->setNavigationDelegate({});
}

// Downcasts the base's shared_from_this; this is valid only once a shared_ptr, as made in
// create(), owns the object.
std::shared_ptr<HLNInAppBrowserViewController> HLNInAppBrowserViewController::self()
{
    return std::static_pointer_cast<HLNInAppBrowserViewController>(shared_from_this());
}

// --- views ---

void HLNInAppBrowserViewController::createViews()
{
    auto view = this->view();
    const plat::Rect bounds = view->bounds();
    const double width = bounds.size.width;
    const double height = bounds.size.height;
    // Only the exact text "top" puts the toolbar at the top; any other value, the default "bottom"
    // included, lays it out at the bottom.
    const bool top = m_browserOptions.toolbarposition == "top";

    // A view that is not the host's: nothing of the engine's content, no app schemes.
    plat::WebViewConfiguration configuration;
    configuration.userContentController = plat::UserContentController::create();
    configuration.allowFileAccessFromFileURLs = false;
    configuration.servesAppSchemes = false;
    m_webView = plat::WebViewFactory::shared()->createWebView(configuration);
    m_webView->setNavigationDelegate(std::static_pointer_cast<plat::WebViewNavigationDelegate>(self()));

    plat::Rect webFrame = bounds;
    // The web area leaves room for the toolbar plus the address bar (65 points) when location is
    // on, or for the toolbar alone (44 points) otherwise; a 480-point view gives 415 or 436.
    webFrame.size.height -= m_browserOptions.location ? kFooterHeight : kToolbarHeight;
    m_webViewContainer = plat::makeWebViewHierarchy(*m_webView, webFrame);
    m_webViewContainer->setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleHeight);
    m_webViewContainer->setBackgroundColor(plat::Color{1, 1, 1, 1});
    view->addSubview(m_webViewContainer);
    // Sent to the back so the toolbar, label and spinner added afterwards draw above it.
    view->sendSubviewToBack(m_webViewContainer);

    m_spinner = std::make_shared<plat::ActivityIndicatorView>(plat::ActivityIndicatorStyle::Gray);
    m_spinner->setAutoresizingMask(plat::kAutoresizingFlexibleLeftMargin | plat::kAutoresizingFlexibleRightMargin
                                   | plat::kAutoresizingFlexibleTopMargin | plat::kAutoresizingFlexibleBottomMargin);
    // The spinner's top-left corner, not its middle, is placed at the web area's centre; the
    // flexible margins keep it in place as the view resizes.
    m_spinner->setFrame(plat::Rect(webFrame.origin.x + webFrame.size.width / 2, webFrame.origin.y + webFrame.size.height / 2,
                                   kSpinnerSize, kSpinnerSize));
    m_spinner->setHidesWhenStopped(true);
    m_spinner->setUserInteractionEnabled(false);
    m_spinner->stopAnimating();

    // Button actions capture a weak pointer so the items, which the screen owns, do not keep the
    // screen alive through a cycle.
    std::weak_ptr<HLNInAppBrowserViewController> weakSelf = self();
    m_closeButton = plat::BarButtonItem::withSystemItem(plat::BarButtonSystemItem::Done, [weakSelf] {
        if (auto screen = weakSelf.lock())
            screen->close();
    });
    auto flexibleSpace = plat::BarButtonItem::withSystemItem(plat::BarButtonSystemItem::FlexibleSpace);
    auto fixedSpace = plat::BarButtonItem::withSystemItem(plat::BarButtonSystemItem::FixedSpace);
    fixedSpace->setWidth(kFixedSpaceWidth);

    // A bottom toolbar sits at height − 44 with a flexible top margin so it stays at the bottom on
    // resize; a top toolbar starts at y 0, and rePositionViews later moves it below the status
    // bar.
    m_toolbar = std::make_shared<plat::Toolbar>(plat::Rect(0, top ? 0 : height - kToolbarHeight, width, kToolbarHeight));
    m_toolbar->setAutoresizingMask(top ? plat::kAutoresizingFlexibleWidth
                                       : plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleTopMargin);
    m_toolbar->setBarStyle(plat::BarStyle::Black);

    // With a bottom toolbar the label sits just above it at height − 65; with a top toolbar it
    // takes the bottom 21 points at height − 21.
    const double labelY = top ? height - kLocationBarHeight : height - kFooterHeight;
    m_addressLabel = std::make_shared<plat::Label>(plat::Rect(kLabelInset, labelY, width - kLabelInset, kLocationBarHeight));
    m_addressLabel->setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleRightMargin
                                        | plat::kAutoresizingFlexibleTopMargin);
    m_addressLabel->setBackgroundColor(plat::Color{0, 0, 0, 0});
    m_addressLabel->setBaselineAdjustment(plat::BaselineAdjustment::AlignCenters);
    m_addressLabel->setLineBreakMode(plat::LineBreakMode::TruncateTail);
    m_addressLabel->setMinimumScaleFactor(kMinimumLabelTextSize / kLabelFontSize);
    m_addressLabel->setNumberOfLines(1);
    m_addressLabel->setShadowOffset({0, -1});
    m_addressLabel->setText(localized("Loading..."));
    m_addressLabel->setTextAlignment(plat::TextAlignment::Left);
    m_addressLabel->setTextColor(plat::Color{1, 1, 1, 1});

    m_forwardButton = plat::BarButtonItem::withTitle(localized("►"), plat::BarButtonItemStyle::Plain, [weakSelf] {
        if (auto screen = weakSelf.lock())
            screen->goForward();
    });
    m_backButton = plat::BarButtonItem::withTitle(localized("◄"), plat::BarButtonItemStyle::Plain, [weakSelf] {
        if (auto screen = weakSelf.lock())
            screen->goBack();
    });
    // The close button must stay first, because setCloseButtonTitle replaces item 0.
    m_toolbar->setItems({m_closeButton, flexibleSpace, m_backButton, fixedSpace, m_forwardButton});

    view->setBackgroundColor(kScreenGrey);
    view->addSubview(m_toolbar);
    view->addSubview(m_addressLabel);
    view->addSubview(m_spinner);
}

void HLNInAppBrowserViewController::setWebViewFrame(const plat::Rect& frame)
{
    plat::log("Setting the WebView's frame to " + rectText(frame));
    // Moves the container that holds the web view rather than the web view itself.
    m_webViewContainer->setFrame(frame);
}

void HLNInAppBrowserViewController::setCloseButtonTitle(const std::string& title)
{
    std::weak_ptr<HLNInAppBrowserViewController> weakSelf = self();
    // Builds a new titled item instead of retitling the old one, puts it into slot 0 of a copy of
    // the items, and sets the copy back so the toolbar shows the change.
    m_closeButton = plat::BarButtonItem::withTitle(title, plat::BarButtonItemStyle::Bordered, [weakSelf] {
        if (auto screen = weakSelf.lock())
            screen->close();
    });
    m_closeButton->setEnabled(true);
    m_closeButton->setTintColor(kCaptionTint);
    plat::BarButtonItems items = m_toolbar->items();
    items[0] = m_closeButton;
    m_toolbar->setItems(std::move(items));
}

void HLNInAppBrowserViewController::showLocationBar(bool show)
{
    // Does nothing when the label is already in the requested state; for example, show=true with a
    // visible label gives false != true and returns.
    if (m_addressLabel->isHidden() != show)
        return;
    const plat::Rect bounds = view()->bounds();
    const bool toolbarShown = !m_toolbar->isHidden();
    if (show) {
        m_addressLabel->setHidden(false);
        plat::Rect frame = bounds;
        // With the toolbar shown the web area gives up 65 points, otherwise 21 for the label
        // alone; the label is then placed right below the web area.
        frame.size.height -= toolbarShown ? kFooterHeight : kLocationBarHeight;
        setWebViewFrame(frame);
        plat::Rect labelFrame = m_addressLabel->frame();
        labelFrame.origin.y = frame.size.height;
        m_addressLabel->setFrame(labelFrame);
    } else {
        m_addressLabel->setHidden(true);
        plat::Rect frame = bounds;
        // Once the label is hidden, the web area gives up only the toolbar's height, if the
        // toolbar is shown.
        if (toolbarShown)
            frame.size.height -= kToolbarHeight;
        setWebViewFrame(frame);
    }
}

void HLNInAppBrowserViewController::showToolBar(bool show, const std::string& position)
{
    // Applies the same no-op guard as showLocationBar, here on the toolbar's hidden state.
    if (m_toolbar->isHidden() != show)
        return;
    const bool labelShown = !m_addressLabel->isHidden();
    plat::Rect frame = view()->bounds();
    if (show) {
        m_toolbar->setHidden(false);
        if (labelShown) {
            frame.size.height -= kFooterHeight;
            plat::Rect labelFrame = m_addressLabel->frame();
            labelFrame.origin.y = frame.size.height;
            m_addressLabel->setFrame(labelFrame);
        }
        // Only the exact "top" shifts the web area down by the toolbar's current height.
        if (position == "top")
            frame.origin.y += m_toolbar->frame().size.height;
        setWebViewFrame(frame);
    } else {
        m_toolbar->setHidden(true);
        if (labelShown) {
            // With the toolbar hidden but the label shown, the web area gives up only the label's
            // 21 points, and the label moves to just below it.
            frame.size.height -= kLocationBarHeight;
            setWebViewFrame(frame);
            plat::Rect labelFrame = m_addressLabel->frame();
            labelFrame.origin.y = frame.size.height;
            m_addressLabel->setFrame(labelFrame);
        } else {
            setWebViewFrame(frame);
        }
    }
}

double HLNInAppBrowserViewController::getStatusBarOffset()
{
    // Returns 0 on platform versions below 7.0. Otherwise it returns the status bar's shorter
    // side, so a 320×20 bar gives 20 in either orientation.
    if (plat::compareVersions(plat::Device::current().platformVersion(), "7.0") < 0)
        return 0;
    const plat::Size size = plat::Application::shared()->statusBarFrame().size;
    return std::min(size.width, size.height);
}

void HLNInAppBrowserViewController::rePositionViews()
{
    // Acts only for a top toolbar: the web area starts at y 44 and the toolbar moves down by the
    // status-bar offset. It runs on every viewWillAppear.
    if (m_browserOptions.toolbarposition != "top")
        return;
    plat::Rect webFrame = m_webViewContainer->frame();
    webFrame.origin.y = kToolbarHeight;
    m_webViewContainer->setFrame(webFrame);
    plat::Rect toolbarFrame = m_toolbar->frame();
    toolbarFrame.origin.y = getStatusBarOffset();
    m_toolbar->setFrame(toolbarFrame);
}

void HLNInAppBrowserViewController::viewWillAppear(bool animated)
{
    plat::ViewController::viewWillAppear(animated);
    plat::Application::shared()->setStatusBarStyle(preferredStatusBarStyle());
    rePositionViews();
}

// --- loads ---

void HLNInAppBrowserViewController::applyRegisteredUserAgent()
{
    auto userAgent = plat::UserDefaults::standard().string(kRegisteredUserAgentKey);
    // Sets the agent only when one is registered and it differs from the current custom agent.
    if (userAgent && *userAgent != m_webView->customUserAgent())
        m_webView->setCustomUserAgent(*userAgent);
}

void HLNInAppBrowserViewController::startLoad(const std::string& url)
{
    if (m_closed)
        return;
    applyRegisteredUserAgent();
    m_webView->loadRequest(url);
}

void HLNInAppBrowserViewController::navigateTo(const plat::Url& url)
{
    if (m_closed)
        return;
    // A nonzero token means the lock is held, so the URL loads at once; 0 means no grant has come
    // yet.
    if (m_userAgentLockToken != 0) {
        startLoad(url.absoluteString());
        return;
    }
    // Each call made before the grant overwrites the pending URL, so navigating to A and then B
    // before the grant loads only B.
    m_pendingURL = url.absoluteString();
    if (m_waitingForLock)
        return;  // the grant loads the latest URL
    m_waitingForLock = true;
    std::weak_ptr<HLNInAppBrowserViewController> weakSelf = self();
    HLNUserAgentUtil::acquireLock([weakSelf](std::int64_t token) {
        auto screen = weakSelf.lock();
        // The grant can arrive after the screen is gone or closed; the token is then handed back
        // at once so no dead screen holds the process-wide lock.
        if (!screen || screen->m_closed) {
            HLNUserAgentUtil::releaseLock(&token);
            return;
        }
        screen->m_waitingForLock = false;
        screen->m_userAgentLockToken = token;
        // Registers this screen's user agent under the token before the pending load starts; the
        // exchange clears the pending URL so it is loaded only once.
        HLNUserAgentUtil::setUserAgent(screen->m_userAgent, token);
        std::optional<std::string> url = std::exchange(screen->m_pendingURL, std::nullopt);
        if (url)
            screen->startLoad(*url);
    });
}

void HLNInAppBrowserViewController::goBack()
{
    if (m_closed)
        return;
    applyRegisteredUserAgent();
    m_webView->goBack();
}

void HLNInAppBrowserViewController::goForward()
{
    if (m_closed)
        return;
    applyRegisteredUserAgent();
    m_webView->goForward();
}

void HLNInAppBrowserViewController::close()
{
    // The strong reference keeps the screen alive even if browserExit lets the plugin drop its own
    // reference while close() is still running.
    auto keepAlive = self();
    HLNUserAgentUtil::releaseLock(&m_userAgentLockToken);
    // Setting the flag before calling the delegate turns any load or callback triggered from
    // browserExit into a no-op.
    m_closed = true;
    m_pendingURL.reset();
    m_currentURL.reset();
    if (auto delegate = navigationDelegate())
        delegate->browserExit();
    std::weak_ptr<HLNInAppBrowserViewController> weakSelf = keepAlive;
    // Dismissal is posted to run on a later main-queue pass and is skipped if the screen is gone
    // by then; the parent is used when there is no presenting controller.
    plat::mainQueue().post([weakSelf] {
        auto screen = weakSelf.lock();
        if (!screen)
            return;
        auto presenter = screen->presentingViewController();
        if (!presenter)
            presenter = screen->parentViewController();
        if (presenter)
            presenter->dismissViewControllerAnimated(true);
    });
}

void HLNInAppBrowserViewController::updateButtons()
{
    m_backButton->setEnabled(m_webView->canGoBack());
    m_forwardButton->setEnabled(m_webView->canGoForward());
}

plat::NavigationPolicy HLNInAppBrowserViewController::decidePolicyForNavigationAction(plat::WebView& webView,
                                                                                    const plat::NavigationAction& action)
{
    auto delegate = navigationDelegate();
    // Without a delegate, or once the screen is closed, every navigation is cancelled.
    if (!delegate || m_closed)
        return plat::NavigationPolicy::Cancel;
    // Keeps the screen alive across the delegate's decision, which may close it.
    auto keepAlive = self();
    plat::NavigationPolicy policy = delegate->browserShouldStartLoad(webView, action);
    // Only allowed navigations that stay in this view get the registered user agent; navigations
    // targeting a new window pass through without it.
    if (policy == plat::NavigationPolicy::Allow && !action.targetsNewWindow)
        applyRegisteredUserAgent();
    return policy;
}

void HLNInAppBrowserViewController::announceLoad(plat::WebView& webView, const std::string& url)
{
    // Clears the deferral so a later commit or redirect of the same load does not announce it a
    // second time.
    m_startAwaitsURL = false;
    m_currentURL = plat::Url::parse(url);
    if (auto delegate = navigationDelegate())
        delegate->browserDidStartLoad(webView, url);
}

void HLNInAppBrowserViewController::didStartNavigation(plat::WebView& webView)
{
    m_addressLabel->setText(localized("Loading..."));
    updateButtons();
    m_spinner->startAnimating();
    // A load of the host's (navigateTo, back, forward) is named at once; one the page
    // started itself still shows the page it leaves, and is named at its commit.
    const std::string url = webView.url();
    // If the view's URL still equals the committed page, the new load's URL is not known yet. A
    // link clicked on page P reports P and is deferred; navigateTo(Q) reports Q and is announced
    // at once. A first load, with an empty committed URL, is always announced.
    if (!webView.committedUrl().empty() && url == webView.committedUrl()) {
        m_startAwaitsURL = true;
        return;
    }
    announceLoad(webView, url);
}

void HLNInAppBrowserViewController::didReceiveServerRedirect(plat::WebView& webView)
{
    // During a deferred load, a redirect that still reports the old page is ignored; one that
    // shows a new URL announces it and clears the deferral.
    if (m_startAwaitsURL && webView.url() == webView.committedUrl())
        return;
    announceLoad(webView, webView.url());
}

void HLNInAppBrowserViewController::didCommitNavigation(plat::WebView& webView)
{
    if (m_startAwaitsURL)
        announceLoad(webView, webView.url());
}

void HLNInAppBrowserViewController::didFinishNavigation(plat::WebView& webView)
{
    // Shows the URL taken at the start or redirect, or blanks the label when none is known.
    m_addressLabel->setText(m_currentURL ? m_currentURL->absoluteString() : std::string());
    updateButtons();
    m_spinner->stopAnimating();
    // Asked in the screen's own world, where no page script can answer for the page.
    std::weak_ptr<HLNInAppBrowserViewController> weakSelf = self();
    // Only an error-free result of exactly true, with the lock held, restores prevUserAgent under
    // the token. The delegate's finish waits for the reply and is skipped if the screen closed in
    // the meantime.
    webView.callAsyncJavaScript("return document.body == null;", plat::Value::object(), kScriptWorld,
                                [weakSelf](const plat::JavaScriptResult& result) {
                                    auto screen = weakSelf.lock();
                                    if (!screen || screen->m_closed)
                                        return;
                                    if (!result.error && result.value == true && screen->m_userAgentLockToken != 0)
                                        HLNUserAgentUtil::setUserAgent(screen->m_prevUserAgent,
                                                                       screen->m_userAgentLockToken);
                                    if (auto delegate = screen->navigationDelegate())
                                        delegate->browserDidFinishLoad(*screen->m_webView);
                                });
}

void HLNInAppBrowserViewController::didFailNavigation(plat::WebView& webView, const plat::WebError& error)
{
    plat::log(plat::formatC("webView:didFailLoadWithError - %ld: %s", error.code, error.description.c_str()));
    updateButtons();
    m_spinner->stopAnimating();
    m_addressLabel->setText(localized("Load Error"));
    // A deferred load that fails before commit is announced here, with the failing URL or the
    // view's URL when the error carries none, so the delegate sees a start before the failure.
    if (m_startAwaitsURL)
        announceLoad(webView, error.failingUrl.empty() ? webView.url() : error.failingUrl);
    if (auto delegate = navigationDelegate())
        delegate->browserDidFailLoad(webView, error);
}

// --- orientation ---

plat::InterfaceOrientationMask HLNInAppBrowserViewController::supportedInterfaceOrientations() const
{
    auto delegate = m_orientationDelegate.lock();
    // Orientation queries defer to the weakly held orientation delegate; without one, the screen
    // allows portrait only and allows rotation.
    return delegate ? delegate->supportedInterfaceOrientations() : plat::kInterfaceOrientationMaskPortrait;
}

bool HLNInAppBrowserViewController::shouldAutorotateToInterfaceOrientation(plat::InterfaceOrientation orientation) const
{
    auto delegate = m_orientationDelegate.lock();
    return delegate ? delegate->shouldAutorotateToInterfaceOrientation(orientation) : true;
}

bool HLNInAppBrowserViewController::shouldAutorotate() const
{
    auto delegate = m_orientationDelegate.lock();
    return delegate ? delegate->shouldAutorotate() : true;
}
