// hollin-test-screens-host APP_DIR --data-dir DIR: the full desktop host, as hollin-run
// starts it, with the screens test plugin (ScreensTestPlugin) registered besides the
// built-in ones. For the screens end-to-end test only.
#include <cstdio>
#include <cstring>
#include <string>

#include "HollinLib/HLNPluginFactoryRegistry.h"
#include "app/AppDelegate.h"
#include "app/BuiltInPlugins.h"
#include "app/HostStart.h"
#include "platform/net/HttpClient.h"
#include "tests/e2e/screens/ScreensTestPlugin.h"

int main(int argc, char** argv)
{
    plat::HttpClient::globalInit();
    if (argc != 4 || std::strcmp(argv[2], "--data-dir") != 0) {
        std::fprintf(stderr, "usage: %s APP_DIR --data-dir DIR\n", argv[0]);
        return 2;
    }
    auto registry = std::make_shared<HLNPluginFactoryRegistry>();
    registerBuiltInPlugins(*registry);
    registry->registerClass<ScreensTestPlugin>("ScreensTestPlugin");
    auto dirs = openApplicationFolder(argv[1], argv[3]);
    if (!dirs || !readApplicationConfiguration({}) || !startWebBackend(*dirs, argv[0]))
        return 1;
    std::shared_ptr<const HLNPluginFactoryRegistry> factories = registry;
    char* passOn[] = {argv[0], nullptr};
    return runDesktopHost(1, passOn, [factories] { return std::make_shared<AppDelegate>(factories); });
}
