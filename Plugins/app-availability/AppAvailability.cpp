/*
 * Answers the page whether the platform application can open the URL given as argument 0. The
 * answer is OK with true when it can, and Error with false otherwise.
 */
#include "Plugins/app-availability/AppAvailability.h"

#include <optional>

#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNPluginResult.h"
#include "platform/foundation/Url.h"
#include "platform/ui/Application.h"

AppAvailability::AppAvailability() { addAction("checkAvailability", &AppAvailability::checkAvailability); }

void AppAvailability::checkAvailability(const HLNInvokedUrlCommand& command)
{
    const HLNValue text = command.argumentAtIndex(0);
    // A non-string argument, or text that does not parse, gives no URL, so the answer is false
    // without asking the application.
    const std::optional<plat::Url> url = text.is_string() ? plat::Url::parse(text.get<std::string>()) : std::nullopt;
    const bool available = url && plat::Application::shared()->canOpenURL(*url);
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(
            HLNPluginResult::resultWithStatusMessageAsBool(available ? HLNResultStatus::OK : HLNResultStatus::Error,
                                                           available),
            command.callbackId());
}
