#pragma once
// HLNWKWeakScriptMessageHandler: what the engine registers with its web view's user
// content controller. The controller owns the forwarder; the forwarder links to the
// engine weakly and passes every message on unchanged while the engine lives, and drops
// it once the engine is gone. Main thread only.
#include <memory>

#include "platform/web/ScriptMessageHandler.h"

class HLNWKWeakScriptMessageHandler final : public plat::ScriptMessageHandler {
public:
    explicit HLNWKWeakScriptMessageHandler(std::weak_ptr<plat::ScriptMessageHandler> scriptMessageHandler)
        : m_scriptMessageHandler(std::move(scriptMessageHandler))
    {
    }

    std::shared_ptr<plat::ScriptMessageHandler> scriptMessageHandler() const { return m_scriptMessageHandler.lock(); }

    void didReceiveScriptMessage(plat::UserContentController& controller, const plat::ScriptMessage& message) override;

private:
    std::weak_ptr<plat::ScriptMessageHandler> m_scriptMessageHandler;
};
