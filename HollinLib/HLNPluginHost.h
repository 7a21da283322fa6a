#pragma once
// HLNPluginHost: the part of the host view controller that the bridge and the plugins
// see. It keeps the plugin registry (service map, start-up list, one plugin instance
// per class, created lazily through HLNPluginFactoryRegistry) and declares what the
// host view controller supplies: engine, command queue and delegate, preferences,
// user agent, the web content folder and a second reading of config.xml.
//
// Owned by whoever creates the host (always through std::shared_ptr); plugins, the
// command queue and the command delegate hold it weakly. The host hands out that weak
// link through weakPluginHost(), which the concrete host answers from its own shared
// ownership (the view controller shares it with its platform base, so this class cannot
// carry a second enable_shared_from_this). Main thread only, except the
// supplied accessors that HLNCommandDelegate hands to other threads (settings,
// userAgent), which implementers keep safe to call from any thread.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "HollinLib/HLNValue.h"
#include "platform/foundation/Url.h"

class HLNCommandDelegate;
class HLNCommandQueue;
class HLNPlugin;
class HLNPluginFactoryRegistry;
class HLNViewController;
class HLNWebViewEngineProtocol;
class HollinPreferences;

namespace plat {
class Bundle;
class View;
class XmlSaxDelegate;
}

class HLNPluginHost {
public:
    // Class name → instance, in creation order.
    using PluginObjects = std::vector<std::pair<std::string, std::shared_ptr<HLNPlugin>>>;

    explicit HLNPluginHost(std::shared_ptr<const HLNPluginFactoryRegistry> pluginFactories);
    virtual ~HLNPluginHost();
    HLNPluginHost(const HLNPluginHost&) = delete;
    HLNPluginHost& operator=(const HLNPluginHost&) = delete;

    // --- supplied by the host view controller ---
    // This host, as plugins, the command queue and the command delegate link to it.
    virtual std::weak_ptr<HLNPluginHost> weakPluginHost() = 0;
    virtual std::shared_ptr<HLNWebViewEngineProtocol> webViewEngine() const = 0;
    virtual std::shared_ptr<HLNCommandQueue> commandQueue() const = 0;
    virtual std::shared_ptr<HLNCommandDelegate> commandDelegate() const = 0;
    virtual HLNValue settings() const = 0;
    virtual std::string userAgent() const = 0;
    // The web content folder inside the bundle ("www" unless changed).
    virtual std::string wwwFolderName() const = 0;
    // The application bundle (none before it is known).
    virtual std::shared_ptr<const plat::Bundle> bundle() const = 0;
    // The token of the user-agent lock the host holds (0: none), which engines release
    // when a page has loaded or failed; null when this host never takes the lock.
    virtual std::int64_t* userAgentLockToken() { return nullptr; }
    // The page engines show when a page fails to load; none when there is no such page.
    virtual std::optional<plat::Url> errorURL() const { return std::nullopt; }
    // The host's own view, over which plugins place what they show; none when it has none.
    virtual std::shared_ptr<plat::View> hostView() const { return nullptr; }
    // The preferences themselves, shared (HLNPlugin::preferences()). This default reads
    // settings() each time; a host that keeps a HollinPreferences returns it.
    virtual std::shared_ptr<const HollinPreferences> preferences() const;
    // This host as the host view controller, with its extension points; none for other
    // hosts (tests, benches).
    virtual std::shared_ptr<HLNViewController> hostViewController() { return nullptr; }
    // Reads the host's config.xml again with another SAX delegate (plugins that take
    // their own elements from it, such as the navigation filter's allow-lists).
    virtual void parseSettingsWithParser(plat::XmlSaxDelegate& delegate) const = 0;

    // --- registry ---
    // Lower-cased service name → class name.
    std::map<std::string, std::string, std::less<>>& pluginsMap() { return m_pluginsMap; }
    std::vector<std::string>& startupPluginNames() { return m_startupPluginNames; }
    const PluginObjects& pluginObjects() const { return m_pluginObjects; }

    // The plugin for a service name in any letter case: the kept instance of its class,
    // or a new one. None, silently, for an unmapped service; none and a log line for a
    // class that cannot be created.
    std::shared_ptr<HLNPlugin> getCommandInstance(std::string_view pluginName);
    // Sets the plugin's host and delegate links, keeps it under `className` (replacing
    // an earlier one), then calls its pluginInitialize().
    void registerPluginWithClassName(const std::shared_ptr<HLNPlugin>& plugin, const std::string& className);
    // The same, kept under the plugin's own class name, which is entered in pluginsMap
    // under the lower-cased service name.
    void registerPluginWithPluginName(const std::shared_ptr<HLNPlugin>& plugin, const std::string& pluginName);

    // The memory-warning gate: logs one line per plugin with a pending operation and
    // answers whether any had one, in which case the host withholds the warning from
    // the platform's own handling.
    bool pluginsDelayMemoryPurge() const;

    // Teardown: disposes the command queue, then every plugin in registry order.
    void disposeCommandQueueAndPlugins();

private:
    std::shared_ptr<HLNPlugin> pluginObject(std::string_view className) const;

    std::shared_ptr<const HLNPluginFactoryRegistry> m_pluginFactories;
    std::map<std::string, std::string, std::less<>> m_pluginsMap;
    std::vector<std::string> m_startupPluginNames;
    PluginObjects m_pluginObjects;
};
