/*
 * Reads WebKitGTK's built-in user agent from settings made fresh on each call; a null answer
 * becomes empty text.
 */
#include "platform/web/DefaultUserAgentGtk.h"

#include <webkit/webkit.h>

#include "platform/foundation/GRef.h"

namespace plat {

std::string DefaultUserAgentGtk::builtInUserAgent()
{
    auto settings = GRef<WebKitSettings>::adopt(webkit_settings_new());
    const char* userAgent = webkit_settings_get_user_agent(settings.get());
    return userAgent ? userAgent : "";
}

}  // namespace plat
