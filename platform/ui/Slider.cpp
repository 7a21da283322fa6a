/*
 * Implements the slider. clamped() keeps the value inside the range, setValue() and setRange()
 * store the new state and post ViewChange::Content, and slide() is the person's path, which also
 * runs the action.
 */
#include "platform/ui/Slider.h"

#include <algorithm>
#include <cmath>

namespace plat {

Slider::Slider(const Rect& frame)
    : View(frame)
{
}

Slider::~Slider() = default;

double Slider::clamped(double value) const
{
    // NaN maps to the minimum, because std::clamp would return NaN unchanged.
    if (std::isnan(value))
        return m_minimum;
    return std::clamp(value, m_minimum, m_maximum);
}

void Slider::setValue(double value)
{
    setContent(m_value, clamped(value), "Slider::setValue");
}

void Slider::setRange(double minimum, double maximum)
{
    assertMainThread("Slider::setRange");
    if (std::isnan(minimum))
        minimum = 0;
    // setRange(5, 2) gives the range 5..5, and the value then clamps to 5.
    if (std::isnan(maximum) || maximum < minimum)
        maximum = minimum;
    // An unchanged range returns early and posts no change.
    if (minimum == m_minimum && maximum == m_maximum)
        return;
    m_minimum = minimum;
    m_maximum = maximum;
    // The value is clamped again here without setContent, because the single notification below
    // covers both the range and the value.
    m_value = clamped(m_value);
    notifyChanged(ViewChange::Content);
}

bool Slider::slide(double value)
{
    assertMainThread("Slider::slide");
    // A refused move changes nothing and runs no action.
    if (!m_enabled || isHidden() || !isUserInteractionEnabled())
        return false;
    setValue(value);
    if (m_action) {
        auto action = m_action;  // the action may replace itself
        action(m_value);
    }
    return true;
}

}  // namespace plat
