/*
 * Resolves the button's title and image for its current state, falling back to the normal state,
 * and runs its action on a tap that the button's flags allow.
 */
#include "platform/ui/Button.h"

namespace plat {

Button::Button(const Rect& frame)
    : View(frame)
{
    setIsAccessibilityElement(true);
    setAccessibilityTraits(kAccessibilityTraitButton);
}

Button::~Button() = default;

void Button::setTitle(std::optional<std::string> title, ControlState state)
{
    setContent(m_titles[index(state)], std::move(title), "Button::setTitle");
}

void Button::setImage(std::shared_ptr<const Image> image, ControlState state)
{
    setContent(m_images[index(state)], std::move(image), "Button::setImage");
}

// A button that is enabled, selected and highlighted at once shows Selected; disabled outranks
// both.
ControlState Button::state() const
{
    if (!m_enabled)
        return ControlState::Disabled;
    if (m_selected)
        return ControlState::Selected;
    return m_highlighted ? ControlState::Highlighted : ControlState::Normal;
}

std::string Button::currentTitle() const
{
    // Only nullopt falls back: a title set to "" for a state shows empty text, and with no normal
    // title either the result is empty.
    const auto& own = m_titles[index(state())];
    return own ? *own : m_titles[index(ControlState::Normal)].value_or("");
}

std::shared_ptr<const Image> Button::currentImage() const
{
    const auto& own = m_images[index(state())];
    return own ? own : m_images[index(ControlState::Normal)];
}

bool Button::tap()
{
    assertMainThread("Button::tap");
    if (!m_enabled || isHidden() || !isUserInteractionEnabled())
        return false;
    if (m_action) {
        auto action = m_action;  // the action may replace itself
        action();
    }
    return true;
}

}  // namespace plat
