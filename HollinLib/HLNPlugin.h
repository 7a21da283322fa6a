#pragma once
// HLNPlugin: base class of every plugin (engines included). The host owns each plugin
// (one instance per class, held by std::shared_ptr); the plugin's links back to the
// engine, the host and the command delegate are weak and may be read from any thread.
// Everything else (creation, hooks, actions, notifications) runs on the main thread.
//
// Creation has two phases: the factory constructs the object, then
// initWithWebViewEngine() subscribes it to the host notifications and stores the
// engine link (engines skip this). Destruction unsubscribes.
//
// Actions: a plugin lists the actions the page may call in its action table, in its
// constructor (addAction("name", &MyPlugin::name)). Nothing else can be called from
// the page.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "HollinLib/HLNInvokedUrlCommand.h"
#include "platform/foundation/NotificationCenter.h"

class HLNCommandDelegate;
class HLNPluginHost;
class HLNViewController;
class HLNWebViewEngineProtocol;
class HollinPreferences;

namespace plat {
class ApplicationDelegate;
class Image;
class ScrollView;
class UrlRequest;
class View;
class ViewController;
}  // namespace plat

namespace hln::detail {
template<typename Method>
struct MemberClass;
template<typename R, typename C, typename... A>
struct MemberClass<R (C::*)(A...)> {
    using type = C;
};
template<typename R, typename C, typename... A>
struct MemberClass<R (C::*)(A...) const> {
    using type = C;
};
// Calls `Method` on `self` with the arguments when it takes them, else without. A function
// template of its own, so that the branch not taken is never instantiated (a generic
// lambda's discarded branch is checked early by clang when it does not depend on the
// lambda's own parameters).
template<auto Method, typename Self, typename... Arguments>
void callWithArgumentsIfTaken(Self* self, Arguments&&... arguments)
{
    if constexpr (std::is_invocable_v<decltype(Method), Self*, Arguments...>)
        std::invoke(Method, self, std::forward<Arguments>(arguments)...);
    else
        std::invoke(Method, self);
}
}  // namespace hln::detail

class HLNPlugin : public std::enable_shared_from_this<HLNPlugin> {
public:
    using Action = void (HLNPlugin::*)(const HLNInvokedUrlCommand&);

    virtual ~HLNPlugin();
    HLNPlugin(const HLNPlugin&) = delete;
    HLNPlugin& operator=(const HLNPlugin&) = delete;

    // The class name the plugin is known by in config.xml and in the host's registry.
    virtual std::string className() const = 0;

    // Subscribes, in this order, to the application's will-terminate and memory-warning
    // notifications (plat::Application posts them), open-URL,
    // open-URL-with-source and reset (only when its sender is the engine's current web
    // view), then stores the engine link. The plugin must already be owned by a
    // std::shared_ptr.
    void initWithWebViewEngine(const std::shared_ptr<HLNWebViewEngineProtocol>& engine);

    // Hooks; empty in the base.
    virtual void pluginInitialize() {}
    virtual void onReset() {}
    virtual void onAppTerminate() {}
    virtual void onMemoryWarning() {}
    virtual void handleOpenURL(const plat::Notification& notification);
    virtual void handleOpenURLWithApplicationSourceAndAnnotation(const plat::Notification& notification);
    // Empties the host and delegate links (not the engine link). Overrides call the base.
    virtual void dispose();
    // The optional navigation hook: nullopt means the plugin does not implement it.
    virtual std::optional<bool> shouldOverrideLoadWithRequest(const plat::UrlRequest& request, int navigationType);

    // The action the page may call under `name` (without a colon), or null.
    Action actionNamed(std::string_view name) const;

