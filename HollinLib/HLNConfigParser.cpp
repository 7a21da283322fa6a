/*
 * Builds the host's configuration from the SAX callbacks for config.xml. startElement sends each
 * element, by its exact name, to a handler that fills the preference object, the plugin map, the
 * start-up list or the start page. The current feature name is the one piece of state carried
 * between callbacks: feature() sets it, endElement clears it at </feature>, and param() files its
 * entries under it. A <param> outside a named feature is therefore skipped. Any parse error ends
 * the application through stopOnParseError.
 */
#include "HollinLib/HLNConfigParser.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"

namespace {

const std::string* attribute(const plat::XmlSaxDelegate::Attributes& attributes, const char* name)
{
    auto it = attributes.find(name);
    return it == attributes.end() ? nullptr : &it->second;
}

void warnNameless(const char* element)
{
    plat::log(plat::formatC("WARNING: <%s> without a name attribute ignored", element));
}

}  // namespace

HLNConfigParser::HLNConfigParser()
    : m_settings(std::make_shared<HollinPreferences>())
{
}

void HLNConfigParser::startElement(const std::string& name, const Attributes& attributes)
{
    if (name == "preference")
        preference(attributes);
    else if (name == "feature")
        feature(attributes);
    else if (name == "param" && m_featureName)
        param(attributes);
    else if (name == "content")
        content(attributes);
}

void HLNConfigParser::endElement(const std::string& name)
{
    // Cleared so that a <param> after </feature> does not attach to the feature just closed.
    if (name == "feature")
        m_featureName.reset();
}

void HLNConfigParser::parseError(const plat::XmlParseError& error) { stopOnParseError(error); }

void HLNConfigParser::stopOnParseError(const plat::XmlParseError& error)
{
    plat::fatal(plat::formatC("config.xml parse error line %ld col %ld", static_cast<long>(error.line),
                              static_cast<long>(error.column)));
}

void HLNConfigParser::preference(const Attributes& attributes)
{
    const std::string* name = attribute(attributes, "name");
    if (!name) {
        warnNameless("preference");
        return;
    }
    // A preference without a value takes back an earlier one of the same name.
    if (const std::string* value = attribute(attributes, "value"))
        m_settings->setHollinSetting(*value, *name);
    else
        m_settings->removeHollinSetting(*name);
}

void HLNConfigParser::content(const Attributes& attributes)
{
    // The last <content> decides, also when it has no "src".
    const std::string* src = attribute(attributes, "src");
    // For example, <content src="a.html"/> followed by <content/> leaves no start page, so
    // loadSettings uses its own default.
    m_startPage = src ? std::optional<std::string>(*src) : std::nullopt;
}

void HLNConfigParser::feature(const Attributes& attributes)
{
    const std::string* name = attribute(attributes, "name");
    if (!name) {
        warnNameless("feature");
        // Reset so that this nameless feature's params are skipped rather than filed under the
        // previous feature's name.
        m_featureName.reset();
        return;
    }
    // Lower-cased so the keys of pluginsDict and startupPluginNames match however the document
    // writes the feature name.
    m_featureName = plat::lowercase(*name);
}

void HLNConfigParser::param(const Attributes& attributes)
{
    const std::string* nameText = attribute(attributes, "name");
    const std::string* value = attribute(attributes, "value");
    // A param without a name compares as empty and matches neither "ios-package" nor "onload", but
    // its onload attribute still counts.
    std::string name = nameText ? plat::lowercase(*nameText) : std::string();

    if (name == "ios-package") {
        // A later ios-package for the same feature replaces the earlier class name.
        if (value)
            m_pluginsDict[*m_featureName] = *value;
        else
            plat::log("WARNING: <param name=\"ios-package\"> without a value attribute ignored");
    }
    // Two ways to mark a feature for start-up: a param named "onload" whose value is exactly
    // "true", or any param whose own onload attribute reads "true" in any letter case.
    const std::string* onload = attribute(attributes, "onload");
    bool paramIsOnload = name == "onload" && value && *value == "true";
    bool attributeIsOnload = onload && plat::lowercase(*onload) == "true";
    if (paramIsOnload || attributeIsOnload)
        m_startupPluginNames.push_back(*m_featureName);
}
