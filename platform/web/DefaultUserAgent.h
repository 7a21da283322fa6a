#pragma once
// The web engine's own user agent: the text a fresh web view of the engine reports before
// the application changes anything. It never reflects the "UserAgent" registered in the
// user defaults, so it is the one safe source for "the original user agent".
//
// Process-wide: one current provider. Until a backend installs its own, a
// FakeDefaultUserAgent (the headless model) answers; tests install their own fake. The
// WebKitGTK sibling (DefaultUserAgentGtk, in hollin_platform_gtk) installs itself
// with setCurrent() when the GTK backend starts, answering
// webkit_settings_get_user_agent(webkit_settings_new()): synchronous, no web view or display
// needed. Reads happen on the main thread; current() and setCurrent() are thread-safe.
#include <memory>
#include <string>

namespace plat {

class DefaultUserAgent {
public:
    virtual ~DefaultUserAgent() = default;
    virtual std::string builtInUserAgent() = 0;

    static std::shared_ptr<DefaultUserAgent> current();
    static void setCurrent(std::shared_ptr<DefaultUserAgent> provider);
};

}  // namespace plat
