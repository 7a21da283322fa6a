/*
 * Keeps an action, an enabled flag and a state. simulate sets the state and calls the action only
 * while the recogniser is enabled and its view is still alive.
 */
#include "platform/ui/GestureRecognizer.h"

#include "platform/ui/View.h"

namespace plat {

GestureRecognizer::GestureRecognizer(Action action)
    : m_action(std::move(action))
{
}

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled)
        m_state = State::Possible;
}

void GestureRecognizer::simulate(State state)
{
    if (!m_enabled || m_view.expired())
        return;
    m_state = state;
    if (m_action)
        m_action(*this);
}

}  // namespace plat
