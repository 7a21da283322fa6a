#pragma once
// HLNLogger: writes the page's console messages to the system log, one line per
// message. Its one action, logLevel [level, message], answers nothing. Created by the
// host like any plugin and owned by it; main thread only.
#include <string>

#include "HollinLib/HLNPlugin.h"

class HLNLogger : public HLNPlugin {
public:
    HLNLogger();

    std::string className() const override { return "HLNLogger"; }

    // Level "LOG" logs the message alone; any other level logs "level: message". An
    // argument that is missing or null reads "(null)"; one that is not a string reads as
    // its compact JSON text. The page's text is never a format.
    void logLevel(const HLNInvokedUrlCommand& command);
};
