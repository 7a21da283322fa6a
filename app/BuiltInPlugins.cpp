/*
 * Keeps one static list of install hooks and runs it in two phases. registerBuiltInPlugins()
 * passes each hook an installation made over the factory registry, and
 * installBuiltInDesktopBackends() passes one made over the desktop backends. A hook is either a
 * class's own install function or the hook installPluginClass<T>() makes for one plugin class
 * under the given name. Both phases walk the same vector in the same order, so a hook added once
 * takes part in both, and the list's order is the order in which hooks run.
 */
#include "app/BuiltInPlugins.h"

#include "HollinLib/HLNPluginFactoryRegistry.h"
#include "HollinLib/HLNPluginInstallation.h"
#include "HollinLib/HLNUIWebViewEngine/HLNUIWebViewEngine.h"
#include "HollinLib/Plugins/HLNGestureHandler/HLNGestureHandler.h"
#include "HollinLib/Plugins/HLNHandleOpenURL/HLNHandleOpenURL.h"
#include "HollinLib/Plugins/HLNIntentAndNavigationFilter/HLNIntentAndNavigationFilter.h"
#include "HollinLib/Plugins/HLNLocalStorage/HLNLocalStorage.h"
#include "HollinLib/Plugins/HLNLogger/HLNLogger.h"
#include "Plugins/ads/HLNAds.h"
#include "Plugins/app-availability/AppAvailability.h"
#include "Plugins/contacts/HLNContacts.h"
#include "Plugins/camera/HLNCamera.h"
#include "Plugins/device/HLNDevice.h"
#include "Plugins/file/HLNFile.h"
#include "Plugins/file-opener/FileOpener.h"
#include "Plugins/inappbrowser/HLNInAppBrowser.h"
#include "Plugins/keyboard/FerrowKeyboard.h"
#include "Plugins/media-capture/HLNCapture.h"
#include "Plugins/push/PushBridge.h"
#include "Plugins/screen-orientation/HLNOrientation.h"
#include "Plugins/social-sharing/SocialSharing.h"
#include "Plugins/file-transfer/HLNFileTransfer.h"
#include "Plugins/splashscreen/HLNSplashScreen.h"
#include "Plugins/statusbar/HLNStatusBar.h"
#include "Plugins/streaming-media/StreamingMedia.h"
#include "Plugins/wkwebview-engine/HLNWKWebViewEngine.h"
#include "examples/showcase/native/ShowcasePlugin.h"

namespace {

// The one list: each plugin folder's hook (see HLNPluginInstallation.h). A new plugin is
// its folder plus its line here.
const std::vector<HLNPluginInstallHook>& builtInPlugins()
{
    // A function-local static, built on the first call and kept for the process, so the second
    // phase reuses the very hooks the first one ran rather than making new ones.
    static const std::vector<HLNPluginInstallHook> hooks = {
        HLNUIWebViewEngine::install,
        HLNWKWebViewEngine::install,
        installPluginClass<FileOpener>("FileOpener"),
        installPluginClass<SocialSharing>(SocialSharing::kClassName),
        installPluginClass<HLNGestureHandler>("HLNGestureHandler"),
        installPluginClass<HLNHandleOpenURL>("HLNHandleOpenURL"),
        installPluginClass<HLNIntentAndNavigationFilter>("HLNIntentAndNavigationFilter"),
        installPluginClass<HLNLocalStorage>("HLNLocalStorage"),
        installPluginClass<HLNLogger>("HLNLogger"),
        installPluginClass<HLNDevice>("HLNDevice"),
        installPluginClass<AppAvailability>("AppAvailability"),
        installPluginClass<HLNSplashScreen>(HLNSplashScreen::kClassName),
        installPluginClass<HLNStatusBar>(HLNStatusBar::kClassName),
        HLNFile::install,
        installPluginClass<FerrowKeyboard>(FerrowKeyboard::kClassName),
        installPluginClass<HLNOrientation>(HLNOrientation::kClassName),
        installPluginClass<HLNFileTransfer>(HLNFileTransfer::kClassName),
        PushBridge::install,
        installPluginClass<HLNInAppBrowser>(HLNInAppBrowser::kClassName),
        installPluginClass<HLNContacts>(HLNContacts::kClassName),
        // Media.
        HLNCapture::install,
        // Video and audio streams in a movie player.
        StreamingMedia::install,
        // The camera: pictures and movies from the camera or the photo library.
        HLNCamera::install,
        installPluginClass<HLNAds>(HLNAds::kClassName),
        // Example code: the showcase's test plugin, reached only by an application whose
        // config.xml maps a feature to it.
        installPluginClass<ShowcasePlugin>("ShowcasePlugin"),
    };
    // A reference to the static, so callers iterate without copying the vector.
    return hooks;
}

}  // namespace

void registerBuiltInPlugins(HLNPluginFactoryRegistry& registry)
{
    // The classes phase: the installation wraps the registry, and every hook gets the same one.
    auto installation = HLNPluginInstallation::classes(registry);
    for (const auto& hook : builtInPlugins())
        hook(installation);
}

void installBuiltInDesktopBackends(HLNDesktopBackends& desktop)
{
    // The desktop phase, over the same list and order; a hook with nothing to do in this phase is
    // still called.
    auto installation = HLNPluginInstallation::desktopBackends(desktop);
    for (const auto& hook : builtInPlugins())
        hook(installation);
}
