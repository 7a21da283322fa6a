/*
 * Implements the application model. One Application lives in a main-thread Service. Each
 * life-cycle call sets the state and goes through deliver(), which calls the delegate's hook and
 * then posts the matching notification. Launching runs the delegate's interceptor chain once, and
 * simulateLaunch adds the move to Active only on the first launch. Status bar and device setters
 * post notifications only when the value really changes. URL hand-off, background tasks and quit
 * requests go to installed handlers, are forwarded, or are only recorded.
 */
#include "platform/ui/Application.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace plat {

namespace {
// constinit forces this object to be initialised before any dynamic initialiser runs, so shared()
// can be reached from other static initialisers without an ordering problem.
constinit Service<Application> g_service("Application", ServiceThreads::Main, service_order::kUi + 30);
}

Service<Application>& Application::service() { return g_service; }
std::shared_ptr<Application> Application::shared() { return g_service.get(); }
void Application::setShared(std::shared_ptr<Application> application)
{
    g_service.replace(std::move(application));
}

Application::Application() = default;
Application::~Application() = default;

// --- life cycle ---

void Application::deliver(void (ApplicationDelegate::*method)(Application&), const char* notification)
{
    // The local shared_ptr copy keeps the delegate alive through the hook even if the hook
    // replaces it with setDelegate. The notification below is posted whether or not there is a
    // delegate.
    if (auto delegate = m_delegate)
        ((*delegate).*method)(*this);
    NotificationCenter::defaultCenter().post(notification, this);
}

bool Application::finishLaunching(const Value& launchOptions)
{
    // This check comes before the launched check, so a missing delegate is fatal even on a
    // repeated call.
    if (!m_delegate)
        fatal("Application: cannot launch without a delegate.");
    if (m_launched) {
        log("Application: already launched.");
        return false;
    }
    // The flag is set before the delegate runs, so a launch started from inside the chain takes
    // the already-launched branch and answers false.
    m_launched = true;
    // The Info.plist key is read here only; a later setViewControllerBasedStatusBarAppearance call
    // overrides it for good, because a second launch returns before reaching this line.
    m_viewControllerBasedStatusBarAppearance = declaredViewControllerBasedStatusBarAppearance();
    auto delegate = m_delegate;
    return delegate->launch(*this, launchOptions);
}

bool Application::simulateLaunch(const Value& launchOptions)
{
    // The flag is captured before finishLaunching sets it. A repeated simulateLaunch therefore
    // answers false and does not deliver a second become-active. A first launch whose chain
    // answers false still becomes active.
    const bool wasLaunched = m_launched;
    const bool result = finishLaunching(launchOptions);
    if (!wasLaunched)
        simulateBecomeActive();
    return result;
}

void Application::simulateResignActive()
{
    m_state = ApplicationState::Inactive;
    deliver(&ApplicationDelegate::applicationWillResignActive, ApplicationWillResignActiveNotification);
}

void Application::simulateEnterBackground()
{
    m_state = ApplicationState::Background;
    deliver(&ApplicationDelegate::applicationDidEnterBackground, ApplicationDidEnterBackgroundNotification);
}

void Application::simulateEnterForeground()
{
    m_state = ApplicationState::Inactive;
    deliver(&ApplicationDelegate::applicationWillEnterForeground, ApplicationWillEnterForegroundNotification);
}

void Application::simulateBecomeActive()
{
    m_state = ApplicationState::Active;
    deliver(&ApplicationDelegate::applicationDidBecomeActive, ApplicationDidBecomeActiveNotification);
}

void Application::simulateWillTerminate()
{
    // The state is left as it was; only the delegate and the notification hear of termination.
    deliver(&ApplicationDelegate::applicationWillTerminate, ApplicationWillTerminateNotification);
}

void Application::simulateMemoryWarning()
{
    deliver(&ApplicationDelegate::applicationDidReceiveMemoryWarning, ApplicationDidReceiveMemoryWarningNotification);
    // Without a key window, or without a root view controller, only the delegate and the
    // notification see the warning.
    if (auto window = keyWindow()) {
        if (auto root = window->rootViewController())
            root->didReceiveMemoryWarning();
    }
}

bool Application::simulateOpenURL(const std::optional<Url>& url, const std::optional<std::string>& sourceApplication,
                                  const Value& annotation)
{
    auto delegate = m_delegate;
    return delegate && delegate->openURL(*this, url, sourceApplication, annotation);
}

// --- windows ---

InterfaceOrientationMask Application::supportedInterfaceOrientationsForWindow(const Window& window)
{
    auto delegate = m_delegate;
    if (delegate) {
        // An answer that holds a mask, even an empty one, is returned as given. Only "no answer"
        // falls back to all orientations.
        if (auto answer = delegate->supportedInterfaceOrientationsForWindow(*this, window))
            return *answer;
    }
    return kInterfaceOrientationMaskAll;
}

// --- status bar ---

