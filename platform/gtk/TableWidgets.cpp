// A table view as a GtkListView (see ViewKinds.h).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/GRef.h"
#include "platform/gtk/ViewKinds.h"
#include "platform/gtk/ViewRenderer.h"
#include "platform/ui/KeyStops.h"
#include "platform/ui/TableView.h"

namespace plat::gtk {

namespace {

// The key under which the outer box stores its StateRef.
constexpr const char* kStateKey = "hollin-table";
// This flag is set on a row's entry and menu while onBindRow writes them, so their change handlers
// ignore those programmatic changes.
constexpr const char* kBindingKey = "hollin-binding";

// What the list shows: one item per header and per row, in order.
struct TableState {
    // Weak, so the state (kept alive by the box and by every signal connection) does not keep the
    // view alive; handlers do nothing once the view is gone.
    std::weak_ptr<TableView> view;
    struct Item {
        std::size_t section = 0;
        std::size_t row = 0;
        bool header = false;
    };
    std::vector<Item> items;
    // sectionStart[s] is the position of section s's header, or of its first row when it has no
    // header.
    std::vector<guint> sectionStart;  // the first item of each section
    // It starts at the largest value, so the first updateTable reloads for any smaller
    // dataGeneration.
    std::uint64_t generation = ~std::uint64_t(0);
    // The index titles the strip currently shows; the list is empty when no strip is shown.
    std::vector<std::string> indexTitles;
    GtkStringList* model = nullptr;  // owned by the list's selection model
    GtkWidget* list = nullptr;
    GtkWidget* strip = nullptr;
};

using StateRef = std::shared_ptr<TableState>;

// Connects `handler` with a reference to the table's state as its data.
void connectState(gpointer instance, const char* signal, GCallback handler, const StateRef& state)
{
    // Each connection gets its own heap StateRef, which the closure's destroy notify deletes, so
    // the state lives as long as any connected object.
    g_signal_connect_data(instance, signal, handler, new StateRef(state),
                          [](gpointer data, GClosure*) { delete static_cast<StateRef*>(data); },
                          static_cast<GConnectFlags>(0));
}

// data is always the StateRef* that connectState allocated.
TableState& stateOf(gpointer data) { return **static_cast<StateRef*>(data); }

// The row (not header) an item of the list stands for.
std::optional<IndexPath> pathAt(const TableState& state, guint position)
{
    // Headers, and positions past the end, map to no row.
    if (position >= state.items.size() || state.items[position].header)
        return std::nullopt;
    return IndexPath {state.items[position].section, state.items[position].row};
}

// --- the parts of a row widget, made once per visible row and bound to items as it scrolls ---

struct RowParts {
    GtkWidget* menu;  // null until the row shows an editable cell (a menu and an entry cost)
    GtkWidget* title;
    GtkWidget* subtitle;  // null until the row shows a cell with a detail
    GtkWidget* value;  // as the subtitle
    GtkWidget* entry;  // as the menu
};

RowParts partsOf(GtkWidget* row)
{
    // A part that has not been created yet comes back as null.
    auto part = [&](const char* name) { return static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(row), name)); };
    return RowParts {part("hollin-menu"), part("hollin-title"), part("hollin-subtitle"), part("hollin-value"),
                     part("hollin-entry")};
}

bool isBinding(GtkWidget* widget) { return g_object_get_data(G_OBJECT(widget), kBindingKey) != nullptr; }

void onRowTextChanged(GtkEditable* editable, gpointer data)
{
    // The list item was stored by addInputs. Its position is read now because the item is rebound
    // to other positions as the list scrolls.
    auto* item = GTK_LIST_ITEM(g_object_get_data(G_OBJECT(editable), "hollin-list-item"));
    // Changes made by onBindRow are skipped here, as are inputs that have no item.
    if (isBinding(GTK_WIDGET(editable)) || !item)
        return;
    TableState& state = stateOf(data);
    auto view = state.view.lock();
    if (auto path = pathAt(state, gtk_list_item_get_position(item)); view && path)
        view->editText(*path, gtk_editable_get_text(editable));
}

