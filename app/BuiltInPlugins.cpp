#include "app/BuiltInPlugins.h"

#include "HollinLib/HLNPluginFactoryRegistry.h"
#include "HollinLib/Plugins/HLNIntentAndNavigationFilter/HLNIntentAndNavigationFilter.h"

void registerBuiltInPlugins(HLNPluginFactoryRegistry& registry)
{
    // Each plugin and engine adds its line here as it lands, e.g.
    //   registry.registerClass<HLNFile>("HLNFile");
    //   registry.registerEngineFactory("HLNWKWebViewEngine", HLNWKWebViewEngine::initWithFrame);
    registry.registerClass<HLNIntentAndNavigationFilter>("HLNIntentAndNavigationFilter");
}
