#include "app/BuiltInPlugins.h"

#include "HollinLib/HLNPluginFactoryRegistry.h"
#include "HollinLib/HLNUIWebViewEngine/HLNUIWebViewEngine.h"
#include "HollinLib/Plugins/HLNGestureHandler/HLNGestureHandler.h"
#include "HollinLib/Plugins/HLNHandleOpenURL/HLNHandleOpenURL.h"
#include "HollinLib/Plugins/HLNIntentAndNavigationFilter/HLNIntentAndNavigationFilter.h"
#include "HollinLib/Plugins/HLNLocalStorage/HLNLocalStorage.h"
#include "HollinLib/Plugins/HLNLogger/HLNLogger.h"
#include "Plugins/app-availability/AppAvailability.h"
#include "Plugins/device/HLNDevice.h"
#include "Plugins/file/HLNFile.h"
#include "Plugins/file/HLNFilesystemURLProtocol.h"
#include "Plugins/file-opener/FileOpener.h"
#include "Plugins/keyboard/FerrowKeyboard.h"
#include "Plugins/push/PushBridge.h"
#include "Plugins/screen-orientation/HLNOrientation.h"
#include "Plugins/file-transfer/HLNFileTransfer.h"
#include "Plugins/splashscreen/HLNSplashScreen.h"
#include "Plugins/statusbar/HLNStatusBar.h"
#include "Plugins/wkwebview-engine/HLNWKWebViewEngine.h"
#include "examples/showcase/native/ShowcasePlugin.h"
#include "platform/ui/Rect.h"

void registerBuiltInPlugins(HLNPluginFactoryRegistry& registry)
{
    // Each plugin and engine adds its line here as it lands.
    registry.registerEngineFactory(HLNUIWebViewEngine::kClassName, HLNUIWebViewEngine::initWithFrame);
    registry.registerEngineFactory(HLNWKWebViewEngine::kClassName,
                                   [](const plat::Rect& frame) -> std::shared_ptr<HLNPlugin> {
                                       return HLNWKWebViewEngine::initWithFrame(frame);
                                   });
    registry.registerClass<FileOpener>("FileOpener");
    registry.registerClass<HLNGestureHandler>("HLNGestureHandler");
    registry.registerClass<HLNHandleOpenURL>("HLNHandleOpenURL");
    registry.registerClass<HLNIntentAndNavigationFilter>("HLNIntentAndNavigationFilter");
    registry.registerClass<HLNLocalStorage>("HLNLocalStorage");
    registry.registerClass<HLNLogger>("HLNLogger");
    registry.registerClass<HLNDevice>("HLNDevice");
    registry.registerClass<AppAvailability>("AppAvailability");
    registry.registerClass<HLNSplashScreen>(HLNSplashScreen::kClassName);
    registry.registerClass<HLNStatusBar>(HLNStatusBar::kClassName);
    registry.registerClass<HLNFile>(HLNFile::kClassName);
    registry.registerClass<FerrowKeyboard>(FerrowKeyboard::kClassName);
    registry.registerClass<HLNOrientation>(HLNOrientation::kClassName);
    registry.registerClass<HLNFileTransfer>(HLNFileTransfer::kClassName);
    registry.registerClass<PushBridge>(PushBridge::kClassName);
    // hlnfile URLs are answered from the first web view on.
    HLNFilesystemURLProtocol::registerClass();
    // Example code: the showcase's test plugin, reached only by an application whose
    // config.xml maps a feature to it.
    registry.registerClass<ShowcasePlugin>("ShowcasePlugin");
}
