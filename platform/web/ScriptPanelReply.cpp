/*
 * Wraps a one-shot answer: send() moves the callback out before calling it, so repeated sends do
 * nothing, and the destructor sends a cancel.
 */
#include "platform/web/ScriptPanelReply.h"

namespace plat {

ScriptPanelReply::ScriptPanelReply(Answer answer)
    : m_answer(std::move(answer))
{
}

ScriptPanelReply::~ScriptPanelReply() { send(false, std::nullopt); }

void ScriptPanelReply::send(bool confirmed, std::optional<std::string> text)
{
    if (!m_answer)
        return;
    Answer answer = std::move(m_answer);
    m_answer = nullptr;
    answer(confirmed, std::move(text));
}

}  // namespace plat
