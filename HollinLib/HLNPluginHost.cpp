/*
 * Implements the host's plugin registry. Service names are lower-cased and mapped to class names,
 * and each class has at most one kept instance in m_pluginObjects, in creation order.
 * getCommandInstance() creates missing instances through the factory registry and registers them.
 * Registering sets the host and delegate links before pluginInitialize() runs, and teardown
 * disposes the command queue before the plugins.
 */
#include "HollinLib/HLNPluginHost.h"

#include <algorithm>

#include "HollinLib/HLNCommandQueue.h"
#include "HollinLib/HLNPlugin.h"
#include "HollinLib/HLNPluginFactoryRegistry.h"
#include "HollinLib/HollinPreferences.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Text.h"

HLNPluginHost::HLNPluginHost(std::shared_ptr<const HLNPluginFactoryRegistry> pluginFactories)
    : m_pluginFactories(std::move(pluginFactories))
{
}

HLNPluginHost::~HLNPluginHost() = default;

std::shared_ptr<const HollinPreferences> HLNPluginHost::preferences() const
{
    return std::make_shared<const HollinPreferences>(HollinPreferences::fromSettings(settings()));
}

std::shared_ptr<HLNPlugin> HLNPluginHost::pluginObject(std::string_view className) const
{
    // A linear scan, since the instances live in a vector that keeps creation order.
    for (const auto& [name, plugin] : m_pluginObjects)
        if (name == className)
            return plugin;
    return nullptr;
}

std::shared_ptr<HLNPlugin> HLNPluginHost::getCommandInstance(std::string_view pluginName)
{
    plat::assertMainThread("HLNPluginHost::getCommandInstance");
    // Two service names mapped to one class share its single kept instance, because the lookup
    // below goes by class name.
    auto mapped = m_pluginsMap.find(plat::lowercase(pluginName));
    if (mapped == m_pluginsMap.end())
        return nullptr;
    const std::string className = mapped->second;
    if (auto existing = pluginObject(className))
        return existing;
    // The new plugin's engine link is whatever engine the host reports at this call.
    auto plugin = m_pluginFactories ? m_pluginFactories->create(className, webViewEngine()) : nullptr;
    if (!plugin) {
        plat::log("HLNPlugin class " + className + " (pluginName: " + std::string(pluginName) + ") does not exist.");
        return nullptr;
    }
    registerPluginWithClassName(plugin, className);
    return plugin;
}

void HLNPluginHost::registerPluginWithClassName(const std::shared_ptr<HLNPlugin>& plugin, const std::string& className)
{
    // The links are set before pluginInitialize() so that the hook can already reach the host and
    // the delegate.
    plugin->setViewController(weakPluginHost());
    plugin->setCommandDelegate(commandDelegate());
    auto kept = std::find_if(m_pluginObjects.begin(), m_pluginObjects.end(),
                             [&](const auto& entry) { return entry.first == className; });
    // Replacing in place keeps the class's original position, and with it its place in teardown
    // order.
    if (kept != m_pluginObjects.end())
        kept->second = plugin;
    else
        m_pluginObjects.emplace_back(className, plugin);
    plugin->pluginInitialize();
}

void HLNPluginHost::registerPluginWithPluginName(const std::shared_ptr<HLNPlugin>& plugin, const std::string& pluginName)
{
    const std::string className = plugin->className();
    m_pluginsMap.insert_or_assign(plat::lowercase(pluginName), className);
    registerPluginWithClassName(plugin, className);
}

bool HLNPluginHost::pluginsDelayMemoryPurge() const
{
    bool delay = false;
    // The loop does not stop at the first pending plugin, so each pending plugin gets its own log
    // line.
    for (const auto& [name, plugin] : m_pluginObjects) {
        if (plugin->hasPendingOperation()) {
            plat::log("Plugin '" + plugin->className()
                      + "' has a pending operation, memory purge is delayed for didReceiveMemoryWarning.");
            delay = true;
        }
    }
    return delay;
}

void HLNPluginHost::disposeCommandQueueAndPlugins()
{
    if (auto queue = commandQueue())
        queue->dispose();
    // A plugin's dispose() may reach back into the registry; walk a copy.
    PluginObjects plugins = m_pluginObjects;
    for (const auto& [name, plugin] : plugins)
        plugin->dispose();
}
