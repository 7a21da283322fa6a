#pragma once
// The running application: its state, its delegate, its key window, the status bar,
// URLs handed to the desktop and background tasks. The model is scripted: tests (and
// the GTK backend, which maps window and session events onto the same calls) drive the
// life cycle with the simulate…() calls. Each life-cycle call updates the state, calls
// the delegate's method, then posts the notification named in Notifications.h on
// NotificationCenter::defaultCenter() (sender: the Application, no object).
//
// Status bar: hidden flag, style, orientation and height are plain fields the host and
// the status bar plugin read and write. When the appearance is view-controller based
// (the Info.plist key "UIViewControllerBasedStatusBarAppearance", read at launch; yes
// when absent), updateStatusBarAppearance() takes the hidden flag and the style from
// the key window's top view controller; otherwise it leaves both alone. Changes of the
// hidden flag post ApplicationDidChangeStatusBarHiddenNotification (object: the new
// bool) and, like height changes, ApplicationDidChangeStatusBarFrameNotification.
// A tap on the status bar (simulateStatusBarTap; on the desktop, a click on a view
// that stands for it) scrolls the key window's one scroll view that scrolls to the top.
// The desktop has no status bar of its own: the model's defaults stand (shown, 20
// points high, portrait), so a page's strip behind it shows as a coloured band.
//
// Device: the interface idiom (unspecified on the desktop) is a plain field. The device
// orientation (unknown until set) posts DeviceOrientationDidChangeNotification when it
// changes; attemptRotationToDeviceOrientation() asks the interface to follow it, which
// the model only counts. Nothing rotates on a desktop: its backend reports the window's
// shape instead (setOrientationForWindowSize: wider than tall is landscape).
//
// Ownership: one shared instance (shared()); it owns its delegate; the key window is a
// weak link (the delegate owns the window). Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/BackgroundTasks.h"
#include "platform/foundation/Service.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Orientation.h"
#include "platform/ui/Rect.h"

namespace plat {

class ApplicationDelegate;
class Window;

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };

enum class StatusBarStyle { Default = 0, LightContent = 1 };

enum class UserInterfaceIdiom { Unspecified = -1, Phone = 0, Pad = 1 };

class Application {
public:
    // The process's application; created on first use.
    static Service<Application>& service();
    static std::shared_ptr<Application> shared();
    // Replaces it; null makes a fresh one on next use (tests).
    static void setShared(std::shared_ptr<Application> application);

    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Inactive until launched.
    ApplicationState state() const { return m_state; }

    std::shared_ptr<ApplicationDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { m_delegate = std::move(delegate); }

    // --- life cycle (scripted) ---
    // Runs the delegate's launch chain, then becomes active; returns the chain's answer.
    // Launching without a delegate is fatal; a second launch does nothing and answers false.
    bool simulateLaunch(const Value& launchOptions = nullptr);
    // Runs the delegate's launch chain only, under the same rules; the state stays
    // Inactive. The desktop backend uses it: there the application becomes active when
    // its window first gets the focus.
    bool finishLaunching(const Value& launchOptions = nullptr);
    bool isLaunched() const { return m_launched; }
    void simulateResignActive();     // → Inactive
    void simulateEnterBackground();  // → Background
    void simulateEnterForeground();  // → Inactive
    void simulateBecomeActive();     // → Active
    void simulateWillTerminate();
    // Delegate, then the notification, then the key window's root view controller.
    void simulateMemoryWarning();
    // A URL handed over by another program: the delegate's openURL answer (false without a delegate).
    bool simulateOpenURL(const std::optional<Url>& url, const std::optional<std::string>& sourceApplication = std::nullopt,
                         const Value& annotation = nullptr);

    // --- windows ---
    std::shared_ptr<Window> keyWindow() const { return m_keyWindow.lock(); }
    void setKeyWindow(const std::shared_ptr<Window>& window) { m_keyWindow = window; }
    // The delegate's answer, or all orientations when it does not answer.
    InterfaceOrientationMask supportedInterfaceOrientationsForWindow(const Window& window);

    // --- status bar ---
    bool isStatusBarHidden() const { return m_statusBarHidden; }
    void setStatusBarHidden(bool hidden);
    StatusBarStyle statusBarStyle() const { return m_statusBarStyle; }
    void setStatusBarStyle(StatusBarStyle style) { m_statusBarStyle = style; }
    InterfaceOrientation statusBarOrientation() const { return m_statusBarOrientation; }
    void setStatusBarOrientation(InterfaceOrientation orientation) { m_statusBarOrientation = orientation; }
    // Height of the status bar while shown (20 by default; negative values are ignored).
    double statusBarHeight() const { return m_statusBarHeight; }
    void setStatusBarHeight(double height);
    // The strip at the top of the main screen; the zero rectangle while hidden.
    Rect statusBarFrame() const;
    bool viewControllerBasedStatusBarAppearance() const { return m_viewControllerBasedStatusBarAppearance; }
    void setViewControllerBasedStatusBarAppearance(bool value) { m_viewControllerBasedStatusBarAppearance = value; }
    // The main bundle's "UIViewControllerBasedStatusBarAppearance" as a flag; yes when absent.
    static bool declaredViewControllerBasedStatusBarAppearance();
    void updateStatusBarAppearance();
    // A tap on the status bar: among the key window's visible scroll views, the one whose
    // scrollsToTop flag is set (none when several are) scrolls to the top if its
    // delegate agrees. Answers whether a scroll view scrolled.
    bool simulateStatusBarTap();

