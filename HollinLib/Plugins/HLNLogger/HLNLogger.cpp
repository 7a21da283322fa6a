/*
 * Gives the page one action, logLevel, which writes its second argument to the platform log,
 * prefixed by the first argument and a colon unless that argument is the text "LOG".
 */
#include "HollinLib/Plugins/HLNLogger/HLNLogger.h"

#include "HollinLib/HLNJSONWriter.h"
#include "platform/foundation/Log.h"

namespace {

std::string argumentText(const HLNValue& argument)
{
    if (argument.is_null())
        return "(null)";
    if (argument.is_string())
        return argument.get<std::string>();
    // Other values are logged as JSON; one the writer cannot render logs as "(null)".
    return HLNJSONWriter::write(argument).value_or("(null)");
}

}  // namespace

HLNLogger::HLNLogger() { addAction("logLevel", &HLNLogger::logLevel); }

void HLNLogger::logLevel(const HLNInvokedUrlCommand& command)
{
    const HLNValue level = command.argumentAtIndex(0);
    const std::string message = argumentText(command.argumentAtIndex(1));
    // Level "WARN" and message "x" log "WARN: x"; a missing level logs "(null): x".
    if (level.is_string() && level.get<std::string>() == "LOG")
        plat::log(message);
    else
        plat::log(argumentText(level) + ": " + message);
}
