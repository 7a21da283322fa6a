#pragma once
// A message a page posted with window.webkit.messageHandlers.<name>.postMessage(body):
// the handler name, the body as a JSON value, and the frame it came from. The frame's
// facts come from the backend, never from the page (on WebKitGTK the web process
// extension reads them where no page script reaches); a backend that cannot tell says
// "not the main frame" of an unknown ("null") origin. The body is outside input.
// A plain value; main thread.
#include <string>

#include "platform/foundation/Value.h"

namespace plat {

struct FrameInfo {
    bool isMainFrame = false;
    // The serialised origin of the frame's document ("http://localhost:8080", "file://",
    // "null" for an opaque one).
    std::string securityOrigin = "null";
};

struct ScriptMessage {
    std::string name;
    // A message goes to one handler, its only reader, which may take the body instead
    // of copying it (a large body is most of a file write).
    mutable Value body;
    FrameInfo frameInfo;

    Value takeBody() const { return std::move(body); }
};

}  // namespace plat
