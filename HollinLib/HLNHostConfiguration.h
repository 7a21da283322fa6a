#pragma once
// The host view controller's configuration: the properties a host may set before its view
// loads (configFile, wwwFolderName, startPage) and what loadSettings() installs from
// config.xml (settings, pluginsMap, startupPluginNames). The host view controller owns one
// and creates its own pluginObjects after loadSettings().
//
// configFilePath() finds the file: `configFile` or "config.xml"; a relative name is looked
// up in the main bundle. A missing resource or file stops the application with
// "ERROR: <name> not found in the main bundle!" or
// "ERROR: <path> does not exist. Please run hollin-ios/bin/hollin_plist_to_config_xml path/to/project.".
//
// Threads: main thread only; everything here happens once, before any plugin exists.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HollinLib/HollinPreferences.h"
#include "platform/foundation/XmlSax.h"

class HLNHostConfiguration {
public:
    // Set before loadSettings() to override the defaults; values set here win over the file.
    std::optional<std::string> configFile;
    std::optional<std::string> wwwFolderName;
    std::optional<std::string> startPage;
    // Preferences that replace the file's values of the same name (a command line's
    // choice of engine, for one), as (name, value) pairs.
    std::vector<HollinPreferences::Entry> preferenceOverrides;

    std::string configFilePath() const;
    // Parses config.xml with any SAX delegate (the host's own parser, the allow-lists). When
    // the file cannot be read, logs "Failed to initialize XML parser." and leaves the
    // delegate untouched.
    void parseSettingsWithParser(plat::XmlSaxDelegate& delegate) const;
    // Parses with a new HLNConfigParser and installs its results with the preference
    // overrides on top; then defaults the folder to "www" and the start page to the
    // file's, else "index.html", where none was set before.
    void loadSettings();

    // Never null; shared, not copied, with the command delegate and the plugins.
    const std::shared_ptr<HollinPreferences>& settings() const { return m_settings; }
    const std::map<std::string, std::string>& pluginsMap() const { return m_pluginsMap; }
    const std::vector<std::string>& startupPluginNames() const { return m_startupPluginNames; }

private:
    std::shared_ptr<HollinPreferences> m_settings = std::make_shared<HollinPreferences>();
    std::map<std::string, std::string> m_pluginsMap;
    std::vector<std::string> m_startupPluginNames;
};
