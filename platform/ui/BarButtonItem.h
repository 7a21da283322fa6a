#pragma once
// One item of a toolbar or navigation bar: a system item (Done, Cancel, a flexible or
// fixed space, action, camera...), a title in the plain, bordered or done style, or an
// image; enabled, a tint colour, image insets (kept only), a width (a fixed space's) and
// the action a tap runs. An item not enabled runs nothing. The bar that shows an item
// (the last one it was given to) draws its changes: each change posts ViewChange::Content
// on that bar.
//
// Ownership: held in a std::shared_ptr by whoever makes it and by the bars that show it;
// the bar is a weak link. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/EdgeInsets.h"
#include "platform/ui/Image.h"

namespace plat {

class View;

enum class BarButtonSystemItem {
    Done, Cancel, Edit, Save, Add, FlexibleSpace, FixedSpace, Compose, Reply, Action, Organize, Bookmarks, Search,
    Refresh, Stop, Camera, Trash, Play, Pause, Rewind, FastForward, Undo, Redo,
};

enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };

class BarButtonItem {
public:
    using Action = std::function<void()>;

    static std::shared_ptr<BarButtonItem> withSystemItem(BarButtonSystemItem item, Action action = {});
    static std::shared_ptr<BarButtonItem> withTitle(std::string title, BarButtonItemStyle style, Action action = {});
    static std::shared_ptr<BarButtonItem> withImage(std::shared_ptr<const Image> image, BarButtonItemStyle style,
                                                    Action action = {});

    const std::optional<BarButtonSystemItem>& systemItem() const { return m_systemItem; }
    bool isFlexibleSpace() const { return m_systemItem == BarButtonSystemItem::FlexibleSpace; }
    bool isFixedSpace() const { return m_systemItem == BarButtonSystemItem::FixedSpace; }

    // The title set, or for a system item that is a word ("Done", "Cancel", "Edit", "Save",
    // "Undo", "Redo") that word; empty for spaces, images and system items that are pictures.
    std::string displayTitle() const;
    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    const std::shared_ptr<const Image>& image() const { return m_image; }
    void setImage(std::shared_ptr<const Image> image);
    BarButtonItemStyle style() const { return m_style; }
    void setStyle(BarButtonItemStyle style);
    // A fixed space's width in points (0: the bar's default gap).
    double width() const { return m_width; }
    void setWidth(double width);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    const std::optional<Color>& tintColor() const { return m_tintColor; }
    void setTintColor(std::optional<Color> color);
    const EdgeInsets& imageInsets() const { return m_imageInsets; }
    void setImageInsets(const EdgeInsets& insets) { m_imageInsets = insets; }

    // The key that taps the item on the screen that shows it (GTK's accelerator form), set by
    // its system item: Cancel and Done carry "Escape", the others none (empty). On a screen
    // with both, Escape is the Cancel's and Return the Done's, which then confirms
    // (ViewController::performKeyEquivalent).
    std::string keyEquivalent() const;

    void setAction(Action action) { m_action = std::move(action); }
    // A person's tap (the backend's click, or a test): runs the action unless the item is
    // disabled or a space. True when it ran.
    bool tap();

    // The bar that shows the item now (bars set it when given their items).
    void setBar(const std::shared_ptr<View>& bar) { m_bar = bar; }
    std::shared_ptr<View> bar() const { return m_bar.lock(); }

private:
    BarButtonItem() = default;
    void changed();

    std::optional<BarButtonSystemItem> m_systemItem;
    std::string m_title;
    std::shared_ptr<const Image> m_image;
    BarButtonItemStyle m_style = BarButtonItemStyle::Plain;
    double m_width = 0;
    bool m_enabled = true;
    std::optional<Color> m_tintColor;
    EdgeInsets m_imageInsets;
    Action m_action;
    std::weak_ptr<View> m_bar;
};

using BarButtonItems = std::vector<std::shared_ptr<BarButtonItem>>;

}  // namespace plat
