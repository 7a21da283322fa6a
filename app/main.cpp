// hollin-run APP_DIR [--data-dir DIR] [--engine NAME] [--screenshot FILE]
//                    [--exit-after-load SECONDS] [--print-config] [URL...]
// hollin-run --help
//
// Runs a hybrid application folder in a window: the host view controller reads the
// folder's config.xml, creates the web view and loads the start page. URLs after the
// folder are handed to the application as if another program had opened them (and are
// passed on to a copy of the application that already runs). --print-config only prints
// what the host would start with and exits. A config.xml that is missing or does not
// parse ends hollin-run before anything starts, with its error line and status 1.
//
// For runs nobody watches: --engine replaces the "HollinWebViewEngine" preference;
// --screenshot writes a PNG of the window 1 s after the page has loaded (with
// --exit-after-load, just before quitting), as drawn by the window's next frame once the
// page has drawn its own next frame (up to 5 s for the page, then up to 5 s for a window
// frame that holds its drawing); --exit-after-load quits that many seconds
// after the page has loaded. The exit status is then the application's (0 unless
// something in it set another), or 1 when the screenshot could not be written.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "HollinLib/HLNHostConfiguration.h"
#include "HollinLib/HLNPluginFactoryRegistry.h"
#include "app/AppDelegate.h"
#include "app/BuiltInPlugins.h"
#include "app/HeadlessRun.h"
#include "app/HostStart.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/net/HttpClient.h"

