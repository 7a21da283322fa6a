/*
 * Points each non-null item at this toolbar as its bar, then stores the items and posts a content
 * change.
 */
#include "platform/ui/Toolbar.h"

namespace plat {

Toolbar::Toolbar(const Rect& frame)
    : View(frame)
{
}

Toolbar::~Toolbar() = default;

void Toolbar::setItems(BarButtonItems items)
{
    for (const auto& item : items) {
        if (item)
            item->setBar(shared_from_this());
    }
    setContent(m_items, std::move(items), "Toolbar::setItems");
}

}  // namespace plat
