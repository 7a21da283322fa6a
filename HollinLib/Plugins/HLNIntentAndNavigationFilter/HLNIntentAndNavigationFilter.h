#pragma once
// HLNIntentAndNavigationFilter: the plugin that answers the engines' navigation hook from
// two allow-lists in config.xml. <allow-navigation href> entries are URLs the web view
// may load (the list always starts with "file://"); <allow-intent href> entries are URLs
// that may be handed to the desktop's URL handler. A load on the navigation list goes
// ahead. A load only on the intent list never loads in the web view; it is handed to
// the desktop when it is a followed link or a navigation of type "other" (script) of the
// application's own top-level page (HLNIntentLauncher: a person started it in the
// top-level page, or no person did and the application's page, holding no frame, shows).
// A remote page's navigation, or a frame's, leaves the application only when a person
// started it in the top-level page. Every intent refused is logged once, with its scheme
// and why. Any other load is refused with
// "ERROR Internal navigation rejected - <allow-navigation> not set for url='…'" (and,
// for a followed link, "ERROR External navigation rejected - <allow-intent> not set for url='…'").
//
// It has no page actions, so config.xml marks it to load at start (onload); otherwise
// the engines' default policy applies. pluginInitialize() reads the lists once through
// the host (an element without "href" is skipped with a log line; a malformed file is
// fatal), and they never change afterwards. Until they are read every load is refused.
//
// Owned by the host like every plugin. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HollinLib/HLNPlugin.h"
#include "platform/foundation/XmlSax.h"

class HLNWebViewEngineProtocol;
class HLNWhitelist;

namespace plat {
class Url;
class UrlRequest;
}  // namespace plat

// The filter's verdict on a URL.
enum class HLNFilterValue : std::int64_t {
    IntentAllowed = 0,      // not on the navigation list, on the intent list
    NavigationAllowed = 1,  // on the navigation list
    NothingAllowed = 2,     // on neither
};

class HLNIntentAndNavigationFilter : public HLNPlugin, public plat::XmlSaxDelegate {
public:
    std::string className() const override { return "HLNIntentAndNavigationFilter"; }

    // Reads the allow-lists from config.xml through the host.
    void pluginInitialize() override;

    // --- reading config.xml ---
    void startDocument() override;
    void startElement(const std::string& name, const Attributes& attributes) override;
    void endDocument() override;
    [[noreturn]] void parseError(const plat::XmlParseError& error) override;

    // --- deciding ---
    HLNFilterValue filterUrl(const plat::Url& url) const;
    // The navigation hook: whether the engine may load the request (always an answer).
    std::optional<bool> shouldOverrideLoadWithRequest(const plat::UrlRequest& request, int navigationType) override;

    // Checks the URL, without logging, against both lists (a missing list allows nothing).
    static HLNFilterValue filterUrlIntentsWhitelistNavigationsWhitelist(const plat::Url& url,
                                                                        const HLNWhitelist* intentsWhitelist,
                                                                        const HLNWhitelist* navigationsWhitelist);
    // Whether an intent reached by this type of navigation may leave the application: a
    // followed link, or a navigation of type "other" (script); whose it is decides then.
    static bool shouldOpenURLRequest(int navigationType);
    // The decision for a verdict: hands intents to HLNIntentLauncher with `engine` (the
    // host's; none refuses every intent no person started), logs refusals.
    static bool shouldOverrideLoadWithRequestNavigationTypeFilterValue(
        const plat::UrlRequest& request, int navigationType, HLNFilterValue filterValue,
        const std::shared_ptr<HLNWebViewEngineProtocol>& engine);

    // The entries read from config.xml, and the lists built from them (none before).
    const std::vector<std::string>& allowIntents() const { return m_allowIntents; }
    const std::vector<std::string>& allowNavigations() const { return m_allowNavigations; }
    std::shared_ptr<const HLNWhitelist> allowIntentsWhitelist() const { return m_allowIntentsWhitelist; }
    std::shared_ptr<const HLNWhitelist> allowNavigationsWhitelist() const { return m_allowNavigationsWhitelist; }

private:
    std::vector<std::string> m_allowIntents;
    std::vector<std::string> m_allowNavigations;
    std::shared_ptr<const HLNWhitelist> m_allowIntentsWhitelist;
    std::shared_ptr<const HLNWhitelist> m_allowNavigationsWhitelist;
};
