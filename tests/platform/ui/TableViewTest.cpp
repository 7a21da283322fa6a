// The table view's model: what it asks its data source, what a person's acts tell its
// delegate, and the reloads a renderer hears.
#include <any>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/KeyStops.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/TableView.h"

using plat::IndexPath;
using plat::TableCell;
using plat::TableView;

namespace {

// Two sections ("A": two rows, "B": one editable row with a menu) and a record of the
// delegate's calls.
struct Fixture : plat::TableViewDataSource, plat::TableViewDelegate {
    std::size_t numberOfSections(const TableView&) const override { return 2; }
    std::size_t numberOfRows(const TableView&, std::size_t section) const override { return section == 0 ? 2 : 1; }
    TableCell cellForRow(const TableView&, IndexPath path) const override
    {
        if (path.section == 1)
            return TableCell {plat::TableCellStyle::Editable, "phone", "555", "", {"home", "work"}, 1};
        return TableCell {plat::TableCellStyle::Subtitle, "row " + std::to_string(path.row), "", "", {}, 0};
    }
    std::string titleForHeader(const TableView&, std::size_t section) const override { return section ? "B" : "A"; }
    std::vector<std::string> sectionIndexTitles(const TableView&) const override { return {"A", "B"}; }

    void tableViewDidSelectRow(TableView&, IndexPath path) override { calls.push_back("select " + text(path)); }
    void tableViewDidEditText(TableView&, IndexPath path, const std::string& typed) override
    {
        calls.push_back("edit " + text(path) + " " + typed);
    }
    void tableViewDidChoose(TableView&, IndexPath path, std::size_t choice) override
    {
        calls.push_back("choose " + text(path) + " " + std::to_string(choice));
    }
    static std::string text(IndexPath path) { return std::to_string(path.section) + "." + std::to_string(path.row); }

    std::vector<std::string> calls;
};

}  // namespace

TEST(TableView, AsksItsDataSourceAndTellsItsDelegateOfRowsThatAreThere)
{
    auto table = std::make_shared<TableView>(plat::Rect(0, 0, 320, 400));
    EXPECT_EQ(table->numberOfSections(), 0u);  // no data source yet
    EXPECT_FALSE(table->selectRow({0, 0}));
    auto fixture = std::make_shared<Fixture>();
    table->setDataSource(fixture);
    table->setDelegate(fixture);
    EXPECT_EQ(table->drawnAs(), typeid(TableView));
    EXPECT_EQ(table->numberOfRows(0), 2u);
    EXPECT_EQ(table->numberOfRows(7), 0u);
    EXPECT_EQ(table->titleForHeader(1), "B");
    EXPECT_EQ(table->sectionIndexTitles(), (std::vector<std::string> {"A", "B"}));
    EXPECT_EQ(table->cellForRow({0, 1})->text, "row 1");
    EXPECT_FALSE(table->cellForRow({0, 2}));

    EXPECT_TRUE(table->selectRow({0, 1}));
    EXPECT_FALSE(table->selectRow({1, 1}));
    EXPECT_FALSE(table->selectRow({2, 0}));
    EXPECT_TRUE(table->editText({1, 0}, "556"));
    EXPECT_FALSE(table->editText({1, 3}, "x"));
    EXPECT_TRUE(table->choose({1, 0}, 0));
    EXPECT_FALSE(table->choose({1, 0}, 2));  // no such choice
    EXPECT_FALSE(table->choose({0, 0}, 0));  // a row without a menu
    EXPECT_TRUE(table->scrollToSection(1));
    EXPECT_FALSE(table->scrollToSection(2));
    EXPECT_EQ(table->scrolledSection(), 1u);
    EXPECT_EQ(fixture->calls, (std::vector<std::string> {"select 0.1", "edit 1.0 556", "choose 1.0 0"}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath {0, 1}));
}

TEST(TableView, AReloadClearsTheSelectionAndIsPostedAsContent)
{
    auto table = std::make_shared<TableView>();
    auto fixture = std::make_shared<Fixture>();
    table->setDataSource(fixture);
    int posts = 0;
    auto token = TableView::changeCenter().addObserver(plat::ViewDidChangeNotification, table.get(),
                                                       [&](const plat::Notification& n) {
                                                           posts += std::any_cast<plat::ViewChange>(n.object) ==
                                                                    plat::ViewChange::Content;
                                                       });
    const auto generation = table->dataGeneration();
    table->selectRow({0, 0});
    table->reloadData();
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(table->dataGeneration(), generation + 1);
    EXPECT_FALSE(table->indexPathForSelectedRow());
    fixture.reset();  // a weak link: the table asks nobody
    EXPECT_EQ(table->numberOfSections(), 0u);
}

// The keyboard's stops of a table: the list and each editable row's fields; a data source
// that has no editable rows (a list of ten thousand people) is one stop, its cells unasked.
TEST(TableView, TheKeyboardAsksForRowsOnlyWhereSomeAreEditable)
{
    struct Counting : Fixture {
        bool editable = true;
        mutable int cellsAsked = 0;
        TableCell cellForRow(const TableView& table, IndexPath path) const override
        {
            ++cellsAsked;
            return Fixture::cellForRow(table, path);
        }
        bool hasEditableRows(const TableView&) const override { return editable; }
    };
    auto table = std::make_shared<TableView>(plat::Rect(0, 0, 320, 400));
    auto source = std::make_shared<Counting>();
    table->setDataSource(source);

    auto stops = plat::tableStopsOf(*table);
    ASSERT_EQ(stops.size(), 3u);  // the list, then the phone row's menu and its field
    EXPECT_FALSE(stops[0].row);
    EXPECT_EQ(stops[1].row, (IndexPath {1, 0}));
    EXPECT_TRUE(stops[1].menu);
    EXPECT_EQ(source->cellsAsked, 3);

    source->editable = false;
    source->cellsAsked = 0;
    stops = plat::tableStopsOf(*table);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_FALSE(stops[0].row);
    EXPECT_EQ(source->cellsAsked, 0);
}
