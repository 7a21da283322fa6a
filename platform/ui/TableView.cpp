/*
 * TableView forwards every question about its content to a weakly held data source. It locks the
 * source on each call, so a source that has gone answers as an empty table with zero sections and
 * no cells. Section and row indexes are checked against the source's own counts before any
 * per-section or per-cell question, so the source never sees an index past what it reported. Each
 * act checks its index path the same way, updates the table's own state where it has any, then
 * tells the weakly held delegate. reloadData clears the selection and scroll position and counts
 * up the generation.
 */
#include "platform/ui/TableView.h"

namespace plat {

TableView::TableView(const Rect& frame)
    : View(frame)
{
}

TableView::~TableView() = default;

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource)
{
    m_dataSource = std::move(dataSource);
    // A new data source always reloads, so the old source's selection and scroll position never
    // carry over.
    reloadData();
}

void TableView::reloadData()
{
    assertMainThread("TableView::reloadData");
    // Cleared because the old index path may not exist in the new answers.
    m_selected.reset();
    m_scrolledSection.reset();
    // A renderer that drew at generation 3 sees 4 after this reload and asks again.
    ++m_generation;
    notifyChanged(ViewChange::Content);
}

std::size_t TableView::numberOfSections() const
{
    auto source = m_dataSource.lock();
    return source ? source->numberOfSections(*this) : 0;
}

std::size_t TableView::numberOfRows(std::size_t section) const
{
    auto source = m_dataSource.lock();
    // The section is checked first: with 2 sections, numberOfRows(5) answers 0 without asking the
    // source for section 5.
    return source && section < source->numberOfSections(*this) ? source->numberOfRows(*this, section) : 0;
}

std::optional<TableCell> TableView::cellForRow(IndexPath path) const
{
    auto source = m_dataSource.lock();
    if (!source || !contains(path))
        return std::nullopt;
    return source->cellForRow(*this, path);
}

std::string TableView::titleForHeader(std::size_t section) const
{
    auto source = m_dataSource.lock();
    return source && section < source->numberOfSections(*this) ? source->titleForHeader(*this, section) : std::string();
}

std::vector<std::string> TableView::sectionIndexTitles() const
{
    auto source = m_dataSource.lock();
    return source ? source->sectionIndexTitles(*this) : std::vector<std::string>();
}

bool TableView::hasEditableRows() const
{
    auto source = m_dataSource.lock();
    return source && source->hasEditableRows(*this);
}

bool TableView::contains(IndexPath path) const
{
    // A section out of range counts as zero rows, so every path in it, and every path of an empty
    // table, is outside.
    return path.row < numberOfRows(path.section);
}

bool TableView::selectRow(IndexPath path)
{
    assertMainThread("TableView::selectRow");
    if (!contains(path))
        return false;
    // Recorded even when there is no delegate.
    m_selected = path;
    if (auto delegate = m_delegate.lock())
        delegate->tableViewDidSelectRow(*this, path);
    return true;
}

bool TableView::editText(IndexPath path, const std::string& text)
{
    assertMainThread("TableView::editText");
    if (!contains(path))
        return false;
    // The table keeps nothing of the text; it reaches only the delegate.
    if (auto delegate = m_delegate.lock())
        delegate->tableViewDidEditText(*this, path, text);
    return true;
}

bool TableView::choose(IndexPath path, std::size_t choice)
{
    assertMainThread("TableView::choose");
    // cellForRow both checks the path and supplies the menu, so a missing cell or a choice at or
    // past choices.size() (3 of 3) is refused.
    auto cell = cellForRow(path);
    if (!cell || choice >= cell->choices.size())
        return false;
    if (auto delegate = m_delegate.lock())
        delegate->tableViewDidChoose(*this, path, choice);
    return true;
}

bool TableView::scrollToSection(std::size_t section)
{
    assertMainThread("TableView::scrollToSection");
    if (section >= numberOfSections())
        return false;
    // Only recorded for scrolledSection(); no delegate call is made here.
    m_scrolledSection = section;
    return true;
}

}  // namespace plat
