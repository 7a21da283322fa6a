#pragma once
// The bar at the top of a navigation controller's screen, and the items it shows.
//
// NavigationItem: what one view controller shows in the bar while it is on top: a title,
// left and right bar button items, the item its back button shows on the screen pushed
// after it (none: its title, or "Back"), and whether its own back button is hidden.
// Held by its view controller (std::shared_ptr); it tells the bar that shows it of changes.
//
// NavigationBar: shows its top item: the title in the middle, the left items (or, when
// there is an item below the top and the top does not hide it, a back button), the right
// items. The back button's tap runs the back action (the navigation controller pops).
// Every change posts ViewChange::Content; the GTK backend draws it as a bar with a title
// and rows of buttons. Ownership and threading as View.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/View.h"

namespace plat {

class NavigationItem {
public:
    NavigationItem() = default;
    NavigationItem(const NavigationItem&) = delete;
    NavigationItem& operator=(const NavigationItem&) = delete;

    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    const BarButtonItems& leftBarButtonItems() const { return m_left; }
    void setLeftBarButtonItems(BarButtonItems items);
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item);
    const BarButtonItems& rightBarButtonItems() const { return m_right; }
    void setRightBarButtonItems(BarButtonItems items);
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);
    const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return m_back; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);
    bool hidesBackButton() const { return m_hidesBackButton; }
    void setHidesBackButton(bool hides);

    // The bar that shows the item now (NavigationBar sets it).
    void setBar(const std::shared_ptr<View>& bar);

private:
    void changed();

    std::string m_title;
    BarButtonItems m_left;
    BarButtonItems m_right;
    std::shared_ptr<BarButtonItem> m_back;
    bool m_hidesBackButton = false;
    std::weak_ptr<View> m_bar;
};

class NavigationBar : public View {
public:
    explicit NavigationBar(const Rect& frame = {});
    ~NavigationBar() override;

    // Bottom to top; the last is the one shown.
    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return m_items; }
    void setItems(std::vector<std::shared_ptr<NavigationItem>> items);
    std::shared_ptr<NavigationItem> topItem() const { return m_items.empty() ? nullptr : m_items.back(); }
    // The item below the top one, or null.
    std::shared_ptr<NavigationItem> backItem() const;

    // What the bar shows now.
    std::string title() const;
    // The back button's title, or none when no back button shows.
    std::optional<std::string> backButtonTitle() const;
    BarButtonItems leftItems() const;
    BarButtonItems rightItems() const;

    BarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(BarStyle style) { setContent(m_barStyle, style, "NavigationBar::setBarStyle"); }

    void setBackAction(std::function<void()> action) { m_backAction = std::move(action); }
    // A person's tap on the back button: runs the back action. False when none shows.
    bool tapBackButton();

    std::type_index drawnAs() const override { return typeid(NavigationBar); }

private:
    std::vector<std::shared_ptr<NavigationItem>> m_items;
    BarStyle m_barStyle = BarStyle::Default;
    std::function<void()> m_backAction;
};

}  // namespace plat
