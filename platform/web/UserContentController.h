#pragma once
// What a web view adds to every page: user scripts, user style sheets and the script
// message handlers a page can post to (window.webkit.messageHandlers.<name>). Each web
// view has its own controller, given in its configuration; the controller owns its
// handlers strongly. Additions made after the web view exists apply to the next page.
// Handler names are matched exactly (case-sensitive). Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/web/ScriptMessage.h"
#include "platform/web/ScriptMessageHandler.h"
#include "platform/web/UserScript.h"
#include "platform/web/UserStyleSheet.h"

namespace plat {

class UserContentController : public std::enable_shared_from_this<UserContentController> {
public:
    static std::shared_ptr<UserContentController> create();

    void addUserScript(UserScript script);
    const std::vector<UserScript>& userScripts() const { return m_userScripts; }

    void addUserStyleSheet(UserStyleSheet styleSheet);
    const std::vector<UserStyleSheet>& userStyleSheets() const { return m_userStyleSheets; }

    // Registers `handler` under `name`. A null handler, an empty name or a name already
    // taken is refused with a log line (false).
    bool addScriptMessageHandler(std::shared_ptr<ScriptMessageHandler> handler, const std::string& name);
    std::shared_ptr<ScriptMessageHandler> scriptMessageHandler(const std::string& name) const;
    // In registration order.
    std::vector<std::string> scriptMessageHandlerNames() const;

    // Hands a page's message to the handler registered under its name; false (and
    // nothing else) when no handler has that name.
    bool deliver(const ScriptMessage& message);

    // The web view backend's hook, called after every addition.
    void setChangeHandler(std::function<void()> handler) { m_changeHandler = std::move(handler); }

private:
    UserContentController() = default;
    void changed();

    std::vector<UserScript> m_userScripts;
    std::vector<UserStyleSheet> m_userStyleSheets;
    std::vector<std::pair<std::string, std::shared_ptr<ScriptMessageHandler>>> m_handlers;
    std::function<void()> m_changeHandler;
};

}  // namespace plat
