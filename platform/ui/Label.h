#pragma once
// A view that shows a text: its colour, font size and weight, alignment, how a text too
// long for the bounds is broken or cut (the tail truncated by default), how many lines it
// may take (0: as many as fit), the smallest scale the text may shrink to, and whether it
// is enabled (a disabled label is drawn dimmed). The shadow offset and the baseline
// adjustment are kept for the code that sets them; the desktop draws neither. A label
// takes no touches (user interaction is off). Every change posts ViewChange::Content; the
// GTK backend draws it as a GtkLabel. Ownership and threading as View.
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Size.h"
#include "platform/ui/View.h"

namespace plat {

enum class TextAlignment { Left = 0, Center = 1, Right = 2 };
enum class LineBreakMode { WordWrap = 0, CharWrap = 1, Clip = 2, TruncateHead = 3, TruncateTail = 4, TruncateMiddle = 5 };
enum class FontWeight { Regular, Medium, Semibold, Bold };
enum class BaselineAdjustment { AlignBaselines = 0, AlignCenters = 1, None = 2 };

class Label : public View {
public:
    explicit Label(const Rect& frame = {});
    ~Label() override;

    const std::string& text() const { return m_text; }
    void setText(std::string text) { setContent(m_text, std::move(text), "Label::setText"); }
    const Color& textColor() const { return m_textColor; }
    void setTextColor(Color color) { setContent(m_textColor, color, "Label::setTextColor"); }
    double fontSize() const { return m_fontSize; }
    // Sizes of 0 or less, and NaN, are ignored.
    void setFontSize(double size);
    FontWeight fontWeight() const { return m_fontWeight; }
    void setFontWeight(FontWeight weight) { setContent(m_fontWeight, weight, "Label::setFontWeight"); }
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment) { setContent(m_alignment, alignment, "Label::setTextAlignment"); }
    LineBreakMode lineBreakMode() const { return m_lineBreakMode; }
    void setLineBreakMode(LineBreakMode mode) { setContent(m_lineBreakMode, mode, "Label::setLineBreakMode"); }
    int numberOfLines() const { return m_numberOfLines; }
    // Negative counts as 0 (no limit).
    void setNumberOfLines(int lines);
    double minimumScaleFactor() const { return m_minimumScaleFactor; }
    // Clamped to [0, 1]; NaN is ignored.
    void setMinimumScaleFactor(double factor);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { setContent(m_enabled, enabled, "Label::setEnabled"); }

    // Kept only.
    Size shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(Size offset) { m_shadowOffset = offset; }
    BaselineAdjustment baselineAdjustment() const { return m_baselineAdjustment; }
    void setBaselineAdjustment(BaselineAdjustment adjustment) { m_baselineAdjustment = adjustment; }

    std::type_index drawnAs() const override { return typeid(Label); }

private:
    std::string m_text;
    Color m_textColor {0, 0, 0, 1};
    double m_fontSize = 17;
    FontWeight m_fontWeight = FontWeight::Regular;
    TextAlignment m_alignment = TextAlignment::Left;
    LineBreakMode m_lineBreakMode = LineBreakMode::TruncateTail;
    int m_numberOfLines = 1;
    double m_minimumScaleFactor = 0;
    bool m_enabled = true;
    Size m_shadowOffset {0, -1};
    BaselineAdjustment m_baselineAdjustment = BaselineAdjustment::AlignBaselines;
};

}  // namespace plat
