/*
 * Lists the keyboard-reachable places of a view tree. keyStopsOf hands a non-null root to collect,
 * which recurses depth-first and adds a view's own stops before its subviews'. Bars expand into
 * per-item stops through addItems, and tables expand through tableStopsOf. KeyStop::part indexes
 * tableStopsOf's list, so code that resolves a table's part must call it again on the same table.
 */
#include "platform/ui/KeyStops.h"

#include <algorithm>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/NativeView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"

namespace plat {

namespace {

// The view's own name for assistive technology, else `fallback`.
std::string nameOf(const View& view, std::string fallback)
{
    return view.accessibilityLabel().empty() ? std::move(fallback) : view.accessibilityLabel();
}

// part is shared across calls and counts each non-space item, enabled or not; e.g. [A, flexible
// space, disabled B, C] yields A at part 0 and C at part 2.
void addItems(std::vector<KeyStop>& stops, const std::shared_ptr<View>& bar, std::size_t& part,
              const BarButtonItems& items)
{
    for (const auto& item : items) {
        if (!item || item->isFlexibleSpace() || item->isFixedSpace())
            continue;
        if (item->isEnabled())
            stops.push_back({bar, part, item->displayTitle()});
        ++part;  // a disabled item keeps its place among the bar's buttons
    }
}

void collect(const std::shared_ptr<View>& view, std::vector<KeyStop>& stops)
{
    // Returning here also drops every subview, since the recursion below is never reached.
    if (view->isHidden() || !view->isUserInteractionEnabled())
        return;
    if (auto button = std::dynamic_pointer_cast<Button>(view)) {
        if (button->isEnabled())
            stops.push_back({view, 0, nameOf(*view, button->currentTitle())});
    } else if (auto field = std::dynamic_pointer_cast<TextField>(view)) {
        if (field->isEnabled())
            stops.push_back({view, 0, nameOf(*view, field->placeholder()), true});
    } else if (auto slider = std::dynamic_pointer_cast<Slider>(view)) {
        if (slider->isEnabled())
            stops.push_back({view, 0, nameOf(*view, "slider")});
    } else if (auto table = std::dynamic_pointer_cast<TableView>(view)) {
        const auto parts = tableStopsOf(*table);
        // Every table stop is kept, the list stop included, with its index in parts as the part.
        for (std::size_t part = 0; part < parts.size(); ++part)
            stops.push_back({view, part, parts[part].name, parts[part].takesText()});
    } else if (std::dynamic_pointer_cast<CollectionView>(view) || std::dynamic_pointer_cast<NativeView>(view)) {
        stops.push_back({view, 0, nameOf(*view, std::dynamic_pointer_cast<NativeView>(view) ? "page" : "grid")});
    } else if (auto toolbar = std::dynamic_pointer_cast<Toolbar>(view)) {
        std::size_t part = 0;
        addItems(stops, view, part, toolbar->items());
    } else if (auto bar = std::dynamic_pointer_cast<NavigationBar>(view)) {
        std::size_t part = 0;
        // A back button takes part 0 and stands in for the left items; the right items continue
        // the same count.
        if (auto back = bar->backButtonTitle())
            stops.push_back({view, part++, *back});
        else
            addItems(stops, view, part, bar->leftItems());
        addItems(stops, view, part, bar->rightItems());
    }
    for (const auto& subview : view->subviews())
        collect(subview, stops);
}

}  // namespace

std::vector<KeyStop> keyStopsOf(const std::shared_ptr<View>& root)
{
    std::vector<KeyStop> stops;
    if (root)
        collect(root, stops);
    return stops;
}

std::vector<TableStop> tableStopsOf(const TableView& table)
{
    std::vector<TableStop> stops;
    bool list = false;
    const std::size_t sections = table.numberOfSections();
    // Without editable rows the table is one stop for the whole list.
    if (!table.hasEditableRows())
        return {TableStop {std::nullopt, false, nameOf(table, "list")}};
    for (std::size_t section = 0; section < sections; ++section) {
        const std::size_t rows = table.numberOfRows(section);
        for (std::size_t row = 0; row < rows; ++row) {
            const IndexPath path {section, row};
            const auto cell = table.cellForRow(path);
            // Rows without an editable cell add no stop but call for the list stop.
            if (!cell || cell->style != TableCellStyle::Editable) {
                list = true;
                continue;
            }
            if (!cell->choices.empty())
                stops.push_back({path, true, cell->choices[std::min(cell->choice, cell->choices.size() - 1)]});
            stops.push_back({path, false, cell->placeholder.empty() ? cell->text : cell->placeholder});
        }
    }
    // Inserted first, the list stop takes part 0 and moves every row stop up by one.
    if (list || sections == 0)
        stops.insert(stops.begin(), TableStop {std::nullopt, false, nameOf(table, "list")});
    return stops;
}

}  // namespace plat
