#pragma once
// A list of rows in sections: each section has an optional header title, each row is a cell
// in one of a few styles (a text; a text with a subtitle; a label and its value; an editable
// label with a text field and a menu of choices; a button), an optional index strip of
// section titles, and a selected row.
//
// What it shows comes from its data source, asked only for the rows a renderer draws (the
// GTK backend keeps widgets for the visible rows only, so a list of ten thousand rows opens
// as quickly as one of ten). reloadData() tells the renderer that the data source's answers
// changed (ViewChange::Content). What a person does comes back through the delegate:
// selecting a row, typing into a row's field, choosing from its menu, and the index strip
// scrolling to a section. The same acts are methods, for tests and for the renderer.
//
// Ownership: the data source and delegate are weak links. Threading as View.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace plat {

class TableView;

struct IndexPath {
    std::size_t section = 0;
    std::size_t row = 0;
    bool operator==(const IndexPath&) const = default;
};

enum class TableCellStyle {
    Default,   // text
    Subtitle,  // text over a smaller detail text
    Value,     // a label (text) on the left, its value (detail text) on the right
    Editable,  // a menu of choices (or the text as a label), then a field holding the detail text
    Button,    // the text as an action
};

struct TableCell {
    TableCellStyle style = TableCellStyle::Default;
    std::string text;
    std::string detailText;
    // Editable: shown in the empty field.
    std::string placeholder;
    // Editable: the menu's choices (none: the text is shown as a label) and the chosen one.
    std::vector<std::string> choices;
    std::size_t choice = 0;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual std::size_t numberOfSections(const TableView&) const { return 1; }
    virtual std::size_t numberOfRows(const TableView& table, std::size_t section) const = 0;
    virtual TableCell cellForRow(const TableView& table, IndexPath path) const = 0;
    // Empty: the section has no header.
    virtual std::string titleForHeader(const TableView&, std::size_t) const { return {}; }
    // Empty: no index strip. Otherwise one title per section, in order.
    virtual std::vector<std::string> sectionIndexTitles(const TableView&) const { return {}; }
    // False when no row is ever editable (a list of people, not a form): the keyboard's
    // stops then need not ask for every row's cell.
    virtual bool hasEditableRows(const TableView&) const { return true; }
};

class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    virtual void tableViewDidSelectRow(TableView&, IndexPath) {}
    virtual void tableViewDidEditText(TableView&, IndexPath, const std::string& /*text*/) {}
    virtual void tableViewDidChoose(TableView&, IndexPath, std::size_t /*choice*/) {}
};

class TableView : public View {
public:
    explicit TableView(const Rect& frame = {});
    ~TableView() override;

    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
    void setDelegate(std::weak_ptr<TableViewDelegate> delegate) { m_delegate = std::move(delegate); }

    // The data source's answers changed: the selection is cleared and the renderer asks again.
    void reloadData();
    // Counts up with every reload (a renderer compares it with what it drew).
    std::uint64_t dataGeneration() const { return m_generation; }

    // The data source's answers (none without one).
    std::size_t numberOfSections() const;
    std::size_t numberOfRows(std::size_t section) const;
    std::optional<TableCell> cellForRow(IndexPath path) const;
    std::string titleForHeader(std::size_t section) const;
    std::vector<std::string> sectionIndexTitles() const;
    bool hasEditableRows() const;

    // A person's acts. selectRow() ignores a row that is not there; the others tell the
    // delegate of a row that is there.
    bool selectRow(IndexPath path);
    bool editText(IndexPath path, const std::string& text);
    bool choose(IndexPath path, std::size_t choice);
    // The index strip: the section the list scrolled to last.
    bool scrollToSection(std::size_t section);
    std::optional<std::size_t> scrolledSection() const { return m_scrolledSection; }
    const std::optional<IndexPath>& indexPathForSelectedRow() const { return m_selected; }

    std::type_index drawnAs() const override { return typeid(TableView); }

private:
    bool contains(IndexPath path) const;

    std::weak_ptr<TableViewDataSource> m_dataSource;
    std::weak_ptr<TableViewDelegate> m_delegate;
    std::uint64_t m_generation = 0;
    std::optional<IndexPath> m_selected;
    std::optional<std::size_t> m_scrolledSection;
};

}  // namespace plat
