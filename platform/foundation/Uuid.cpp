/*
 * Upper-cases GLib's random UUID text. Both GLib strings are released with g_free.
 */
#include "platform/foundation/Uuid.h"

#include <glib.h>

#include <memory>

namespace plat {

std::string randomUuidString()
{
    std::unique_ptr<gchar, decltype(&g_free)> text(g_uuid_string_random(), g_free);
    std::unique_ptr<gchar, decltype(&g_free)> upper(g_ascii_strup(text.get(), -1), g_free);
    return upper.get();
}

}  // namespace plat
