#pragma once
// How a plugin folder puts itself into a program: one hook per folder, listed once in
// app/BuiltInPlugins.cpp (the only list), run in two phases by the programs that make the
// full host (hollin-run, the bench host):
// - classes: registry() is set: the folder registers its classes by name (and anything
//   else every host needs first, such as a URL scheme);
// - desktop: desktop() is set, just before the desktop run: the folder installs its
//   desktop backends (the real implementations of its process-wide interfaces) and
//   says, with atEnd(), how each is taken down again when the run ends.
// Each phase leaves the other's pointer null. A hook looks like:
//     void HLNWKWebViewEngine::install(HLNPluginInstallation& installation)
//     {
//         if (auto* registry = installation.registry()) registry->registerEngineFactory(...);
//         if (auto* desktop = installation.desktop()) { installBackend(); desktop->atEnd(uninstallBackend); }
//     }
// A plugin whose desktop backend is code of its own over another library defines its hook
// in one of its backend files (named by the backend rule, see Plugins/CMakeLists.txt), so
// model unit tests never link the library. Main thread, before the host runs.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HollinLib/HLNPluginFactoryRegistry.h"

// What the desktop run offers plugins' backends, and the undo list of the run.
class HLNDesktopBackends {
public:
    HLNDesktopBackends() = default;
    // Runs the undo steps, the last installed first.
    ~HLNDesktopBackends()
    {
        for (auto undo = m_undo.rbegin(); undo != m_undo.rend(); ++undo)
            (*undo)();
    }
    HLNDesktopBackends(const HLNDesktopBackends&) = delete;
    HLNDesktopBackends& operator=(const HLNDesktopBackends&) = delete;

    // Run when the desktop run has ended.
    void atEnd(std::function<void()> undo) { m_undo.push_back(std::move(undo)); }

private:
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