void onRowChoiceChanged(GObject* menu, GParamSpec*, gpointer data)
{
    auto* item = GTK_LIST_ITEM(g_object_get_data(menu, "hollin-list-item"));
    if (isBinding(GTK_WIDGET(menu)) || !item)
        return;
    TableState& state = stateOf(data);
    auto view = state.view.lock();
    const guint choice = gtk_drop_down_get_selected(GTK_DROP_DOWN(menu));
    // GTK_INVALID_LIST_POSITION means nothing is selected, so no choice is reported.
    if (auto path = pathAt(state, gtk_list_item_get_position(item)); view && path && choice != GTK_INVALID_LIST_POSITION)
        view->choose(*path, choice);
}

// A row starts as its title alone: most rows show nothing else, and a label costs (the
// first screen of a long list makes a few hundred rows).
void onSetupRow(GtkSignalListItemFactory*, GtkListItem* item, gpointer)
{
    // Final layout: [menu][texts: title, subtitle][value][entry], where menu, subtitle, value and
    // entry are added only when first needed.
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_widget_add_css_class(row, "hollin-table-row");
    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);
    GtkWidget* title = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(title), 0);
    gtk_label_set_ellipsize(GTK_LABEL(title), PANGO_ELLIPSIZE_END);
    gtk_box_append(GTK_BOX(texts), title);
    gtk_box_append(GTK_BOX(row), texts);
    // The texts box is stored so that addDetails can later put the subtitle under the title.
    g_object_set_data(G_OBJECT(row), "hollin-texts", texts);
    g_object_set_data(G_OBJECT(row), "hollin-title", title);
    gtk_list_item_set_child(item, row);
}

// Gives a row its subtitle (under the title) and value (after the texts) the first time it
// shows a cell with a detail.
RowParts addDetails(GtkWidget* row)
{
    auto* texts = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(row), "hollin-texts"));
    GtkWidget* subtitle = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(subtitle), 0);
    gtk_label_set_ellipsize(GTK_LABEL(subtitle), PANGO_ELLIPSIZE_END);
    gtk_widget_add_css_class(subtitle, "dim-label");
    gtk_widget_set_visible(subtitle, FALSE);  // the cell shows what it needs
    gtk_box_append(GTK_BOX(texts), subtitle);
    GtkWidget* value = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(value), 1);
    gtk_label_set_ellipsize(GTK_LABEL(value), PANGO_ELLIPSIZE_END);
    // With hexpand and xalign 1, the value takes up the spare width and sits at its right edge.
    gtk_widget_set_hexpand(value, TRUE);
    gtk_widget_set_visible(value, FALSE);
    // The value goes right after the texts, which keeps it ahead of an entry added later.
    gtk_box_insert_child_after(GTK_BOX(row), value, texts);
    g_object_set_data(G_OBJECT(row), "hollin-subtitle", subtitle);
    g_object_set_data(G_OBJECT(row), "hollin-value", value);
    return partsOf(row);
}

// Gives a row its menu (before the texts) and entry (at the end) the first time it shows an
// editable cell.
RowParts addInputs(GtkWidget* row, GtkListItem* item, const StateRef& state)
{
    GtkWidget* menu = gtk_drop_down_new(nullptr, nullptr);
    GtkWidget* entry = gtk_entry_new();
    gtk_widget_set_hexpand(entry, TRUE);
    gtk_widget_set_visible(menu, FALSE);  // the cell shows what it needs
    gtk_widget_set_visible(entry, FALSE);
    gtk_box_prepend(GTK_BOX(row), menu);
    gtk_box_append(GTK_BOX(row), entry);
    // The list item is stored on both inputs so their handlers can look up the position they
    // currently stand for.
    for (GtkWidget* input : {menu, entry})
        g_object_set_data(G_OBJECT(input), "hollin-list-item", item);
    g_object_set_data(G_OBJECT(row), "hollin-menu", menu);
    g_object_set_data(G_OBJECT(row), "hollin-entry", entry);
    // Handlers are connected once per row widget and survive every rebinding.
    connectState(entry, "changed", G_CALLBACK(onRowTextChanged), state);
    connectState(menu, "notify::selected", G_CALLBACK(onRowChoiceChanged), state);
    return partsOf(row);
}

