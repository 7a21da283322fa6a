#pragma once
// A scrolling grid of pictures a person taps: the photo library's thumbnails, and any
// other list of pictures to choose from. Each item is a picture (none yet: an empty grey
// cell, e.g. while its thumbnail is decoded); the cells are itemSize() points, laid out
// in rows that fill the width, spacing() apart.
//
// A tap on an item (the backend's click, or selectItem() from a test) runs the selection
// action with the item's index. Every change of the items posts ViewChange::Content; the
// GTK backend draws the grid as a GtkFlowBox of pictures in a GtkScrolledWindow, which
// scrolls by wheel and drag. Ownership and threading as View.
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace plat {

class CollectionView : public View {
public:
    explicit CollectionView(const Rect& frame = {});
    ~CollectionView() override;

    std::size_t numberOfItems() const { return m_items.size(); }
    // The item's picture (null: none yet); index < numberOfItems().
    const std::shared_ptr<const Image>& itemImage(std::size_t index) const { return m_items.at(index); }
    // Replaces every item: `count` items without pictures.
    void setNumberOfItems(std::size_t count);
    // Shows `image` in one item; an index past the end is ignored.
    void setItemImage(std::size_t index, std::shared_ptr<const Image> image);
    // Counts the changes of the items, so a backend redraws only what changed.
    std::uint64_t contentSerial() const { return m_serial; }

    Size itemSize() const { return m_itemSize; }
    void setItemSize(Size size);
    double spacing() const { return m_spacing; }
    void setSpacing(double spacing);

    void setSelectionAction(std::function<void(std::size_t index)> action) { m_action = std::move(action); }
    // A person's tap on an item: runs the action. False (nothing runs) for an index past
    // the end, or while the view is hidden or takes no touches.
    bool selectItem(std::size_t index);

    std::type_index drawnAs() const override { return typeid(CollectionView); }

private:
    void changed();

    std::vector<std::shared_ptr<const Image>> m_items;
    Size m_itemSize {96, 96};
    double m_spacing = 2;
    std::uint64_t m_serial = 0;
    std::function<void(std::size_t)> m_action;
};

}  // namespace plat
