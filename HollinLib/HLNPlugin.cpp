/*
 * Implements the plugin base class. It subscribes to host notifications through weak links and
 * guards the weak engine, host and delegate links with one mutex. Derived objects (web view,
 * scroll view, host view, preferences) are found by chaining through those links, and each
 * accessor returns null when a link in its chain is gone. initWithWebViewEngine() must run after a
 * std::shared_ptr owns the plugin, since every hook locks a weak self taken at that moment. The
 * host then sets the other links with setViewController() and setCommandDelegate().
 */
#include "HollinLib/HLNPlugin.h"

#include <filesystem>

#include "HollinLib/HLNNotifications.h"
#include "HollinLib/HLNPluginHost.h"
#include "HollinLib/HLNWebViewEngineProtocol.h"
#include "HollinLib/HollinPreferences.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

HLNPlugin::~HLNPlugin() = default;

void HLNPlugin::initWithWebViewEngine(const std::shared_ptr<HLNWebViewEngineProtocol>& engine)
{
    auto& center = plat::NotificationCenter::defaultCenter();
    // This is empty when no shared_ptr owns the plugin yet, and then every hook below silently
    // never runs.
    std::weak_ptr<HLNPlugin> weakSelf = weak_from_this();
    // Each captureless hook converts to a plain function pointer, and the token is kept in
    // m_observers so the subscription lasts as long as the plugin.
    auto subscribe = [&](const char* name, void (*hook)(HLNPlugin&, const plat::Notification&)) {
        m_observers.push_back(center.addObserver(
            name, nullptr,
            [weakSelf, hook](const plat::Notification& notification) {
                // The weak self is locked on each post, so a notification that arrives once the
                // plugin is gone does nothing.
                if (auto self = weakSelf.lock())
                    hook(*self, notification);
            },
            weakSelf));
    };
    subscribe(plat::ApplicationWillTerminateNotification, [](HLNPlugin& self, const plat::Notification&) { self.onAppTerminate(); });
    subscribe(plat::ApplicationDidReceiveMemoryWarningNotification,
              [](HLNPlugin& self, const plat::Notification&) { self.onMemoryWarning(); });
    subscribe(HLNPluginHandleOpenURLNotification,
              [](HLNPlugin& self, const plat::Notification& notification) { self.handleOpenURL(notification); });
    subscribe(HLNPluginHandleOpenURLWithAppSourceAndAnnotationNotification,
              [](HLNPlugin& self, const plat::Notification& notification) {
                  self.handleOpenURLWithApplicationSourceAndAnnotation(notification);
              });
    // Only resets of this plugin's own web view; a missing web view matches nothing.
    subscribe(HLNPluginResetNotification, [](HLNPlugin& self, const plat::Notification& notification) {
        auto view = self.webView();
        if (view && notification.sender == view.get())
            self.onReset();
    });
    // The engine link is stored last, after the subscriptions, under the same mutex that the
    // getters take.
    std::lock_guard lock(m_linksMutex);
    m_webViewEngine = engine;
}

void HLNPlugin::handleOpenURL(const plat::Notification&) { }

void HLNPlugin::handleOpenURLWithApplicationSourceAndAnnotation(const plat::Notification&) { }

void HLNPlugin::dispose()
{
    std::lock_guard lock(m_linksMutex);
    // Both links are cleared under the lock; the engine link stays, so webView() still answers
    // after dispose().
    m_viewController.reset();
    m_commandDelegate.reset();
}

std::optional<bool> HLNPlugin::shouldOverrideLoadWithRequest(const plat::UrlRequest&, int) { return std::nullopt; }

HLNPlugin::Action HLNPlugin::actionNamed(std::string_view name) const
{
    // Heterogeneous lookup through std::less<> finds the string_view without building a
    // std::string.
    auto it = m_actions.find(name);
    return it == m_actions.end() ? nullptr : it->second;
}

std::shared_ptr<HLNWebViewEngineProtocol> HLNPlugin::webViewEngine() const
{
    std::lock_guard lock(m_linksMutex);
    return m_webViewEngine.lock();
}

