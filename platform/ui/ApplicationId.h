#pragma once
// The desktop application id (the GApplication id, also the D-Bus name that makes the
// application single-instance) derived from a bundle identifier. Pure functions; any
// thread.
#include <string>
#include <string_view>

namespace plat {

// `bundleIdentifier` itself when it is a valid application id. Otherwise the nearest
// valid one, logged: empty elements are dropped, characters other than ASCII letters,
// digits, '_' and '-' become '_', an element that starts with a digit gets a leading
// '_', and fewer than two elements are placed under "local.hollin." ("com.1up.My App"
// → "com._1up.My_App", "tool" → "local.hollin.tool", "" → "local.hollin.app"). An
// identifier that still is no valid id (longer than 255 characters) is fatal.
std::string applicationIdForBundleIdentifier(std::string_view bundleIdentifier);

}  // namespace plat
