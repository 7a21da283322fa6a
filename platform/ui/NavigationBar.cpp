/*
 * Links navigation items to the bar that shows them through a weak back-reference, so an item's
 * setters can ask that bar to redraw. NavigationBar::setItems points each item at itself, and each
 * item passes the bar on to its button items. The bar then reads its top and second-to-top items
 * for its title, back title and button rows.
 */
#include "platform/ui/NavigationBar.h"

#include "platform/foundation/MainQueue.h"

namespace plat {

namespace {

// The items now show on `bar`.
void adopt(const BarButtonItems& items, const std::shared_ptr<View>& bar)
{
    for (const auto& item : items) {
        if (item)
            item->setBar(bar);
    }
}

}  // namespace

// --- NavigationItem ---

void NavigationItem::changed()
{
    assertMainThread("NavigationItem");
    // The bar is held weakly, so an item without a live bar changes silently and never keeps its
    // bar alive.
    if (auto bar = m_bar.lock())
        bar->notifyChanged(ViewChange::Content);
}

void NavigationItem::setBar(const std::shared_ptr<View>& bar)
{
    m_bar = bar;
    adopt(m_left, bar);
    adopt(m_right, bar);
}

void NavigationItem::setTitle(std::string title)
{
    if (title == m_title)
        return;
    m_title = std::move(title);
    changed();
}

void NavigationItem::setLeftBarButtonItems(BarButtonItems items)
{
    m_left = std::move(items);
    adopt(m_left, m_bar.lock());
    changed();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item)
{
    setLeftBarButtonItems(item ? BarButtonItems {std::move(item)} : BarButtonItems {});
}

void NavigationItem::setRightBarButtonItems(BarButtonItems items)
{
    m_right = std::move(items);
    adopt(m_right, m_bar.lock());
    changed();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item)
{
    setRightBarButtonItems(item ? BarButtonItems {std::move(item)} : BarButtonItems {});
}

void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item)
{
    m_back = std::move(item);
    changed();
}

void NavigationItem::setHidesBackButton(bool hides)
{
    if (hides == m_hidesBackButton)
        return;
    m_hidesBackButton = hides;
    changed();
}

// --- NavigationBar ---

NavigationBar::NavigationBar(const Rect& frame)
    : View(frame)
{
}

NavigationBar::~NavigationBar() = default;

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items)
{
    assertMainThread("NavigationBar::setItems");
    // Items are re-linked before the equality check, so even an unchanged list points them and
    // their buttons at this bar.
    for (const auto& item : items) {
        if (item)
            item->setBar(shared_from_this());
    }
    // Vectors of shared_ptr compare by pointer, so only a different sequence of items posts a
    // change.
    if (items == m_items)
        return;
    m_items = std::move(items);
    notifyChanged(ViewChange::Content);
}

std::shared_ptr<NavigationItem> NavigationBar::backItem() const
{
    return m_items.size() < 2 ? nullptr : m_items[m_items.size() - 2];
}

std::string NavigationBar::title() const
{
    auto top = topItem();
    return top ? top->title() : std::string();
}

std::optional<std::string> NavigationBar::backButtonTitle() const
{
    auto top = topItem();
    auto back = backItem();
    // No back button with fewer than two items, when the top hides it, or when the top has left
    // items. Example: [A titled "Inbox", B] with no back item on A gives "Inbox"; with A untitled
    // it gives "Back".
    if (!top || !back || top->hidesBackButton() || !top->leftBarButtonItems().empty())
        return std::nullopt;
    if (back->backBarButtonItem() && !back->backBarButtonItem()->displayTitle().empty())
        return back->backBarButtonItem()->displayTitle();
    return back->title().empty() ? std::string("Back") : back->title();
}

BarButtonItems NavigationBar::leftItems() const
{
    auto top = topItem();
    return top ? top->leftBarButtonItems() : BarButtonItems {};
}

BarButtonItems NavigationBar::rightItems() const
{
    auto top = topItem();
    return top ? top->rightBarButtonItems() : BarButtonItems {};
}

bool NavigationBar::tapBackButton()
{
    assertMainThread("NavigationBar::tapBackButton");
    if (!backButtonTitle() || isHidden())
        return false;
    if (m_backAction) {
        // The action is copied before it runs, so it stays alive even if running it replaces the
        // bar's back action.
        auto action = m_backAction;
        action();
    }
    return true;
}

}  // namespace plat
