#pragma once
// Reads config.xml as a SAX delegate and builds what the host needs from it: the
// preference dictionary, the service-to-class map, the services to create at start and
// the start page. Element and attribute names are compared exactly; nesting is not
// checked except that a <param> belongs to the <feature> it stands in.
//
// Ownership: made by the host for one parse (HLNHostConfiguration::loadSettings), which then
// takes over the results; the settings object is shared from then on, not copied.
// Threads: main thread only.
//
// A malformed document stops the application with
// "config.xml parse error line %ld col %ld" (1-based line and column).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HollinLib/HollinPreferences.h"
#include "platform/foundation/XmlSax.h"

class HLNConfigParser : public plat::XmlSaxDelegate {
public:
    HLNConfigParser();

    void startElement(const std::string& name, const Attributes& attributes) override;
    void endElement(const std::string& name) override;
    [[noreturn]] void parseError(const plat::XmlParseError& error) override;
    // The assertion every reader of config.xml stops with on a malformed document.
    [[noreturn]] static void stopOnParseError(const plat::XmlParseError& error);

    // Lower-cased service name → plugin class name (as written).
    const std::map<std::string, std::string>& pluginsDict() const { return m_pluginsDict; }
    // Lower-cased preference name → value text.
    const std::shared_ptr<HollinPreferences>& settings() const { return m_settings; }
    // Lower-cased service names to create at start, in document order, duplicates possible.
    const std::vector<std::string>& startupPluginNames() const { return m_startupPluginNames; }
    // The "src" of the last <content> element, or none.
    const std::optional<std::string>& startPage() const { return m_startPage; }

private:
    void preference(const Attributes& attributes);
    void feature(const Attributes& attributes);
    void param(const Attributes& attributes);
    void content(const Attributes& attributes);

    std::map<std::string, std::string> m_pluginsDict;
    std::shared_ptr<HollinPreferences> m_settings;
    std::vector<std::string> m_startupPluginNames;
    std::optional<std::string> m_startPage;
    std::optional<std::string> m_featureName;  // the current feature, lower-cased
};