void setText(GtkWidget* label, const std::string& text)
{
    // The label changes only when the text differs, so rebinding an unchanged row leaves it alone.
    if (g_strcmp0(gtk_label_get_text(GTK_LABEL(label)), text.c_str()) != 0)
        gtk_label_set_text(GTK_LABEL(label), text.c_str());
}

void bindMenu(GtkWidget* menu, const TableCell& cell)
{
    std::vector<const char*> choices;
    for (const auto& choice : cell.choices)
        choices.push_back(choice.c_str());
    // gtk_string_list_new takes a null-terminated array and copies the strings, so these borrowed
    // pointers only need to outlive the call.
    choices.push_back(nullptr);
    // The menu gets a new model on every bind; the local reference goes once the menu holds its
    // own.
    GRef<GtkStringList> model = adoptGRef(gtk_string_list_new(choices.data()));
    gtk_drop_down_set_model(GTK_DROP_DOWN(menu), G_LIST_MODEL(model.get()));
    gtk_drop_down_set_selected(GTK_DROP_DOWN(menu), static_cast<guint>(cell.choice));
}

void onBindRow(GtkSignalListItemFactory*, GtkListItem* item, gpointer data)
{
    TableState& state = stateOf(data);
    GtkWidget* row = gtk_list_item_get_child(item);
    RowParts parts = partsOf(row);
    auto view = state.view.lock();
    const guint position = gtk_list_item_get_position(item);
    // When the view is gone, or the position lies beyond the items, the row keeps whatever it
    // showed before.
    if (!view || position >= state.items.size())
        return;
    const TableState::Item& shown = state.items[position];
    // A recycled row may last have shown another style, so every optional part starts hidden and
    // only the current style turns its parts back on.
    for (GtkWidget* part : {parts.menu, parts.subtitle, parts.value, parts.entry})
        if (part)
            gtk_widget_set_visible(part, FALSE);
    gtk_widget_set_visible(parts.title, TRUE);
    // Header rows cannot be activated, and onActivate would find no path for them anyway.
    gtk_list_item_set_activatable(item, !shown.header);
    // Both style classes are cleared first, so a row that moves from header to button or plain
    // loses its old look.
    for (const char* css : {"hollin-table-header", "hollin-table-button"})
        gtk_widget_remove_css_class(row, css);
    if (shown.header) {
        gtk_widget_add_css_class(row, "hollin-table-header");
        setText(parts.title, view->titleForHeader(shown.section));
        return;
    }
    const auto cell = view->cellForRow(IndexPath {shown.section, shown.row});
    if (!cell)
        return;
    setText(parts.title, cell->text);
    switch (cell->style) {
    case TableCellStyle::Default:
        break;
    case TableCellStyle::Subtitle:
        if (!parts.subtitle)
            parts = addDetails(row);
        setText(parts.subtitle, cell->detailText);
        gtk_widget_set_visible(parts.subtitle, !cell->detailText.empty());
        break;
    case TableCellStyle::Value:
        if (!parts.value)
            parts = addDetails(row);
        setText(parts.value, cell->detailText);
        gtk_widget_set_visible(parts.value, TRUE);
        break;
    case TableCellStyle::Editable:
        if (!parts.entry)
            parts = addInputs(row, item, *static_cast<StateRef*>(data));
        // The flags cover every write below. Without them, setting the text or the selected choice
        // would send the view its own values back as edits.
        g_object_set_data(G_OBJECT(parts.entry), kBindingKey, GINT_TO_POINTER(1));
        g_object_set_data(G_OBJECT(parts.menu), kBindingKey, GINT_TO_POINTER(1));
        if (!cell->choices.empty()) {
            bindMenu(parts.menu, *cell);
            gtk_widget_set_visible(parts.menu, TRUE);
            // When the cell has choices, the menu takes the title's place.
            gtk_widget_set_visible(parts.title, FALSE);
        }
        gtk_editable_set_text(GTK_EDITABLE(parts.entry), cell->detailText.c_str());
        gtk_entry_set_placeholder_text(GTK_ENTRY(parts.entry), cell->placeholder.c_str());
        gtk_widget_set_visible(parts.entry, TRUE);
        g_object_set_data(G_OBJECT(parts.entry), kBindingKey, nullptr);
        g_object_set_data(G_OBJECT(parts.menu), kBindingKey, nullptr);
        // Editable rows are not activatable, so clicking into the entry does not select the row.
        gtk_list_item_set_activatable(item, FALSE);
        break;
    case TableCellStyle::Button:
        gtk_widget_add_css_class(row, "hollin-table-button");
        break;
    }
}