    // --- device ---
    UserInterfaceIdiom userInterfaceIdiom() const { return m_userInterfaceIdiom; }
    void setUserInterfaceIdiom(UserInterfaceIdiom idiom) { m_userInterfaceIdiom = idiom; }
    DeviceOrientation deviceOrientation() const { return m_deviceOrientation; }
    // Posts DeviceOrientationDidChangeNotification (object: the new DeviceOrientation)
    // when the value changes.
    void setDeviceOrientation(DeviceOrientation orientation);
    // Asks the interface to turn to the device's orientation; the model counts the requests.
    void attemptRotationToDeviceOrientation() { ++m_rotationAttempts; }
    int rotationAttempts() const { return m_rotationAttempts; }
    // The desktop's orientation: a window wider than tall is landscape (interface 3, held
    // as device 3), any other shape portrait. Sets the status-bar and device orientations.
    void setOrientationForWindowSize(Size size);

    // --- network activity indicator (a desktop has none; the model keeps the flag) ---
    bool isNetworkActivityIndicatorVisible() const { return m_networkActivityIndicatorVisible; }
    void setNetworkActivityIndicatorVisible(bool visible) { m_networkActivityIndicatorVisible = visible; }

    // --- hand-off to the desktop ---
    // The URL that opens this application's page of the system settings (the desktop's
    // opener logs it when nothing takes it).
    static constexpr const char* kOpenSettingsURLString = "app-settings:";
    // Hands the URL to the desktop's default handler: records it, then passes it to the
    // opener, whose answer it returns. Without an opener (the model) the answer is true.
    bool openURL(const Url& url);
    const std::vector<Url>& openedURLs() const { return m_openedURLs; }
    // What hands URLs to the desktop (the GTK backend installs one; null: none).
    using URLOpener = std::function<bool(const Url&)>;
    void setURLOpener(URLOpener opener) { m_urlOpener = std::move(opener); }
    // Whether some application takes the URL: the installed checker's answer (the GTK
    // backend asks for the desktop's default handler of the URL's scheme), otherwise
    // whether the model's table holds the URL's scheme. The table starts empty.
    bool canOpenURL(const Url& url) const;
    // Adds a scheme (any case) to the model's table.
    void addOpenableScheme(const std::string& scheme);
    using URLChecker = std::function<bool(const Url&)>;
    void setCanOpenURLChecker(URLChecker checker) { m_canOpenChecker = std::move(checker); }

    // --- remote notifications (recorded: a desktop grants them and has no device token) ---
    void registerForRemoteNotifications() { ++m_remoteNotificationRegistrations; }
    int remoteNotificationRegistrations() const { return m_remoteNotificationRegistrations; }
    // The older settings registration, with the alert, badge and sound bits (types).
    void registerUserNotificationSettings(unsigned types) { m_userNotificationSettings.push_back(types); }
    const std::vector<unsigned>& userNotificationSettings() const { return m_userNotificationSettings; }

    // --- background tasks (see BackgroundTasks) ---
    BackgroundTaskId beginBackgroundTask(std::string name, std::function<void()> expiryHandler);
    void endBackgroundTask(BackgroundTaskId id);

    // --- ending the run (desktop) ---
    // The status the process ends with once the run is over: 0 until set.
    int exitStatus() const { return m_exitStatus; }
    void setExitStatus(int status) { m_exitStatus = status; }
    // Asks the platform to end the run as the window's close button does. The backend
    // that runs the application installs the quit handler; without one (the model) the
    // request is only recorded.
    void requestQuit(const std::string& reason);
    bool isQuitRequested() const { return m_quitRequested; }
    // What ends the run (the GTK backend installs one; null: none).
    using QuitHandler = std::function<void(const std::string& reason)>;
    void setQuitHandler(QuitHandler handler) { m_quitHandler = std::move(handler); }

private:
    // Calls the delegate's method (when there is a delegate), then posts the notification.
    void deliver(void (ApplicationDelegate::*method)(Application&), const char* notification);

    ApplicationState m_state = ApplicationState::Inactive;
    bool m_launched = false;
    std::shared_ptr<ApplicationDelegate> m_delegate;
    std::weak_ptr<Window> m_keyWindow;
    bool m_statusBarHidden = false;
    StatusBarStyle m_statusBarStyle = StatusBarStyle::Default;
    InterfaceOrientation m_statusBarOrientation = InterfaceOrientation::Portrait;
    double m_statusBarHeight = 20;
    bool m_viewControllerBasedStatusBarAppearance = true;
    UserInterfaceIdiom m_userInterfaceIdiom = UserInterfaceIdiom::Unspecified;
    DeviceOrientation m_deviceOrientation = DeviceOrientation::Unknown;
    int m_rotationAttempts = 0;
    std::vector<Url> m_openedURLs;
    URLOpener m_urlOpener;
    URLChecker m_canOpenChecker;
    std::set<std::string> m_openableSchemes;
    bool m_networkActivityIndicatorVisible = false;
    int m_remoteNotificationRegistrations = 0;
    std::vector<unsigned> m_userNotificationSettings;
    int m_exitStatus = 0;
    bool m_quitRequested = false;
    QuitHandler m_quitHandler;
};

}  // namespace plat
