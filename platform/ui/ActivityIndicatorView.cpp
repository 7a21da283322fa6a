/*
 * A spinner view whose square size follows its style. When hidesWhenStopped is set, its visibility
 * follows its animating state. It starts hidden and stopped.
 */
#include "platform/ui/ActivityIndicatorView.h"

namespace plat {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style)
    : View(Rect(0, 0, sideForStyle(style), sideForStyle(style)))
    , m_style(style)
{
    setHidden(true);  // stopped
}

ActivityIndicatorView::~ActivityIndicatorView() = default;

double ActivityIndicatorView::sideForStyle(ActivityIndicatorStyle style)
{
    // WhiteLarge takes 37 points; White and Gray take 20.
    return style == ActivityIndicatorStyle::WhiteLarge ? 37 : 20;
}

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle style)
{
    if (style == m_style)
        return;
    m_style = style;
    const double side = sideForStyle(style);
    setBounds(Rect(0, 0, side, side));
    notifyChanged(ViewChange::Content);
}

void ActivityIndicatorView::startAnimating() { setAnimating(true); }

void ActivityIndicatorView::stopAnimating() { setAnimating(false); }

void ActivityIndicatorView::setAnimating(bool animating)
{
    const bool changed = animating != m_animating;
    m_animating = animating;
    // Visibility is reapplied on every call, even without a state change. A content change is
    // signalled only when the state flips.
    if (m_hidesWhenStopped)
        setHidden(!animating);
    if (changed)
        notifyChanged(ViewChange::Content);
}

void ActivityIndicatorView::setHidesWhenStopped(bool value)
{
    m_hidesWhenStopped = value;
    // Turning the flag off leaves visibility as it is.
    if (value && !m_animating)
        setHidden(true);
}

}  // namespace plat