namespace {

// The longest wait --exit-after-load accepts, in seconds.
constexpr double kMostSecondsAfterLoad = 3600;

// The usage line and one line for each option: on stdout for --help (status 0), else on
// stderr for an option hollin-run does not know or a missing APP_DIR (status 2).
int usage(const char* program, bool asked)
{
    std::FILE* out = asked ? stdout : stderr;
    std::fprintf(out,
                 "usage: %s APP_DIR [--data-dir DIR] [--engine NAME] [--screenshot FILE] "
                 "[--exit-after-load SECONDS] [--print-config] [URL...]\n"
                 "Runs the application folder APP_DIR (config.xml, www/, an optional Info.plist) in a window.\n"
                 "  URL...                     handed to the application as if another program had opened it\n"
                 "  --data-dir DIR             the application's private data in DIR, not in "
                 "$XDG_DATA_HOME/hollin/<bundle id>\n"
                 "  --engine NAME              HLNWKWebViewEngine or HLNUIWebViewEngine instead of the "
                 "\"HollinWebViewEngine\" preference\n"
                 "  --screenshot FILE          a PNG of the window 1 s after the page has loaded (on quitting with "
                 "--exit-after-load), waiting up to %g s for each drawing; status 1 when none came\n"
                 "  --exit-after-load SECONDS  quits that many seconds (0 to %g) after the page has loaded\n"
                 "  --print-config             prints what the host would start with, then exits\n"
                 "  --help                     prints this text, then exits\n",
                 program, HeadlessRun::kScreenshotPatience.count(), kMostSecondsAfterLoad);
    return asked ? 0 : 2;
}

void printConfiguration(const plat::Bundle& bundle, const plat::AppDirs& dirs, const HLNHostConfiguration& configuration)
{
    std::printf("application   %s\n", bundle.path().c_str());
    std::printf("bundle id     %s\n", bundle.bundleIdentifier().c_str());
    std::printf("container     %s\n", dirs.root().c_str());
    const plat::Device& device = plat::Device::current();
    std::printf("system        %s %s (running %s), locale %s\n", device.model().c_str(), device.platformVersion().c_str(),
                device.osVersion().c_str(), device.localeIdentifier().c_str());
    std::printf("start page    %s/%s\n", configuration.wwwFolderName.value_or("www").c_str(),
                configuration.startPage.value_or("index.html").c_str());
    std::printf("preferences   %zu\n", configuration.settings()->entries().size());
    for (const auto& [key, value] : configuration.settings()->entries())
        std::printf("  %s = %s\n", key.c_str(), value.c_str());
    std::printf("plugins       %zu mapped, %zu at start\n", configuration.pluginsMap().size(),
                configuration.startupPluginNames().size());
}

// A number of seconds from 0 to kMostSecondsAfterLoad, or none.
std::optional<double> parseSeconds(const char* text)
{
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text, &end);
    if (end == text || *end || errno || !std::isfinite(seconds) || seconds < 0 || seconds > kMostSecondsAfterLoad)
        return std::nullopt;
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    plat::HttpClient::globalInit();  // libcurl, before any thread
    std::string appDir;
    std::string dataDir;
    std::optional<std::string> engine;
    std::optional<std::string> screenshot;
    std::optional<double> exitAfterLoad;
    bool printOnly = false;
    std::vector<char*> passOn {argv[0]};  // the program name and the URLs, for the application
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--data-dir") && hasValue)
            dataDir = argv[++i];
        else if (!std::strcmp(argv[i], "--engine") && hasValue)
            engine = argv[++i];
        else if (!std::strcmp(argv[i], "--screenshot") && hasValue)
            screenshot = argv[++i];
        else if (!std::strcmp(argv[i], "--exit-after-load") && hasValue) {
            exitAfterLoad = parseSeconds(argv[++i]);
            if (!exitAfterLoad) {
                std::fprintf(stderr, "hollin-run: --exit-after-load takes seconds from 0 to %g, not '%s'\n",
                             kMostSecondsAfterLoad, argv[i]);
                return 2;
            }
        } else if (!std::strcmp(argv[i], "--print-config"))
            printOnly = true;
        else if (!std::strcmp(argv[i], "--help"))
            return usage(argv[0], true);
        else if (argv[i][0] == '-')
            return usage(argv[0], false);
        else if (appDir.empty())
            appDir = argv[i];
        else
            passOn.push_back(argv[i]);
    }
    if (appDir.empty())
        return usage(argv[0], false);
    if (!std::filesystem::is_directory(appDir)) {
        std::fprintf(stderr, "hollin-run: %s is not an application folder\n", appDir.c_str());
        return 1;
    }

    auto registry = std::make_shared<HLNPluginFactoryRegistry>();
    registerBuiltInPlugins(*registry);
    std::vector<HollinPreferences::Entry> overrides;
    if (engine) {
        if (!registry->hasEngineClass(*engine)) {
            std::fprintf(stderr, "hollin-run: '%s' is not a web-view engine hollin-run has\n", engine->c_str());
            return 2;
        }
        overrides.emplace_back("HollinWebViewEngine", *engine);
    }
    if (screenshot) {
        if (auto problem = HeadlessRun::screenshotPathProblem(*screenshot)) {
            std::fprintf(stderr, "hollin-run: cannot write the screenshot to %s: %s\n", screenshot->c_str(),
                         problem->c_str());
            return 1;
        }
    }

    auto dirs = openApplicationFolder(appDir, dataDir);
    if (!dirs)
        return 1;
    // A config.xml the host could not read ends the run here, with its error line.
    auto configuration = readApplicationConfiguration(overrides);
    if (!configuration)
        return 1;
    if (printOnly) {
        printConfiguration(*plat::Bundle::main(), *dirs, *configuration);
        return 0;
    }
    if (!startWebBackend(*dirs, "hollin-run"))
        return 1;

    std::optional<plat::Duration> quitAfter;
    if (exitAfterLoad)
        quitAfter = plat::Duration(*exitAfterLoad);
    HeadlessRun headless(screenshot, quitAfter);
    std::shared_ptr<const HLNPluginFactoryRegistry> factories = registry;
    // The plugins' desktop backends that only their users need (push messages) go by the
    // classes config.xml maps a service to.
    std::set<std::string> mappedClasses;
    for (const auto& [service, className] : configuration->pluginsMap())
        mappedClasses.insert(className);
    passOn.push_back(nullptr);
    const int status = runDesktopHost(
        static_cast<int>(passOn.size() - 1), passOn.data(),
        [factories, overrides] {
            auto delegate = std::make_shared<AppDelegate>(factories);
            delegate->setPreferenceOverrides(overrides);
            return delegate;
        },
        std::move(mappedClasses));
    return headless.failed() && status == 0 ? 1 : status;
}
