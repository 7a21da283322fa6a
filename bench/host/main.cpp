// hollin-bench-host APP_DIR --data-dir DIR [--port N] [--results-as-text]
//
// The full host as hollin-run starts it (application main loop, AppDelegate, the GTK
// panel presenter, the host view controller with the engine that config.xml chooses,
// command queue and delegate, the built-in plugins) plus the bench's BenchEcho plugin. It prints "loaded" at the
// first page-did-load, then takes commands on standard input, one a line: "seq N",
// "pipe N" or "big BYTES" runs hollinBench.run() in the page, and the run's figures come
// back as one "result" line (BenchEcho). --port is the loopback engine's port (0: any
// free port; default 8080 as in hollin-run). --results-as-text delivers every result as a
// script text, large ones too (the road before function calls, for a before-and-after in
// one build). Quit with SIGTERM, as the desktop would.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "HollinLib/HLNCommandDelegateImpl.h"
#include "HollinLib/HLNNotifications.h"
#include "HollinLib/HLNPluginFactoryRegistry.h"
#include "HollinLib/HLNViewController.h"
#include "HollinLib/HLNWebViewEngineProtocol.h"
#include "Plugins/wkwebview-engine/HLNWKWebViewEngine.h"
#include "app/AppDelegate.h"
#include "app/BuiltInPlugins.h"
#include "app/HostStart.h"
#include "bench/common/RunCommand.h"
#include "bench/common/StdinLines.h"
#include "bench/host/BenchEcho.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/LoopbackFileServer.h"
#include "platform/ui/Rect.h"

namespace {

int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s APP_DIR --data-dir DIR [--port N] [--results-as-text]\n", program);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string appDir;
    std::string dataDir;
    unsigned long port = plat::LoopbackFileServer::defaultPort;
    bool resultsAsText = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--data-dir") && i + 1 < argc)
            dataDir = argv[++i];
        else if (!std::strcmp(argv[i], "--port") && i + 1 < argc)
            port = std::strtoul(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--results-as-text"))
            resultsAsText = true;
        else if (argv[i][0] == '-' || !appDir.empty())
            return usage(argv[0]);
        else
            appDir = argv[i];
    }
    if (appDir.empty() || dataDir.empty() || port > 65535 || !std::filesystem::is_directory(appDir))
        return usage(argv[0]);

    // The plugins first, as hollin-run does: their URL schemes go to the session before the
    // web backend's early start puts it to use.
    auto registry = std::make_shared<HLNPluginFactoryRegistry>();
    registerBuiltInPlugins(*registry);
    registry->registerEngineFactory(HLNWKWebViewEngine::kClassName,
                                    [port](const plat::Rect& frame) -> std::shared_ptr<HLNPlugin> {
                                        return HLNWKWebViewEngine::initWithFrame(frame, static_cast<std::uint16_t>(port));
                                    });
    registry->registerClass<BenchEcho>("BenchEcho");
    std::shared_ptr<const HLNPluginFactoryRegistry> factories = registry;

    auto dirs = openApplicationFolder(appDir, dataDir);
    if (!dirs || !readApplicationConfiguration({}) || !startWebBackend(*dirs, "hollin-bench-host"))
        return 1;

    std::weak_ptr<AppDelegate> weakDelegate;
    bool loaded = false;
    auto loadObserver = plat::NotificationCenter::defaultCenter().addObserver(
        HLNPageDidLoadNotification, nullptr, [&loaded, &weakDelegate, resultsAsText](const plat::Notification&) {
            if (loaded)
                return;
            loaded = true;
            auto delegate = weakDelegate.lock();
            auto host = delegate ? delegate->viewController() : nullptr;
            if (auto commands = std::dynamic_pointer_cast<HLNCommandDelegateImpl>(host ? host->commandDelegate() : nullptr);
                commands && resultsAsText)
                commands->setFunctionCallThreshold(SIZE_MAX);
            std::puts("loaded");
            std::fflush(stdout);
        });
    StdinLines commands([&weakDelegate](const std::optional<std::string>& line) {
        auto delegate = weakDelegate.lock();
        auto host = delegate ? delegate->viewController() : nullptr;
        auto engine = host ? host->webViewEngine() : nullptr;
        auto script = line ? benchRunScript(*line) : std::nullopt;
        if (engine && script)
            engine->evaluateJavaScript(*script, nullptr);
        else if (line)
            std::fprintf(stderr, "hollin-bench-host: ignored command '%s'\n", line->c_str());
    });

    char* passOn[] = {argv[0], nullptr};
    return runDesktopHost(1, passOn, [factories, &weakDelegate] {
        auto delegate = std::make_shared<AppDelegate>(factories);
        weakDelegate = delegate;
        return delegate;
    });
}
