/*
 * Implements the scripted presenter. present() logs each alert in m_shown and queues it in m_open
 * under an id counting from 1. dismiss(), tap() and pressEscape() each remove an entry through
 * takeOpen() and then run its completion. Dismissal passes no button and no text, while a tap
 * passes the button and the field text. The shared AlertPresenter is held in a main-thread
 * Service.
 */
#include "platform/ui/ScriptedAlertPresenter.h"

#include <algorithm>

#include "platform/foundation/MainQueue.h"

namespace plat {

namespace {
constinit Service<AlertPresenter> g_service("AlertPresenter", ServiceThreads::Main, service_order::kUi + 90,
                                            &Service<AlertPresenter>::makeNew<ScriptedAlertPresenter>);
}

Service<AlertPresenter>& AlertPresenter::service() { return g_service; }
std::shared_ptr<AlertPresenter> AlertPresenter::shared() { return g_service.get(); }
void AlertPresenter::setShared(std::shared_ptr<AlertPresenter> presenter) { g_service.replace(std::move(presenter)); }

ScriptedAlertPresenter::~ScriptedAlertPresenter()
{
    // Each pressEscape() removes the front entry and runs its completion with no button, so every
    // pending completion hears a dismissal.
    while (!m_open.empty())
        pressEscape();
}

AlertId ScriptedAlertPresenter::present(const Alert& alert, Completion completion)
{
    assertMainThread("AlertPresenter::present");
    // Ids start at 1, so 0 never names a real alert and can mean busy.
    if (m_busy)
        return 0;
    m_shown.push_back(alert);
    m_open.push_back({++m_lastId, alert, std::move(completion)});
    return m_lastId;
}

void ScriptedAlertPresenter::dismiss(AlertId id)
{
    auto at = std::find_if(m_open.begin(), m_open.end(), [id](const Open& open) { return open.id == id; });
    // An unknown id, or one already answered, is a no-op.
    if (at == m_open.end())
        return;
    // The entry leaves the deque before its completion runs, because a completion that presents or
    // dismisses would change the deque under a held iterator.
    Open open = takeOpen(at);
    if (open.completion)
        open.completion(std::nullopt, std::nullopt);
}

std::vector<AlertId> ScriptedAlertPresenter::openAlerts() const
{
    std::vector<AlertId> ids;
    for (const Open& open : m_open)
        ids.push_back(open.id);
    return ids;
}

bool ScriptedAlertPresenter::tap(std::size_t button, std::optional<std::string> text)
{
    if (m_open.empty())
        return false;
    Open open = takeOpen(m_open.begin());
    std::optional<std::string> fieldText;
    // An alert without a text field reports no text, even when the test passed some.
    if (open.alert.textField)
        fieldText = text ? std::move(text) : open.alert.textField;
    if (open.completion)
        open.completion(button, std::move(fieldText));
    return true;
}

bool ScriptedAlertPresenter::pressEscape()
{
    if (m_open.empty())
        return false;
    dismiss(m_open.front().id);
    return true;
}

ScriptedAlertPresenter::Open ScriptedAlertPresenter::takeOpen(std::deque<Open>::iterator at)
{
    Open open = std::move(*at);
    m_open.erase(at);
    return open;
}

}  // namespace plat
