#pragma once
// The one list of plugin and engine classes the application can create by name: every
// class name that config.xml may map a service to, and every engine the
// "HollinWebViewEngine" preference may name. A class that is not listed here does not
// exist for the host. Called once at start, on the main thread, before the host runs.
//
// Each plugin folder takes part through its one hook (HLNPluginInstallation.h), listed
// once in BuiltInPlugins.cpp: registerBuiltInPlugins() runs the hooks' classes phase,
// installBuiltInDesktopBackends() their desktop phase (from runDesktopHost()).
class HLNDesktopBackends;
class HLNPluginFactoryRegistry;

void registerBuiltInPlugins(HLNPluginFactoryRegistry& registry);
void installBuiltInDesktopBackends(HLNDesktopBackends& desktop);