    std::shared_ptr<HLNWebViewEngineProtocol> webViewEngine() const;
    std::shared_ptr<HLNPluginHost> viewController() const;
    void setViewController(std::weak_ptr<HLNPluginHost> viewController);
    // The host as the host view controller, with its view and its extension points
    // (status bar, autorotation, orientations); null when the host is another kind (test
    // hosts) or gone.
    std::shared_ptr<HLNViewController> hostViewController() const;
    std::shared_ptr<HLNCommandDelegate> commandDelegate() const;
    void setCommandDelegate(std::weak_ptr<HLNCommandDelegate> commandDelegate);
    // The engine's web view, or none when there is no engine.
    std::shared_ptr<plat::View> webView() const;
    // The web view's scroll view (the first scroll view among its subviews: engines show
    // web view → scroll view → content view), or none.
    std::shared_ptr<plat::ScrollView> webScrollView() const;
    // The host's own view (HLNPluginHost::hostView(): the host view controller's view once
    // loaded), over which plugins place what they show; none without a host or a view.
    std::shared_ptr<plat::View> hostView() const;
    // The host's preferences, shared, never copied per call; empty without a host. Safe
    // to read from any thread (the host writes them only before plugins exist).
    std::shared_ptr<const HollinPreferences> preferences() const;
    // Presents a screen from the host view controller (its presentViewController); false,
    // with no completion, when the host is not a view controller or is gone.
    bool present(std::shared_ptr<plat::ViewController> viewController, std::function<void()> completion = {});
    // The application's delegate.
    std::shared_ptr<plat::ApplicationDelegate> appDelegate() const;
    // The plugin's own resources: the folder "<className()>.bundle" in the main bundle.
    // The text for `key` from its strings (the default table; the desktop has no
    // translations, so the key itself), or none when the application has no such folder.
    std::optional<std::string> pluginLocalizedString(const std::string& key) const;
    // The picture "<className()>.bundle/<name>" of the main bundle (plat::Image::named:
    // "@2x" first on a double-scale screen), or none; a name that leads out of the
    // plugin's folder finds none.
    std::shared_ptr<const plat::Image> pluginImageResource(const std::string& name) const;

    bool hasPendingOperation() const { return m_hasPendingOperation; }
    void setHasPendingOperation(bool pending) { m_hasPendingOperation = pending; }

protected:
    HLNPlugin() = default;

    // A weak link to this plugin as its own class, for work that may outlive it:
    //     auto weakSelf = weakFromThis(this);
    template<typename Self>
    static std::weak_ptr<Self> weakFromThis(Self* self)
    {
        return std::static_pointer_cast<Self>(self->shared_from_this());
    }
    template<typename Self>
    static std::weak_ptr<const Self> weakFromThis(const Self* self)
    {
        return std::static_pointer_cast<const Self>(self->shared_from_this());
    }

    // A callback that calls `Method` on this plugin while it lives, and does nothing once
    // it is gone. The callback's arguments are passed on when the method takes them:
    //     delegate->runInBackground(weakCall<&HLNFile::finishCopy>());
    //     token = center.addObserver(name, nullptr, weakCall<&HLNStatusBar::resizeWebView>());
    template<auto Method>
    auto weakCall()
    {
        using Self = typename hln::detail::MemberClass<decltype(Method)>::type;
        static_assert(std::is_base_of_v<HLNPlugin, Self>);
        std::weak_ptr<Self> weakSelf = std::static_pointer_cast<Self>(shared_from_this());
        return [weakSelf](auto&&... arguments) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            hln::detail::callWithArgumentsIfTaken<Method>(self.get(), std::forward<decltype(arguments)>(arguments)...);
        };
    }

    // Observes `name` on the default notification centre for as long as this plugin
    // lives: `Method` (taking the notification or nothing) runs on each post.
    template<auto Method>
    void observe(const char* name)
    {
        addObserverToken(name, weakCall<Method>());
    }

    template <typename Derived>
    void addAction(std::string name, void (Derived::*method)(const HLNInvokedUrlCommand&))
    {
        static_assert(std::is_base_of_v<HLNPlugin, Derived>);
        m_actions.insert_or_assign(std::move(name), static_cast<Action>(method));
    }

private:
    void addObserverToken(const char* name, std::function<void(const plat::Notification&)> callback);

    mutable std::mutex m_linksMutex;
    std::weak_ptr<HLNWebViewEngineProtocol> m_webViewEngine;
    std::weak_ptr<HLNPluginHost> m_viewController;
    std::weak_ptr<HLNCommandDelegate> m_commandDelegate;
    std::atomic<bool> m_hasPendingOperation { false };
    std::map<std::string, Action, std::less<>> m_actions;
    std::vector<plat::ObserverToken> m_observers;
};
