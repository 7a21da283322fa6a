/*
 * Stores a bar item's content and action. Each setter that changes a value calls changed(), which
 * asks the attached bar, held by a weak link, to redraw its content. The three factories each fill
 * in one kind of content plus the action; tap runs the action unless the item is disabled or a
 * space.
 */
#include "platform/ui/BarButtonItem.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/View.h"

namespace plat {

// The constructor is private, so the factories build with new rather than std::make_shared, which
// cannot reach it.
std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(BarButtonSystemItem item, Action action)
{
    std::shared_ptr<BarButtonItem> made(new BarButtonItem);
    made->m_systemItem = item;
    made->m_action = std::move(action);
    return made;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, BarButtonItemStyle style, Action action)
{
    std::shared_ptr<BarButtonItem> made(new BarButtonItem);
    made->m_title = std::move(title);
    made->m_style = style;
    made->m_action = std::move(action);
    return made;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(std::shared_ptr<const Image> image, BarButtonItemStyle style,
                                                        Action action)
{
    std::shared_ptr<BarButtonItem> made(new BarButtonItem);
    made->m_image = std::move(image);
    made->m_style = style;
    made->m_action = std::move(action);
    return made;
}

// A set title wins over the system item: withSystemItem(Done) followed by setTitle("OK") shows
// "OK", and clearing the title brings "Done" back.
std::string BarButtonItem::displayTitle() const
{
    if (!m_title.empty() || !m_systemItem)
        return m_title;
    switch (*m_systemItem) {
    case BarButtonSystemItem::Done: return "Done";
    case BarButtonSystemItem::Cancel: return "Cancel";
    case BarButtonSystemItem::Edit: return "Edit";
    case BarButtonSystemItem::Save: return "Save";
    case BarButtonSystemItem::Undo: return "Undo";
    case BarButtonSystemItem::Redo: return "Redo";
    default: return {};
    }
}

std::string BarButtonItem::keyEquivalent() const
{
    // An item with no system item compares unequal to both, so title and image items carry no key.
    if (m_systemItem == BarButtonSystemItem::Cancel || m_systemItem == BarButtonSystemItem::Done)
        return "Escape";
    return {};
}

void BarButtonItem::changed()
{
    assertMainThread("BarButtonItem");
    // With no bar set, or the bar gone, the new value is kept and nothing is posted.
    if (auto bar = m_bar.lock())
        bar->notifyChanged(ViewChange::Content);
}

void BarButtonItem::setTitle(std::string title)
{
    if (title == m_title)
        return;
    m_title = std::move(title);
    changed();
}

void BarButtonItem::setImage(std::shared_ptr<const Image> image)
{
    if (image == m_image)
        return;
    m_image = std::move(image);
    changed();
}

void BarButtonItem::setStyle(BarButtonItemStyle style)
{
    if (style == m_style)
        return;
    m_style = style;
    changed();
}

void BarButtonItem::setWidth(double width)
{
    // NaN is ignored; a negative width is stored as 0.
    if (std::isnan(width) || width == m_width)
        return;
    m_width = std::max(0.0, width);
    changed();
}

void BarButtonItem::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    changed();
}

void BarButtonItem::setTintColor(std::optional<Color> color)
{
    if (color == m_tintColor)
        return;
    m_tintColor = color;
    changed();
}

bool BarButtonItem::tap()
{
    assertMainThread("BarButtonItem::tap");
    // Spaces never run an action, even while enabled.
    if (!m_enabled || isFlexibleSpace() || isFixedSpace())
        return false;
    if (m_action) {
        // The copy keeps the function alive if the action calls setAction on this item.
        auto action = m_action;
        action();
    }
    return true;
}

}  // namespace plat
