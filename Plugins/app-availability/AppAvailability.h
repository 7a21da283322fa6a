#pragma once
// AppAvailability: whether another application can be reached through a URL, as a rule
// through the URL scheme it registers. Its one action, checkAvailability [url text],
// answers status OK with true when the platform says the URL can be opened
// (plat::Application::canOpenURL: on the desktop, a handler registered for the
// scheme); otherwise status ERROR with false, also for text that is no URL (blanks,
// no scheme) and for a missing or non-text argument. The callback closes. Stateless;
// created and owned by the host like any plugin; main thread only.
#include <string>

#include "HollinLib/HLNPlugin.h"

class AppAvailability : public HLNPlugin {
public:
    AppAvailability();

    std::string className() const override { return "AppAvailability"; }

    void checkAvailability(const HLNInvokedUrlCommand& command);
};
