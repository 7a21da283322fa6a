// hollin-run APP_DIR [--data-dir DIR]: runs a hybrid application folder.
//
// Until the window and the web-view engines are in place this runs the host headless:
// it opens the bundle and the application's private container, reads config.xml and
// prints what the host would start with.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "HollinLib/HLNHostConfiguration.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"

namespace {
int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s APP_DIR [--data-dir DIR]\n", program);
    return 2;
}
}  // namespace

int main(int argc, char** argv)
{
    std::string appDir;
    std::string dataDir;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--data-dir") && i + 1 < argc)
            dataDir = argv[++i];
        else if (argv[i][0] == '-' || !appDir.empty())
            return usage(argv[0]);
        else
            appDir = argv[i];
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

    HLNHostConfiguration configuration;
    configuration.loadSettings();

    std::printf("application   %s\n", bundle->path().c_str());
    std::printf("bundle id     %s\n", bundle->bundleIdentifier().c_str());
    std::printf("container     %s\n", dirs->root().c_str());
    std::printf("system        %s %s, locale %s\n", plat::Device::current().model().c_str(),
                plat::Device::current().systemVersion().c_str(), plat::Device::current().localeIdentifier().c_str());
    std::printf("start page    %s/%s\n", configuration.wwwFolderName.value_or("www").c_str(),
                configuration.startPage.value_or("index.html").c_str());
    std::printf("preferences   %zu\n", configuration.settings()->entries().size());
    for (const auto& [key, value] : configuration.settings()->entries())
        std::printf("  %s = %s\n", key.c_str(), value.c_str());
    std::printf("plugins       %zu mapped, %zu at start\n", configuration.pluginsMap().size(),
                configuration.startupPluginNames().size());
    std::printf("No web view yet: the host ran headless.\n");
    return 0;
}