std::shared_ptr<HLNPluginHost> HLNPlugin::viewController() const
{
    std::lock_guard lock(m_linksMutex);
    return m_viewController.lock();
}

std::shared_ptr<HLNViewController> HLNPlugin::hostViewController() const
{
    auto host = viewController();
    return host ? host->hostViewController() : nullptr;
}

std::shared_ptr<plat::ScrollView> HLNPlugin::webScrollView() const
{
    auto view = webView();
    if (!view)
        return nullptr;
    // Only direct subviews are searched, and the first one that is a ScrollView wins.
    for (const auto& subview : view->subviews()) {
        if (auto scrollView = std::dynamic_pointer_cast<plat::ScrollView>(subview))
            return scrollView;
    }
    return nullptr;
}

std::shared_ptr<plat::View> HLNPlugin::hostView() const
{
    auto host = viewController();
    return host ? host->hostView() : nullptr;
}

std::shared_ptr<const HollinPreferences> HLNPlugin::preferences() const
{
    if (auto host = viewController())
        return host->preferences();
    // This is a function-local static created once, so every call without a host returns the same
    // empty preferences object.
    static const auto empty = std::make_shared<const HollinPreferences>();
    return empty;
}

bool HLNPlugin::present(std::shared_ptr<plat::ViewController> viewController, std::function<void()> completion)
{
    // The host must itself be a platform view controller. Otherwise nothing is presented and the
    // completion is dropped without being called.
    auto presenter = std::dynamic_pointer_cast<plat::ViewController>(this->viewController());
    if (!presenter)
        return false;
    presenter->presentViewController(std::move(viewController), true, std::move(completion));
    return true;
}

void HLNPlugin::addObserverToken(const char* name, std::function<void(const plat::Notification&)> callback)
{
    // Unlike the hooks in initWithWebViewEngine(), this callback runs exactly as given, so any
    // liveness check is up to the caller; weakCall adds one.
    m_observers.push_back(
        plat::NotificationCenter::defaultCenter().addObserver(name, nullptr, std::move(callback), weak_from_this()));
}

void HLNPlugin::setViewController(std::weak_ptr<HLNPluginHost> viewController)
{
    std::lock_guard lock(m_linksMutex);
    m_viewController = std::move(viewController);
}

std::shared_ptr<HLNCommandDelegate> HLNPlugin::commandDelegate() const
{
    std::lock_guard lock(m_linksMutex);
    return m_commandDelegate.lock();
}

void HLNPlugin::setCommandDelegate(std::weak_ptr<HLNCommandDelegate> commandDelegate)
{
    std::lock_guard lock(m_linksMutex);
    m_commandDelegate = std::move(commandDelegate);
}

std::shared_ptr<plat::View> HLNPlugin::webView() const
{
    auto engine = webViewEngine();
    return engine ? engine->engineWebView() : nullptr;
}

std::shared_ptr<plat::ApplicationDelegate> HLNPlugin::appDelegate() const
{
    auto application = plat::Application::shared();
    return application ? application->delegate() : nullptr;
}

std::optional<std::string> HLNPlugin::pluginLocalizedString(const std::string& key) const
{
    const std::string folder = plat::Bundle::main()->pathForResource(className(), "bundle");
    std::error_code error;
    // The error_code overload keeps a filesystem failure from throwing, and such a failure is
    // treated like a missing folder.
    if (folder.empty() || !std::filesystem::is_directory(folder, error))
        return std::nullopt;
    return plat::Bundle(folder).localizedStringForKey(key);
}

std::shared_ptr<const plat::Image> HLNPlugin::pluginImageResource(const std::string& name) const
{
    const std::filesystem::path folder = className() + ".bundle";
    // Normalising removes '..' steps. For example, className Cam and name "../x.png" give "x.png",
    // whose first element is not "Cam.bundle", so it is refused. An absolute name replaces the
    // folder under operator/ and is refused the same way.
    const std::filesystem::path inside = (folder / name).lexically_normal();
    if (name.empty() || *inside.begin() != folder || inside == folder)
        return nullptr;
    return plat::Image::named(inside.string());
}
