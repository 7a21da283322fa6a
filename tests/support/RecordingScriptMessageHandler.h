#pragma once
// A script message handler for web view tests: keeps every message it receives.
#include <vector>

#include "platform/web/ScriptMessageHandler.h"

namespace hln::test {

class RecordingScriptMessageHandler : public plat::ScriptMessageHandler {
public:
    std::vector<plat::ScriptMessage> messages;
    void didReceiveScriptMessage(plat::UserContentController&, const plat::ScriptMessage& message) override
    {
        messages.push_back(message);
    }
};

}  // namespace hln::test
