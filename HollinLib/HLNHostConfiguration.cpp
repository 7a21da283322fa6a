/*
 * Locates config.xml, reads it whole and feeds it to a SAX delegate. loadSettings runs this with
 * an HLNConfigParser, copies its plugin map and start-up list, and adopts its settings object. It
 * then applies the host's own overrides and defaults on top.
 */
#include "HollinLib/HLNHostConfiguration.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "HollinLib/HLNConfigParser.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

namespace {

// The whole file, or none when it cannot be opened or read (a folder, no permission).
std::optional<std::string> readFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string contents;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than treated as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            // n == 0 is end of file and returns the text; a negative n is a read error and yields
            // none. The descriptor is closed in both cases.
            return n == 0 ? std::optional(std::move(contents)) : std::nullopt;
        }
        contents.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string HLNHostConfiguration::configFilePath() const
{
    std::string path = configFile.value_or("config.xml");
    // An absolute configFile skips the bundle lookup, but it must still exist.
    if (!std::filesystem::path(path).is_absolute()) {
        std::string found = plat::Bundle::main()->pathForResource(path, "");
        if (found.empty())
            plat::fatal("ERROR: " + path + " not found in the main bundle!");
        path = found;
    }
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        plat::fatal("ERROR: " + path
                    + " does not exist. Please run hollin-ios/bin/hollin_plist_to_config_xml path/to/project.");
    }
    return path;
}

void HLNHostConfiguration::parseSettingsWithParser(plat::XmlSaxDelegate& delegate) const
{
    std::optional<std::string> contents = readFile(configFilePath());
    if (!contents) {
        plat::log("Failed to initialize XML parser.");
        return;
    }
    plat::XmlSaxParser::parseData(*contents, delegate);
}

void HLNHostConfiguration::loadSettings()
{
    HLNConfigParser parser;
    parseSettingsWithParser(parser);
    // If the file could not be read, the parser's fields are empty, but its settings object is
    // still non-null, so m_settings stays valid.
    m_pluginsMap = parser.pluginsDict();
    m_startupPluginNames = parser.startupPluginNames();
    m_settings = parser.settings();
    // This runs after m_settings takes the parser's object, so the overrides are written into the
    // shared instance and win over file values of the same name.
    for (const auto& [name, value] : preferenceOverrides)
        m_settings->setHollinSetting(value, name);

    if (!wwwFolderName)
        wwwFolderName = "www";
    if (!startPage)
        startPage = parser.startPage().value_or("index.html");
}
