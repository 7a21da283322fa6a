// Feeds arbitrary bytes to the config.xml reader. A malformed document ends in the parse
// error assertion, which throws here instead of aborting; anything else that goes wrong
// (a crash, a sanitizer report, another exception) is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "HollinLib/HLNConfigParser.h"
#include "platform/foundation/Log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    plat::setFatalHandler([](const std::string& message) { throw plat::FatalError(message); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    plat::LogCapture quiet;
    HLNConfigParser parser;
    try {
        plat::XmlSaxParser::parseData(std::string_view(reinterpret_cast<const char*>(data), size), parser);
    } catch (const plat::FatalError&) {
    }
    for (const auto& [key, value] : parser.settings()->entries()) {
        parser.settings()->hollinBoolSettingForKey(key, false);
        parser.settings()->hollinFloatSettingForKey(key, 0);
    }
    return 0;
}
