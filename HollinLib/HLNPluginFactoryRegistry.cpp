/*
 * Keeps two name-keyed tables of factories, one for plugins and one for web-view engines; a later
 * registration under the same name replaces the earlier one. create() also runs the plugin's
 * second creation phase, while createEngine() does not.
 */
#include "HollinLib/HLNPluginFactoryRegistry.h"

#include "HollinLib/HLNPlugin.h"
#include "HollinLib/HLNWebViewEngineProtocol.h"

void HLNPluginFactoryRegistry::registerFactory(std::string className, Factory factory)
{
    m_factories.insert_or_assign(std::move(className), std::move(factory));
}

bool HLNPluginFactoryRegistry::hasClass(std::string_view className) const
{
    return m_factories.find(className) != m_factories.end();
}

std::shared_ptr<HLNPlugin> HLNPluginFactoryRegistry::create(std::string_view className,
                                                            const std::shared_ptr<HLNWebViewEngineProtocol>& engine) const
{
    auto it = m_factories.find(className);
    // An empty std::function is treated like a missing name, so calling it can never throw
    // bad_function_call.
    if (it == m_factories.end() || !it->second)
        return nullptr;
    std::shared_ptr<HLNPlugin> plugin = it->second();
    if (plugin)
        plugin->initWithWebViewEngine(engine);
    return plugin;
}

void HLNPluginFactoryRegistry::registerEngineFactory(std::string className, EngineFactory factory)
{
    m_engineFactories.insert_or_assign(std::move(className), std::move(factory));
}

bool HLNPluginFactoryRegistry::hasEngineClass(std::string_view className) const
{
    return m_engineFactories.find(className) != m_engineFactories.end();
}

std::shared_ptr<HLNPlugin> HLNPluginFactoryRegistry::createEngine(std::string_view className, const plat::Rect& frame) const
{
    auto it = m_engineFactories.find(className);
    if (it == m_engineFactories.end() || !it->second)
        return nullptr;
    std::shared_ptr<HLNPlugin> engine = it->second(frame);
    // When what the factory made does not implement HLNWebViewEngineProtocol, the result is null
    // and that object is released here.
    if (!std::dynamic_pointer_cast<HLNWebViewEngineProtocol>(engine))
        return nullptr;
    return engine;
}
