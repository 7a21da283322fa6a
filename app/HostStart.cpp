#include "app/HostStart.h"

#include <cstdio>

#include "HollinLib/HLNPluginInstallation.h"
#include "app/BuiltInPlugins.h"
#include "platform/contacts/AddressBook.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/LocationProviderGeoClue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/gtk/AlertDialogPresenter.h"
#include "platform/gtk/GioApplicationCatalog.h"
#include "platform/gtk/NativeFileChooser.h"
#include "platform/media/AssetStore.h"
#include "platform/media/CameraPipeline.h"
#include "platform/media/MediaBackend.h"
#include "platform/media/MediaDevices.h"
#include "platform/media/MediaInspector.h"
#include "platform/screens/ImagePickerController.h"
#include "platform/ui/DocumentInteraction.h"
#include "platform/ui/FileChooser.h"
#include "platform/web/WebSession.h"
#include "platform/web/WebViewFactoryGtk.h"

std::shared_ptr<const plat::AppDirs> openApplicationFolder(const std::string& appDir, const std::string& dataDir)
{
    plat::Bundle::setMain(appDir);
    auto dirs = plat::AppDirs::create(plat::Bundle::main()->bundleIdentifier(), dataDir);
    if (dirs)
        plat::AppDirs::setCurrent(dirs);
    return dirs;
}

std::optional<HLNHostConfiguration> readApplicationConfiguration(
    const std::vector<HollinPreferences::Entry>& overrides)
{
    plat::ScopedThrowingFatalHandler throwing;  // no GTK frame is on the stack yet
    try {
        HLNHostConfiguration configuration;
        configuration.preferenceOverrides = overrides;
        configuration.loadSettings();
        return configuration;
    } catch (const plat::FatalError&) {
        return std::nullopt;  // fatal() has logged the reason
    }
}

bool startWebBackend(const plat::AppDirs& dirs, const char* program)
{
    plat::WebSession::shared().setStorageDirectories(dirs.webKitDataDirectory(), dirs.webKitCacheDirectory());
    if (plat::WebViewFactoryGtk::install(true))
        return true;
    std::fprintf(stderr, "%s: cannot start the web view toolkit (no display?)\n", program);
    return false;
}

int runDesktopHost(int argc, char** argv, const plat::ApplicationDelegateFactory& delegateFactory)
{
    // The application's one alert presenter (the page's panels, the "open with" chooser,
    // every plugin's alerts): one dialog at a time, over the host's window.
    plat::AlertPresenter::setShared(std::make_shared<plat::gtk::AlertDialogPresenter>());
    HLNDesktopBackends desktop;
    desktop.atEnd([] { plat::AlertPresenter::setShared(nullptr); });
    // The platform's desktop services, shared by several plugins.
    plat::DocumentInteraction::setShared(
        std::make_shared<plat::DocumentInteraction>(std::make_shared<plat::gtk::GioApplicationCatalog>()));
    desktop.atEnd([] { plat::DocumentInteraction::setShared(nullptr); });
    // The user's photo library, opened when something first asks for it.
    plat::AssetStore::setSharedFolder(plat::AssetStore::userLibraryFolder());
    // The user's address book, shared by every application; opened on first use.
    plat::AddressBookStore::setSharedPath(plat::AddressBookStore::userAddressBookPath());
    // Cameras and microphones through GStreamer (started on first use), or the test sources
    // the run configures in their place.
    plat::MediaDevices::shared().readTestSourcesFromEnvironment();
    plat::installGStreamerMediaBackend();
    desktop.atEnd([] {
        plat::MediaDevices::shared().reset();
        plat::CameraPipeline::setFactory(nullptr);
        plat::MediaInspector::setBackend(nullptr);
    });
    // The image picker's camera source is there exactly while a camera (or the test video
    // source) is: the device monitor is asked on the main thread at each question.
    plat::ImagePickerController::setCameraProbe([] {
        bool available = false;
        plat::mainQueue().runSync([&] { available = plat::MediaDevices::shared().isAvailable(plat::MediaKind::Video); });
        return available;
    });
    // The pickers' "Choose File…" opens the desktop's file chooser.
    plat::FileChooser::setShared(std::make_shared<plat::gtk::NativeFileChooser>());
    desktop.atEnd([] { plat::FileChooser::setShared(nullptr); });
    // Its camera screen takes pictures, and movies where the QuickTime chain is installed.
    plat::ImagePickerController::setCameraMediaTypesProbe([] {
        bool movies = false;
        plat::mainQueue().runSync([&] { movies = plat::MediaDevices::shared().canRecordMovies(); });
        return movies ? std::vector<std::string> {plat::kMediaTypeImage, plat::kMediaTypeMovie}
                      : std::vector<std::string> {plat::kMediaTypeImage};
    });
    desktop.atEnd([] {
        plat::ImagePickerController::setCameraProbe(nullptr);
        plat::ImagePickerController::setCameraMediaTypesProbe(nullptr);
    });
    // Locations from the desktop's GeoClue service (after its permission prompt).
    plat::installGeoClueLocationProvider();
    desktop.atEnd([] { plat::LocationProvider::setFactory(nullptr); });
    // Each plugin's own desktop backends, through its hook in the one list.
    installBuiltInDesktopBackends(desktop);
    return plat::ApplicationMain(argc, argv, delegateFactory);
}
