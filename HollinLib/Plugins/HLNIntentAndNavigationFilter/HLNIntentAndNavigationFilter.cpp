/*
 * Reads two allow-lists from config.xml as an XML SAX delegate and judges each load against them.
 * pluginInitialize asks the host to parse the settings with this object. startDocument resets the
 * entry lists, startElement collects href values, and endDocument builds both whitelists from
 * them. The navigation hook then classifies the URL with filterUrl and turns the verdict into an
 * answer: it hands intent-only URLs to HLNIntentLauncher and logs refusals.
 */
#include "HollinLib/Plugins/HLNIntentAndNavigationFilter/HLNIntentAndNavigationFilter.h"

#include "HollinLib/HLNConfigParser.h"
#include "HollinLib/HLNIntentLauncher.h"
#include "HollinLib/HLNPluginHost.h"
#include "HollinLib/HLNWhitelist.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UrlRequest.h"
#include "platform/web/NavigationAction.h"

namespace {

// Gives readable names for refusal logs. An int outside the enum, such as 42, gives "navigation of
// type 42".
std::string navigationTypeName(int navigationType)
{
    switch (static_cast<plat::NavigationType>(navigationType)) {
    case plat::NavigationType::LinkClicked:
        return "followed link";
    case plat::NavigationType::FormSubmitted:
        return "form submission";
    case plat::NavigationType::BackForward:
        return "step back or forward";
    case plat::NavigationType::Reload:
        return "reload";
    case plat::NavigationType::FormResubmitted:
        return "form resubmission";
    case plat::NavigationType::Other:
        return "script's navigation";
    }
    return "navigation of type " + std::to_string(navigationType);
}

}  // namespace

void HLNIntentAndNavigationFilter::pluginInitialize()
{
    // Without a host the whitelists are never built, so filterUrl answers NothingAllowed for every
    // URL.
    if (auto host = viewController())
        host->parseSettingsWithParser(*this);
}

void HLNIntentAndNavigationFilter::startDocument()
{
    m_allowNavigations = {"file://"};
    m_allowIntents.clear();
}

void HLNIntentAndNavigationFilter::startElement(const std::string& name, const Attributes& attributes)
{
    std::vector<std::string>* list = name == "allow-navigation" ? &m_allowNavigations
        : name == "allow-intent"                                ? &m_allowIntents
                                                                : nullptr;
    if (!list)
        return;
    auto href = attributes.find("href");
    if (href == attributes.end()) {
        plat::log(name + " without href ignored");
        return;
    }
    // Duplicate hrefs are kept as they are.
    list->push_back(href->second);
}

void HLNIntentAndNavigationFilter::endDocument()
{
    // Until this runs the pointers are null, and filterUrl treats a null list as allowing nothing.
    m_allowIntentsWhitelist = std::make_shared<HLNWhitelist>(m_allowIntents);
    m_allowNavigationsWhitelist = std::make_shared<HLNWhitelist>(m_allowNavigations);
}

void HLNIntentAndNavigationFilter::parseError(const plat::XmlParseError& error)
{
    HLNConfigParser::stopOnParseError(error);
}

HLNFilterValue HLNIntentAndNavigationFilter::filterUrl(const plat::Url& url) const
{
    return filterUrlIntentsWhitelistNavigationsWhitelist(url, m_allowIntentsWhitelist.get(),
                                                         m_allowNavigationsWhitelist.get());
}

std::optional<bool> HLNIntentAndNavigationFilter::shouldOverrideLoadWithRequest(const plat::UrlRequest& request,
                                                                                int navigationType)
{
    return shouldOverrideLoadWithRequestNavigationTypeFilterValue(request, navigationType, filterUrl(request.url()),
                                                                   webViewEngine());
}

HLNFilterValue HLNIntentAndNavigationFilter::filterUrlIntentsWhitelistNavigationsWhitelist(
    const plat::Url& url, const HLNWhitelist* intentsWhitelist, const HLNWhitelist* navigationsWhitelist)
{
    // Both lists are asked even when the first already allows. A URL on both counts as a
    // navigation and loads in the web view.
    bool allowNavigation = navigationsWhitelist && navigationsWhitelist->URLIsAllowedLogFailure(url, false);
    bool allowIntent = intentsWhitelist && intentsWhitelist->URLIsAllowedLogFailure(url, false);
    if (allowNavigation)
        return HLNFilterValue::NavigationAllowed;
    if (allowIntent)
        return HLNFilterValue::IntentAllowed;
    return HLNFilterValue::NothingAllowed;
}

bool HLNIntentAndNavigationFilter::shouldOpenURLRequest(int navigationType)
{
    return navigationType == static_cast<int>(plat::NavigationType::LinkClicked)
        || navigationType == static_cast<int>(plat::NavigationType::Other);
}

bool HLNIntentAndNavigationFilter::shouldOverrideLoadWithRequestNavigationTypeFilterValue(
    const plat::UrlRequest& request, int navigationType, HLNFilterValue filterValue,
    const std::shared_ptr<HLNWebViewEngineProtocol>& engine)
{
    const std::string& url = request.url().absoluteString();
    switch (filterValue) {
    case HLNFilterValue::NavigationAllowed:
        return true;
    case HLNFilterValue::IntentAllowed:
        // An intent never loads in the web view. It is handed out for a followed link or a
        // script's navigation and otherwise refused with the type's name; false is returned either
        // way.
        if (shouldOpenURLRequest(navigationType))
            HLNIntentLauncher::open(engine, request, "HLNIntentAndNavigationFilter");
        else
            HLNIntentLauncher::logRefusal("HLNIntentAndNavigationFilter", request.url(),
                                          "only a followed link or a script's navigation leaves the application, not a "
                                              + navigationTypeName(navigationType));
        return false;
    case HLNFilterValue::NothingAllowed:
        plat::log("ERROR Internal navigation rejected - <allow-navigation> not set for url='" + plat::urlForLog(url) + "'");
        // Only a followed link adds the second, external-navigation line.
        if (navigationType == static_cast<int>(plat::NavigationType::LinkClicked))
            plat::log("ERROR External navigation rejected - <allow-intent> not set for url='" + plat::urlForLog(url) + "'");
        return false;
    }
    // Reached only by a value outside the three verdicts, which is refused.
    return false;
}
