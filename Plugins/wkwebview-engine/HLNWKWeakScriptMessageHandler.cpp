/*
 * Passes each script message to the handler while it still exists, and otherwise drops it without
 * any log.
 */
#include "Plugins/wkwebview-engine/HLNWKWeakScriptMessageHandler.h"

void HLNWKWeakScriptMessageHandler::didReceiveScriptMessage(plat::UserContentController& controller,
                                                            const plat::ScriptMessage& message)
{
    if (auto handler = m_scriptMessageHandler.lock())
        handler->didReceiveScriptMessage(controller, message);
}
