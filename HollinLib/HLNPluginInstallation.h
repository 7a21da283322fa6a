#pragma once
// How a plugin folder puts itself into a program: one hook per folder, listed once in
// app/BuiltInPlugins.cpp (the only list), run in two phases by the programs that make the
// full host (hollin-run, the bench host):
// - classes: registry() is set: the folder registers its classes by name (and anything
//   else every host needs first, such as a URL scheme);
// - desktop: desktop() is set, just before the desktop run: the folder installs its
//   desktop backends (the real implementations of its process-wide interfaces) and
//   says, with atEnd(), how each is taken down again when the run ends (a service's
//   install() hands back that undo); a backend that only applications which use the
//   plugin need asks mapsClass(); one the application delegate carries is added with
//   forEachDelegate().
// Each phase leaves the other's pointer null. A hook looks like:
//     void HLNWKWebViewEngine::install(HLNPluginInstallation& installation)
//     {
//         if (auto* registry = installation.registry()) registry->registerEngineFactory(...);
//         if (auto* desktop = installation.desktop()) { installBackend(); desktop->atEnd(uninstallBackend); }
//     }
// A plugin whose desktop backend is code of its own over another library, or that installs
// a platform backend (the camera's GStreamer pipeline), defines its hook in one of its
// backend files (named by the backend rule, see Plugins/CMakeLists.txt), so model unit
// tests never link the library. Main thread, before the host runs.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "HollinLib/HLNPluginFactoryRegistry.h"

namespace plat {
class ApplicationDelegate;
}

// What the desktop run offers plugins' backends, and the undo list of the run.
class HLNDesktopBackends {
public:
    // `mappedClasses`: the plugin classes the application's config.xml maps a service to.
    explicit HLNDesktopBackends(std::set<std::string> mappedClasses = {})
        : m_mappedClasses(std::move(mappedClasses))
    {
    }
    ~HLNDesktopBackends() { takeDown(); }
    HLNDesktopBackends(const HLNDesktopBackends&) = delete;
    HLNDesktopBackends& operator=(const HLNDesktopBackends&) = delete;

    // Whether the application uses the plugin class: backends only its users need.
    bool mapsClass(const std::string& className) const { return m_mappedClasses.count(className) > 0; }

    // Run on the application delegate the desktop run makes, before it launches.
    void forEachDelegate(std::function<void(plat::ApplicationDelegate&)> hook)
    {
        m_delegateHooks.push_back(std::move(hook));
    }
    void prepareDelegate(plat::ApplicationDelegate& delegate) const
    {
        for (const auto& hook : m_delegateHooks)
            hook(delegate);
    }

    // Run when the desktop run has ended.
    void atEnd(std::function<void()> undo) { m_undo.push_back(std::move(undo)); }
    // Runs the undo steps, the last installed first; the application's teardown calls it
    // while the application still lives (then the destructor finds nothing left).
    void takeDown()
    {
        while (!m_undo.empty()) {
            auto undo = std::move(m_undo.back());
            m_undo.pop_back();
            undo();
        }
    }

private:
    std::set<std::string> m_mappedClasses;
    std::vector<std::function<void(plat::ApplicationDelegate&)>> m_delegateHooks;
    std::vector<std::function<void()>> m_undo;
};

class HLNPluginInstallation {
public:
    static HLNPluginInstallation classes(HLNPluginFactoryRegistry& registry) { return {&registry, nullptr}; }
    static HLNPluginInstallation desktopBackends(HLNDesktopBackends& desktop) { return {nullptr, &desktop}; }

    HLNPluginFactoryRegistry* registry() const { return m_registry; }
    HLNDesktopBackends* desktop() const { return m_desktop; }

private:
    HLNPluginInstallation(HLNPluginFactoryRegistry* registry, HLNDesktopBackends* desktop)
        : m_registry(registry)
        , m_desktop(desktop)
    {
    }
    HLNPluginFactoryRegistry* m_registry;
    HLNDesktopBackends* m_desktop;
};

using HLNPluginInstallHook = std::function<void(HLNPluginInstallation&)>;

// The hook of a plugin class with nothing to install but itself.
template<typename PluginClass>
HLNPluginInstallHook installPluginClass(std::string className)
{
    return [className = std::move(className)](HLNPluginInstallation& installation) {
        if (auto* registry = installation.registry())
            registry->registerClass<PluginClass>(className);
    };
}
