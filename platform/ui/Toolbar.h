#pragma once
// A bar of items (BarButtonItem) in a row: flexible spaces share the room left, fixed
// spaces take their width; the default style is light, the black style dark. Giving the
// bar its items makes it the bar that draws their changes. Every change posts
// ViewChange::Content; the GTK backend draws it as a row of buttons. Ownership and
// threading as View.
#include <optional>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"

namespace plat {

enum class BarStyle { Default = 0, Black = 1 };

// The height of a toolbar and of a navigation bar, in points.
inline constexpr double kBarHeight = 44;

class Toolbar : public View {
public:
    explicit Toolbar(const Rect& frame = {});
    ~Toolbar() override;

    const BarButtonItems& items() const { return m_items; }
    void setItems(BarButtonItems items);
    BarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(BarStyle style) { setContent(m_barStyle, style, "Toolbar::setBarStyle"); }
    const std::optional<Color>& tintColor() const { return m_tintColor; }
    void setTintColor(std::optional<Color> color) { setContent(m_tintColor, color, "Toolbar::setTintColor"); }

    std::type_index drawnAs() const override { return typeid(Toolbar); }

private:
    BarButtonItems m_items;
    BarStyle m_barStyle = BarStyle::Default;
    std::optional<Color> m_tintColor;
};

}  // namespace plat
