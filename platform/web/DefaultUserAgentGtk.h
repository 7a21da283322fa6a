#pragma once
// WebKitGTK's own user agent, read from fresh WebKitSettings on every call (synchronous;
// no web view or display needed), so that no view's custom user agent can leak into
// it. WebViewFactoryGtk::install() makes it DefaultUserAgent::current(), which owns it.
// Main thread.
#include <string>

#include "platform/web/DefaultUserAgent.h"

namespace plat {

class DefaultUserAgentGtk final : public DefaultUserAgent {
public:
    std::string builtInUserAgent() override;
};

}  // namespace plat
