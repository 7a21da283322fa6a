#pragma once
// Receives the script messages a page posts under one name. A UserContentController
// holds its handlers strongly (a handler that must not keep its owner alive forwards
// through a weak link of its own). Called on the main thread.
#include "platform/web/ScriptMessage.h"

namespace plat {

class UserContentController;

class ScriptMessageHandler {
public:
    virtual ~ScriptMessageHandler() = default;
    virtual void didReceiveScriptMessage(UserContentController& controller, const ScriptMessage& message) = 0;
};

}  // namespace plat
