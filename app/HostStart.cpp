#include "app/HostStart.h"

#include <cstdio>
#include <utility>

#include "HollinLib/HLNPluginInstallation.h"
#include "app/BuiltInPlugins.h"
#include "platform/contacts/AddressBook.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/gtk/AlertDialogPresenter.h"
#include "platform/gtk/GioApplicationCatalog.h"
#include "platform/gtk/NativeFileChooser.h"
#include "platform/media/AssetStore.h"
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

int runDesktopHost(int argc, char** argv, const plat::ApplicationDelegateFactory& delegateFactory,
                   std::set<std::string> mappedPluginClasses)
{
    // Each install keeps its undo in `desktop`, which takes them down in reverse order.
    HLNDesktopBackends desktop(std::move(mappedPluginClasses));
    // The application's one alert presenter (the page's panels, the "open with" chooser,
    // every plugin's alerts): one dialog at a time, over the host's window.
    desktop.atEnd(plat::AlertPresenter::service().install(std::make_shared<plat::gtk::AlertDialogPresenter>()));
    // The platform's desktop services, shared by several plugins.
    desktop.atEnd(plat::DocumentInteraction::service().install(
        std::make_shared<plat::DocumentInteraction>(std::make_shared<plat::gtk::GioApplicationCatalog>())));
    // The user's photo library, opened when something first asks for it.
    desktop.atEnd(plat::AssetStore::service().installMaker(
        [folder = plat::AssetStore::userLibraryFolder()] { return plat::AssetStore::open(folder); }));
    // The user's address book, shared by every application; opened on first use.
    desktop.atEnd(plat::AddressBookStore::service().installMaker(
        [path = plat::AddressBookStore::userAddressBookPath()] { return plat::AddressBookStore::open(path); }));
    // The pickers' "Choose File…" opens the desktop's file chooser.
    desktop.atEnd(plat::FileChooser::service().install(std::make_shared<plat::gtk::NativeFileChooser>()));
    // Each plugin's own desktop backends, through its hook in the one list.
    installBuiltInDesktopBackends(desktop);
    plat::ApplicationMainOptions options;
    options.takeDown = [&desktop] { desktop.takeDown(); };
    return plat::ApplicationMain(
        argc, argv,
        [&delegateFactory, &desktop] {
            auto delegate = delegateFactory();
            if (delegate)
                desktop.prepareDelegate(*delegate);
            return delegate;
        },
        options);
}
