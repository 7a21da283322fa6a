/*
 * Keeps the grid's item pictures, cell size and spacing, and bumps a serial and posts a content
 * change whenever one of them really changes.
 */
#include "platform/ui/CollectionView.h"

#include <utility>

#include "platform/foundation/MainQueue.h"

namespace plat {

CollectionView::CollectionView(const Rect& frame)
    : View(frame)
{
}

CollectionView::~CollectionView() = default;

void CollectionView::changed()
{
    // The serial rises before the notice, so a backend reacting to it reads the new count.
    ++m_serial;
    notifyChanged(ViewChange::Content);
}

void CollectionView::setNumberOfItems(std::size_t count)
{
    assertMainThread("CollectionView::setNumberOfItems");
    // Every picture is dropped, even when the count stays the same.
    m_items.assign(count, nullptr);
    changed();
}

void CollectionView::setItemImage(std::size_t index, std::shared_ptr<const Image> image)
{
    assertMainThread("CollectionView::setItemImage");
    if (index >= m_items.size() || m_items[index] == image)
        return;
    m_items[index] = std::move(image);
    changed();
}

void CollectionView::setItemSize(Size size)
{
    if (size == m_itemSize)
        return;
    m_itemSize = size;
    changed();
}

void CollectionView::setSpacing(double spacing)
{
    if (spacing == m_spacing)
        return;
    m_spacing = spacing;
    changed();
}

bool CollectionView::selectItem(std::size_t index)
{
    // With no selection action set, the tap also reports false.
    if (index >= m_items.size() || isHidden() || !isUserInteractionEnabled() || !m_action)
        return false;
    auto action = m_action;  // the action may replace itself
    action(index);
    return true;
}

}  // namespace plat