void onActivate(GtkListView*, guint position, gpointer data)
{
    TableState& state = stateOf(data);
    auto view = state.view.lock();
    if (auto path = pathAt(state, position); view && path)
        view->selectRow(*path);
}

void onIndexClicked(GtkButton* button, gpointer data)
{
    TableState& state = stateOf(data);
    // The section index was stored on the button when reload built the strip.
    const auto section = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(button), "hollin-section"));
    auto view = state.view.lock();
    // The view's scrollToSection decides whether to scroll; the list moves only when it returns
    // true.
    if (!view || section >= state.sectionStart.size() || !view->scrollToSection(section))
        return;
    // The list's scroll-to-item action takes the item position as an unsigned integer.
    gtk_widget_activate_action(state.list, "list.scroll-to-item", "u", state.sectionStart[section]);
}

// Lays the items out anew after a reload.
void reload(TableView& view, const StateRef& state)
{
    // Example: section 0 titled "A" with 2 rows and an untitled section 1 with 1 row give the
    // items [header 0, (0,0), (0,1), (1,0)] and sectionStart [0, 3].
    state->items.clear();
    state->sectionStart.clear();
    const std::size_t sections = view.numberOfSections();
    for (std::size_t section = 0; section < sections; ++section) {
        state->sectionStart.push_back(static_cast<guint>(state->items.size()));
        if (!view.titleForHeader(section).empty())
            state->items.push_back(TableState::Item {section, 0, true});
        const std::size_t rows = view.numberOfRows(section);
        for (std::size_t row = 0; row < rows; ++row)
            state->items.push_back(TableState::Item {section, row, false});
    }
    // The list's items are only positions: the factory reads each row from the view.
    std::vector<const char*> blanks(state->items.size(), "");
    blanks.push_back(nullptr);
    const guint old = g_list_model_get_n_items(G_LIST_MODEL(state->model));
    // A single splice replaces all old items, so the list rebinds every visible row.
    gtk_string_list_splice(state->model, 0, old, blanks.data());

    auto titles = view.sectionIndexTitles();
    // The index is shown only when there is exactly one title per section; otherwise there is
    // none.
    if (titles.size() != sections)
        titles.clear();
    // When the titles are unchanged, the existing buttons are kept and the strip's visibility is
    // left as it is.
    if (titles == state->indexTitles)
        return;
    state->indexTitles = titles;
    while (GtkWidget* child = gtk_widget_get_first_child(state->strip))
        gtk_box_remove(GTK_BOX(state->strip), child);
    for (std::size_t section = 0; section < titles.size(); ++section) {
        GtkWidget* button = gtk_button_new_with_label(titles[section].c_str());
        gtk_button_set_has_frame(GTK_BUTTON(button), FALSE);
        gtk_widget_add_css_class(button, "hollin-table-index");
        g_object_set_data(G_OBJECT(button), "hollin-section", GSIZE_TO_POINTER(section));
        connectState(button, "clicked", G_CALLBACK(onIndexClicked), state);
        gtk_box_append(GTK_BOX(state->strip), button);
    }
    gtk_widget_set_visible(state->strip, !titles.empty());
}

