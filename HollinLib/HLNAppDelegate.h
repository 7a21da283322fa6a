#pragma once
// The application delegate's base: sets the process-wide cookie policy and URL cache
// when it is made, builds the window with the host view controller as its root at
// launch, hands URLs from other programs to the plugins through the two open-URL
// notifications, allows every orientation for the window (the host narrows it for its
// own view) and empties the URL cache on memory warnings.
//
// Ownership: the Application owns the delegate for the life of the process; the delegate
// owns the window and the host view controller. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ApplicationDelegate.h"

class HLNPluginFactoryRegistry;
class HLNViewController;

namespace plat {
class Window;
}

class HLNAppDelegate : public plat::ApplicationDelegate {
public:
    static constexpr std::uint64_t kUrlCacheMemoryCapacity = 8 * 1024 * 1024;
    static constexpr std::uint64_t kUrlCacheDiskCapacity = 32 * 1024 * 1024;
    static constexpr const char* kUrlCacheDiskPath = "nsurlcache";

    explicit HLNAppDelegate(std::shared_ptr<const HLNPluginFactoryRegistry> pluginFactories);
    ~HLNAppDelegate() override;

    bool didFinishLaunchingWithOptions(plat::Application& application, const plat::Value& launchOptions) override;
    bool openURL(plat::Application& application, const std::optional<plat::Url>& url,
                 const std::optional<std::string>& sourceApplication, const plat::Value& annotation) override;
    std::optional<plat::InterfaceOrientationMask> supportedInterfaceOrientationsForWindow(
        plat::Application& application, const plat::Window& window) override;
    void applicationDidReceiveMemoryWarning(plat::Application& application) override;

    const std::shared_ptr<plat::Window>& window() const { return m_window; }
    const std::shared_ptr<HLNViewController>& viewController() const { return m_viewController; }
    void setViewController(std::shared_ptr<HLNViewController> viewController) { m_viewController = std::move(viewController); }

protected:
    const std::shared_ptr<const HLNPluginFactoryRegistry>& pluginFactories() const { return m_pluginFactories; }

private:
    std::shared_ptr<const HLNPluginFactoryRegistry> m_pluginFactories;
    std::shared_ptr<plat::Window> m_window;
    std::shared_ptr<HLNViewController> m_viewController;
};
