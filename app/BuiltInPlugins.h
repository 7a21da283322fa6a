#pragma once
// The one list of plugin and engine classes the application can create by name: every
// class name that config.xml may map a service to, and every engine the
// "HollinWebViewEngine" preference may name. A class that is not listed here does not
// exist for the host. Called once at start, on the main thread, before the host runs.
class HLNPluginFactoryRegistry;

void registerBuiltInPlugins(HLNPluginFactoryRegistry& registry);