GtkWidget* makeTable(const std::shared_ptr<TableView>& view)
{
    // The state is shared by the box's data and by every signal connection, and it lives until the
    // last of them lets go.
    auto state = std::make_shared<TableState>();
    state->view = view;
    state->model = gtk_string_list_new(nullptr);
    GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
    connectState(factory, "setup", G_CALLBACK(onSetupRow), state);
    connectState(factory, "bind", G_CALLBACK(onBindRow), state);
    GtkNoSelection* selection = gtk_no_selection_new(G_LIST_MODEL(state->model));
    // gtk_no_selection_new took the model and gtk_list_view_new takes the selection and the
    // factory, so no local references are left to drop.
    state->list = gtk_list_view_new(GTK_SELECTION_MODEL(selection), factory);
    // A single click activates a row, which onActivate turns into selectRow.
    gtk_list_view_set_single_click_activate(GTK_LIST_VIEW(state->list), TRUE);
    gtk_list_view_set_show_separators(GTK_LIST_VIEW(state->list), TRUE);
    connectState(state->list, "activate", G_CALLBACK(onActivate), state);

    GtkWidget* scrolled = gtk_scrolled_window_new();
    // Rows never scroll sideways; they ellipsize instead.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), state->list);
    gtk_widget_set_hexpand(scrolled, TRUE);
    gtk_widget_set_vexpand(scrolled, TRUE);

    state->strip = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_valign(state->strip, GTK_ALIGN_CENTER);
    gtk_widget_set_visible(state->strip, FALSE);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(box, "hollin-table");
    gtk_box_append(GTK_BOX(box), scrolled);
    gtk_box_append(GTK_BOX(box), state->strip);
    // The box's own reference to the state is deleted when the box is destroyed.
    g_object_set_data_full(G_OBJECT(box), kStateKey, new StateRef(state),
                           [](gpointer data) { delete static_cast<StateRef*>(data); });
    installDisplayStyles(box, "hollin-table-styles",
                         ".hollin-table { background: #ffffff; }"
                         ".hollin-table-row { min-height: 36px; padding: 2px 12px; }"
                         ".hollin-table-header { background: #eef0f4; min-height: 22px; font-weight: bold; }"
                         ".hollin-table-button label { color: #1a73e8; }"
                         "button.hollin-table-index { padding: 0 4px; min-height: 0; min-width: 0;"
                         " font-size: 10px; color: #1a73e8; }");
    return box;
}

void updateTable(TableView& view, GtkWidget* content)
{
    const StateRef& state = *static_cast<StateRef*>(g_object_get_data(G_OBJECT(content), kStateKey));
    // The list is rebuilt only when the view's data generation has changed since the last update.
    if (state->generation == view.dataGeneration())
        return;
    state->generation = view.dataGeneration();
    reload(view, state);
}

// The widget of a table's key stop (tableStopsOf): the list, or the menu or field of a row
// the list shows now; null for a row it does not show, which `reveal` scrolls to.
GtkWidget* tableStopWidget(TableView& view, GtkWidget* content, std::size_t part, bool reveal)
{
    const StateRef& state = *static_cast<StateRef*>(g_object_get_data(G_OBJECT(content), kStateKey));
    const auto stops = tableStopsOf(view);
    if (part >= stops.size())
        return nullptr;
    // A stop without a row stands for the list itself.
    if (!stops[part].row)
        return state->list;
    const IndexPath path = *stops[part].row;
    guint position = 0;
    // A linear search for the item position that holds this path; headers never match.
    while (position < state->items.size() && pathAt(*state, position) != std::optional<IndexPath>(path))
        ++position;
    if (position == state->items.size())
        return nullptr;
    // This walks the list's current children. Only rows with an entry, meaning ones that have
    // shown an editable cell, are considered, and they are matched by their list item's position.
    for (GtkWidget* item = gtk_widget_get_first_child(state->list); item; item = gtk_widget_get_next_sibling(item)) {
        GtkWidget* row = gtk_widget_get_first_child(item);
        const RowParts parts = row ? partsOf(row) : RowParts {};
        auto* listItem = parts.entry ? GTK_LIST_ITEM(g_object_get_data(G_OBJECT(parts.entry), "hollin-list-item")) : nullptr;
        if (listItem && gtk_list_item_get_position(listItem) == position)
            return stops[part].menu ? parts.menu : parts.entry;
    }
    // With reveal, the list scrolls to the row, but null is still returned because the row's
    // widget does not exist yet.
    if (reveal)
        gtk_widget_activate_action(state->list, "list.scroll-to-item", "u", position);
    return nullptr;
}

}  // namespace

void registerListKinds()
{
    // Tables are registered as taking input, and their key stops resolve through tableStopWidget.
    ViewRenderer::registerKind<TableView>(makeTable, updateTable, /*takesInput=*/true);
    ViewRenderer::registerStopWidget<TableView>(tableStopWidget);
}

}  // namespace plat::gtk
