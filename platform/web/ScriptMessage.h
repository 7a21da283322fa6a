#pragma once
// A message a page posted with window.webkit.messageHandlers.<name>.postMessage(body):
// the handler name and the body as a JSON value. The sending frame is not known (the
// backend cannot tell frames apart), so a handler must treat the body as outside input.
// A plain value; main thread.
#include <string>

#include "platform/foundation/Value.h"

namespace plat {

struct ScriptMessage {
    std::string name;
    Value body;
};

}  // namespace plat
