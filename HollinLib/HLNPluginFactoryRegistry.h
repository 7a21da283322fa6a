#pragma once
// HLNPluginFactoryRegistry: creates plugins by class name, the names that config.xml
// maps services to, and web-view engines by class name with a frame. Filled explicitly at start (registerBuiltInPlugins() in the app
// lists every plugin class), never by static self-registration, so a plugin that is
// linked in but not listed simply does not exist. Filled before the host starts and
// read-only afterwards; read on the main thread.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

class HLNPlugin;
class HLNWebViewEngineProtocol;

namespace plat {
struct Rect;
}

class HLNPluginFactoryRegistry {
public:
    using Factory = std::function<std::shared_ptr<HLNPlugin>()>;
    // Creates an engine (a plugin that implements HLNWebViewEngineProtocol) and its web
    // view with the frame; none when the engine cannot run on this system.
    using EngineFactory = std::function<std::shared_ptr<HLNPlugin>(const plat::Rect& frame)>;

    void registerFactory(std::string className, Factory factory);

    template <typename PluginClass>
    void registerClass(std::string className)
    {
        registerFactory(std::move(className), [] { return std::make_shared<PluginClass>(); });
    }

    bool hasClass(std::string_view className) const;

    // A new plugin of that class, set up with initWithWebViewEngine(engine); none when
    // no factory is registered under the name or the factory made nothing.
    std::shared_ptr<HLNPlugin> create(std::string_view className,
                                      const std::shared_ptr<HLNWebViewEngineProtocol>& engine) const;

    void registerEngineFactory(std::string className, EngineFactory factory);
    bool hasEngineClass(std::string_view className) const;
    // A new engine, without the plugins' subscriptions; none when no factory is
    // registered under the name, the engine cannot run here, or what the factory made is
    // not an engine.
    std::shared_ptr<HLNPlugin> createEngine(std::string_view className, const plat::Rect& frame) const;

private:
    std::map<std::string, Factory, std::less<>> m_factories;
    std::map<std::string, EngineFactory, std::less<>> m_engineFactories;
};
