/*
 * Sets up a label as static text that takes no touches and is exposed to accessibility, and checks
 * the numeric settings before handing them to setContent.
 */
#include "platform/ui/Label.h"

#include <algorithm>
#include <cmath>

namespace plat {

Label::Label(const Rect& frame)
    : View(frame)
{
    setUserInteractionEnabled(false);
    setIsAccessibilityElement(true);
    setAccessibilityTraits(kAccessibilityTraitStaticText);
}

Label::~Label() = default;

void Label::setFontSize(double size)
{
    // NaN fails every comparison, so it needs its own check or it would slip past size <= 0.
    if (std::isnan(size) || size <= 0)
        return;
    setContent(m_fontSize, size, "Label::setFontSize");
}

void Label::setNumberOfLines(int lines) { setContent(m_numberOfLines, std::max(0, lines), "Label::setNumberOfLines"); }

void Label::setMinimumScaleFactor(double factor)
{
    // std::clamp would return NaN unchanged, so NaN is dropped here; otherwise 1.5 becomes 1 and
    // -0.2 becomes 0.
    if (std::isnan(factor))
        return;
    setContent(m_minimumScaleFactor, std::clamp(factor, 0.0, 1.0), "Label::setMinimumScaleFactor");
}

}  // namespace plat
