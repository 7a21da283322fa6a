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
#include <string_view>

#include "platform/foundation/Service.h"

namespace plat {

// Whether the engine takes `text` as a user agent: a product (a token, or a token, "/" and
// a token), then products and comments (in parentheses, nested or not), with or without
// blanks between them, none before or after: the User-Agent grammar of HTTP (RFC 9110) as
// WebKit reads it. WebKit refuses any other text and keeps the agent it had;
// "Safari/605.1.15" followed directly by "App/1" is one such text.
bool isProductList(std::string_view text);

class DefaultUserAgent {
public:
    virtual ~DefaultUserAgent() = default;
    virtual std::string builtInUserAgent() = 0;

    static Service<DefaultUserAgent>& service();
    static std::shared_ptr<DefaultUserAgent> current();
    static void setCurrent(std::shared_ptr<DefaultUserAgent> provider);
};

}  // namespace plat
