/*
 * Keeps a web view's scripts, style sheets and named message handlers in insertion order. After
 * each successful addition it calls the change hook so the backend can pick them up. deliver
 * routes a page's message to the handler with exactly its name.
 */
#include "platform/web/UserContentController.h"

#include "platform/foundation/Log.h"

namespace plat {

std::shared_ptr<UserContentController> UserContentController::create()
{
    // The constructor is private, so it is called here and wrapped in a shared_ptr; owning through
    // shared_ptr is what lets deliver call shared_from_this.
    return std::shared_ptr<UserContentController>(new UserContentController);
}

void UserContentController::addUserScript(UserScript script)
{
    m_userScripts.push_back(std::move(script));
    changed();
}

void UserContentController::addUserStyleSheet(UserStyleSheet styleSheet)
{
    m_userStyleSheets.push_back(std::move(styleSheet));
    changed();
}

bool UserContentController::addScriptMessageHandler(std::shared_ptr<ScriptMessageHandler> handler, const std::string& name)
{
    if (!handler || name.empty()) {
        log("UserContentController: a script message handler needs a handler and a name");
        return false;
    }
    // Linear lookup by exact name; a duplicate keeps the first handler and sends no change
    // notification.
    if (scriptMessageHandler(name)) {
        log("UserContentController: a script message handler named '" + name + "' already exists");
        return false;
    }
    m_handlers.emplace_back(name, std::move(handler));
    changed();
    return true;
}

std::shared_ptr<ScriptMessageHandler> UserContentController::scriptMessageHandler(const std::string& name) const
{
    for (const auto& [handlerName, handler] : m_handlers) {
        if (handlerName == name)
            return handler;
    }
    return nullptr;
}

std::vector<std::string> UserContentController::scriptMessageHandlerNames() const
{
    std::vector<std::string> names;
    names.reserve(m_handlers.size());
    for (const auto& entry : m_handlers)
        names.push_back(entry.first);
    return names;
}

bool UserContentController::deliver(const ScriptMessage& message)
{
    auto handler = scriptMessageHandler(message.name);
    if (!handler)
        return false;
    auto self = shared_from_this();  // the handler may drop the last other owner
    handler->didReceiveScriptMessage(*this, message);
    return true;
}

void UserContentController::changed()
{
    // Nothing happens when no hook has been set.
    if (m_changeHandler)
        m_changeHandler();
}

}  // namespace plat
