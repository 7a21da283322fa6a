/*
 * Decides whether a URL that leaves the application is handed to the desktop opener. A
 * main-document navigation opens at once; any other needs the application's own page and a frame
 * count of zero, asked for asynchronously through kFrameCountScript. frameCount turns the script's
 * answer into a count, and logRefusal writes the single line each refusal produces.
 */
#include "HollinLib/HLNIntentLauncher.h"

#include <charconv>
#include <cmath>

#include "HollinLib/HLNWebViewEngineProtocol.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/UrlRequest.h"
#include "platform/ui/Application.h"

namespace HLNIntentLauncher {

void logRefusal(const std::string& who, const plat::Url& url, std::string_view why)
{
    plat::log(who + ": not opening a " + url.scheme() + " URL: " + std::string(why));
}

std::optional<long long> frameCount(const HLNValue& answer)
{
    if (answer.is_number_integer()) {
        // For example, 2 gives 2 and -1 gives none.
        const long long count = answer.get<long long>();
        return count >= 0 ? std::optional<long long>(count) : std::nullopt;
    }
    if (answer.is_number_float()) {
        const double count = answer.get<double>();
        // NaN fails every comparison and is refused. The 1e15 bound keeps the cast exact and in
        // range, so 3.0 gives 3 while 2.5 gives none.
        if (count >= 0 && count < 1e15 && std::floor(count) == count)
            return static_cast<long long>(count);
        return std::nullopt;
    }
    if (!answer.is_string())
        return std::nullopt;
    const std::string& text = answer.get_ref<const std::string&>();
    long long count = 0;
    // The whole text must be digits: "3" gives 3, but "3 " (stops short of the end), "" and "-1"
    // (negative) all give none.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || count < 0)
        return std::nullopt;
    return count;
}

void open(const std::shared_ptr<HLNWebViewEngineProtocol>& engine, const plat::UrlRequest& request,
          const std::string& who)
{
    const plat::Url& url = request.url();
    if (request.isMainDocumentNavigation()) {
        plat::Application::shared()->openURL(url);
        return;
    }
    if (!engine || !engine->showsApplicationPage()) {
        logRefusal(who, url, "no person started it in the top-level page, and that page is not the application's own");
        return;
    }
    // Recorded so the answer can be matched to the page load that asked; a navigation in between
    // makes the answer stale.
    const std::uint64_t pageLoad = engine->pageLoad();
    // Held weakly so a pending script answer does not keep the engine alive.
    std::weak_ptr<HLNWebViewEngineProtocol> weakEngine = engine;
    engine->evaluateJavaScript(kFrameCountScript, [weakEngine, pageLoad, url, who](const HLNValue& answer,
                                                                                 const std::optional<std::string>& error) {
        auto engine = weakEngine.lock();
        if (!engine || engine->pageLoad() != pageLoad || !engine->showsApplicationPage()) {
            logRefusal(who, url, "the application's page went away before it was asked for its frames");
            return;
        }
        const auto frames = error ? std::nullopt : frameCount(answer);
        if (!frames) {
            logRefusal(who, url, "the application's page did not tell its frames");
            return;
        }
        // For example, a page holding only the bridge's signal frame answers 0, and the URL opens.
        if (*frames > 0) {
            logRefusal(who, url, "no person started it in the top-level page, and a frame of that page may have");
            return;
        }
        plat::Application::shared()->openURL(url);
    });
}

}  // namespace HLNIntentLauncher
