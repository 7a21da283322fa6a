// hollin-run APP_DIR [--data-dir DIR] [--print-config] [URL...]
//
// Runs a hybrid application folder in a window: the host view controller reads the
// folder's config.xml, creates the web view and loads the start page. URLs after the
// folder are handed to the application as if another program had opened them (and are
// passed on to a copy of the application that already runs). --print-config only prints
// what the host would start with and exits.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "HollinLib/HLNHostConfiguration.h"
#include "HollinLib/HLNPluginFactoryRegistry.h"
#include "Plugins/wkwebview-engine/HLNWKWebViewUIDelegate.h"
#include "app/AppDelegate.h"
#include "app/BuiltInPlugins.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/gtk/AlertDialogPresenter.h"
#include "platform/gtk/ApplicationMain.h"
#include "platform/web/WebSession.h"
#include "platform/web/WebViewFactoryGtk.h"

namespace {
int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s APP_DIR [--data-dir DIR] [--print-config] [URL...]\n", program);
    return 2;
}

void printConfiguration(const plat::Bundle& bundle, const plat::AppDirs& dirs)
{
    HLNHostConfiguration configuration;
    configuration.loadSettings();
    std::printf("application   %s\n", bundle.path().c_str());
    std::printf("bundle id     %s\n", bundle.bundleIdentifier().c_str());
    std::printf("container     %s\n", dirs.root().c_str());
    std::printf("system        %s %s, locale %s\n", plat::Device::current().model().c_str(),
                plat::Device::current().systemVersion().c_str(), plat::Device::current().localeIdentifier().c_str());
    std::printf("start page    %s/%s\n", configuration.wwwFolderName.value_or("www").c_str(),
                configuration.startPage.value_or("index.html").c_str());
    std::printf("preferences   %zu\n", configuration.settings()->entries().size());
    for (const auto& [key, value] : configuration.settings()->entries())
        std::printf("  %s = %s\n", key.c_str(), value.c_str());
    std::printf("plugins       %zu mapped, %zu at start\n", configuration.pluginsMap().size(),
                configuration.startupPluginNames().size());
}
}  // namespace

int main(int argc, char** argv)
{
    std::string appDir;
    std::string dataDir;
    bool printOnly = false;
    std::vector<char*> passOn {argv[0]};  // the program name and the URLs, for the application
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--data-dir") && i + 1 < argc)
            dataDir = argv[++i];
        else if (!std::strcmp(argv[i], "--print-config"))
            printOnly = true;
        else if (argv[i][0] == '-')
            return usage(argv[0]);
        else if (appDir.empty())
            appDir = argv[i];
        else
            passOn.push_back(argv[i]);
    }
    if (appDir.empty())
        return usage(argv[0]);
    if (!std::filesystem::is_directory(appDir)) {
        std::fprintf(stderr, "hollin-run: %s is not an application folder\n", appDir.c_str());
        return 1;
    }

    plat::Bundle::setMain(appDir);
    auto bundle = plat::Bundle::main();
    auto dirs = plat::AppDirs::create(bundle->bundleIdentifier(), dataDir);
    if (!dirs)
        return 1;
    plat::AppDirs::setCurrent(dirs);

    if (printOnly) {
        printConfiguration(*bundle, *dirs);
        return 0;
    }

    // Website data (local storage, IndexedDB, cookies) and WebKit's cache live in the
    // application's container, shared by every web view of the process.
    plat::WebSession::shared().setStorageDirectories(dirs->webKitDataDirectory(), dirs->webKitCacheDirectory());
    if (!plat::WebViewFactoryGtk::install()) {
        std::fprintf(stderr, "hollin-run: cannot start the web view toolkit (no display?)\n");
        return 1;
    }

    auto registry = std::make_shared<HLNPluginFactoryRegistry>();
    registerBuiltInPlugins(*registry);
    std::shared_ptr<const HLNPluginFactoryRegistry> factories = registry;
    // The page's alert, confirm and prompt panels as GTK dialogs over the application's window.
    HLNWKWebViewUIDelegate::setPresenter(std::make_shared<plat::gtk::AlertDialogPresenter>());
    passOn.push_back(nullptr);
    const int status = plat::ApplicationMain(static_cast<int>(passOn.size() - 1), passOn.data(),
                                             [factories] { return std::make_shared<AppDelegate>(factories); });
    HLNWKWebViewUIDelegate::setPresenter(nullptr);
    return status;
}
