#pragma once
// The places of a screen that take the keyboard (its key stops), in reading order: the
// order of its view tree, each view before its subviews, subviews back to front. A view
// is a stop of its own when it is an enabled Button, TextField or Slider, a TableView, a
// CollectionView or a NativeView (the in-app browser's page); a bar's stops are its
// enabled items that are not spaces (a navigation bar: the back button or the left items,
// then the right items); a table with editable rows has a stop per row's menu (when it
// has choices) and per row's field, and one for the list itself when it has rows of
// another kind, which arrows move through. Hidden views, views that take no touches and
// everything below them are passed over.
//
// A stop is a view and a part of it (0 for a view that is one stop; a bar's items and a
// table's stops count from 0 in the order above), with the name assistive technology
// reads there (a title, a label, a placeholder). Main thread only.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

namespace plat {

struct KeyStop {
    std::shared_ptr<View> view;
    std::size_t part = 0;
    std::string name;
    bool takesText = false;  // a text field, or a table row's field
    // The same place (the name may have changed since).
    bool operator==(const KeyStop& other) const { return view == other.view && part == other.part; }
};

// Every stop of the tree under `root`, in reading order.
std::vector<KeyStop> keyStopsOf(const std::shared_ptr<View>& root);

// A table's stops (KeyStop::part indexes them): a row's menu or field, or (no row) the list.
struct TableStop {
    std::optional<IndexPath> row;
    bool menu = false;
    std::string name;
    bool takesText() const { return row && !menu; }
};
std::vector<TableStop> tableStopsOf(const TableView& table);

}  // namespace plat