void Application::setStatusBarHidden(bool hidden)
{
    // Setting the same value posts nothing. A real change posts the hidden notification with the
    // new flag, then the frame notification, since statusBarFrame() switches between the zero
    // rectangle and the strip.
    if (hidden == m_statusBarHidden)
        return;
    m_statusBarHidden = hidden;
    NotificationCenter::defaultCenter().post(ApplicationDidChangeStatusBarHiddenNotification, this, hidden);
    NotificationCenter::defaultCenter().post(ApplicationDidChangeStatusBarFrameNotification, this);
}

void Application::setDeviceOrientation(DeviceOrientation orientation)
{
    if (orientation == m_deviceOrientation)
        return;
    m_deviceOrientation = orientation;
    NotificationCenter::defaultCenter().post(DeviceOrientationDidChangeNotification, this, orientation);
}

void Application::setOrientationForWindowSize(Size size)
{
    // Width must strictly exceed height. For example, 800×600 gives LandscapeRight and device
    // LandscapeLeft, while 600×600 counts as portrait. The status-bar orientation setter posts
    // nothing; the device setter posts only when the value changes.
    const bool landscape = size.width > size.height;
    setStatusBarOrientation(landscape ? InterfaceOrientation::LandscapeRight : InterfaceOrientation::Portrait);
    setDeviceOrientation(landscape ? DeviceOrientation::LandscapeLeft : DeviceOrientation::Portrait);
}

void Application::setStatusBarHeight(double height)
{
    // Written as !(height >= 0) so that NaN is rejected too, since every comparison with NaN is
    // false. While the bar is hidden, its frame stays the zero rectangle, so no frame notification
    // is posted.
    if (!(height >= 0) || height == m_statusBarHeight)
        return;
    m_statusBarHeight = height;
    if (!m_statusBarHidden)
        NotificationCenter::defaultCenter().post(ApplicationDidChangeStatusBarFrameNotification, this);
}

Rect Application::statusBarFrame() const
{
    if (m_statusBarHidden)
        return {};
    // The width is read from the main screen at each call, so it follows screen changes without
    // any stored copy.
    return Rect(0, 0, Screen::main()->bounds().size.width, m_statusBarHeight);
}

bool Application::declaredViewControllerBasedStatusBarAppearance()
{
    constexpr const char* kKey = "UIViewControllerBasedStatusBarAppearance";
    const auto bundle = Bundle::main();
    // An absent key gives true; a present key gives its flag value.
    return !bundle->objectForInfoDictionaryKey(kKey) || bundle->infoDictionaryFlag(kKey);
}

void Application::updateStatusBarAppearance()
{
    if (!m_viewControllerBasedStatusBarAppearance)
        return;
    const auto window = keyWindow();
    const auto top = window ? window->topViewController() : nullptr;
    // With no key window or no top view controller, the hidden flag and the style keep their
    // current values.
    if (!top)
        return;
    // The style is stored without a notification. The hidden flag goes through setStatusBarHidden,
    // which posts only if it changes.
    m_statusBarStyle = top->preferredStatusBarStyle();
    setStatusBarHidden(top->prefersStatusBarHidden());
}

namespace {

void collectScrollsToTop(const std::shared_ptr<View>& view, std::vector<std::shared_ptr<ScrollView>>& found)
{
    // A hidden view prunes its whole subtree, so scroll views inside hidden containers are never
    // counted.
    if (view->isHidden())
        return;
    if (auto scrollView = std::dynamic_pointer_cast<ScrollView>(view); scrollView && scrollView->scrollsToTop())
        found.push_back(scrollView);
    for (const auto& subview : view->subviews())
        collectScrollsToTop(subview, found);
}

}  // namespace

bool Application::simulateStatusBarTap()
{
    const auto window = keyWindow();
    if (!window)
        return false;
    std::vector<std::shared_ptr<ScrollView>> found;
    collectScrollsToTop(window, found);
    // Only exactly one candidate scrolls. For example, two scroll views with the flag set give
    // false, and neither of them moves.
    return found.size() == 1 && found.front()->scrollToTopForStatusBarTap();
}

// --- hand-off and background tasks ---

bool Application::openURL(const Url& url)
{
    // The URL is recorded even when the opener then declines it.
    m_openedURLs.push_back(url);
    return !m_urlOpener || m_urlOpener(url);
}

bool Application::canOpenURL(const Url& url) const
{
    // An installed checker replaces the scheme table entirely.
    if (m_canOpenChecker)
        return m_canOpenChecker(url);
    // Table entries are lowercased when added, and this lookup is an exact match against
    // url.scheme().
    return m_openableSchemes.contains(url.scheme());
}

void Application::addOpenableScheme(const std::string& scheme) { m_openableSchemes.insert(lowercase(scheme)); }

BackgroundTaskId Application::beginBackgroundTask(std::string name, std::function<void()> expiryHandler)
{
    // The Application keeps no record of the task; BackgroundTasks::shared() owns it.
    return BackgroundTasks::shared().begin(std::move(name), std::move(expiryHandler));
}

void Application::endBackgroundTask(BackgroundTaskId id) { BackgroundTasks::shared().end(id); }

// --- ending the run ---

void Application::requestQuit(const std::string& reason)
{
    // The flag is set before the handler runs, so the handler already sees isQuitRequested() as
    // true.
    m_quitRequested = true;
    if (auto handler = m_quitHandler)
        handler(reason);
}

}  // namespace plat
