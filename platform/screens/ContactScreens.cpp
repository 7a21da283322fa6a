// What the contacts screens share: the person form the person and new-person screens
// edit, and the helpers of ContactScreensParts.h. Each screen has its own file.
#include "platform/screens/ContactScreens.h"

#include <algorithm>

#include <glib.h>

#include "platform/foundation/Text.h"
#include "platform/screens/ContactScreensParts.h"
#include "platform/ui/Screen.h"

namespace plat {

namespace contactscreens {

std::shared_ptr<View> screenView()
{
    auto view = std::make_shared<View>(Screen::main()->bounds());
    view->setBackgroundColor(Color {1, 1, 1, 1});
    return view;
}

std::string initialOf(const std::string& name)
{
    // An empty name, or one that is not valid UTF-8, goes under "#", as does a name whose first
    // character is not a letter.
    if (name.empty() || !g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
        return "#";
    const gunichar first = g_utf8_get_char(name.c_str());
    if (!g_unichar_isalpha(first))
        return "#";
    // The letter without its marks ("É" is under "E").
    std::string folded = foldForSearch(std::string(name.c_str(), g_utf8_next_char(name.c_str()) - name.c_str()), true);
    // The uppercased folded first character becomes the section title. GLib's copy is freed after
    // it is copied, and a null result falls back to "#".
    gchar* upper = g_utf8_strup(folded.c_str(), -1);
    std::string title = upper ? upper : "#";
    g_free(upper);
    return title;
}

std::shared_ptr<TableView> addTable(View& view, double top)
{
    const Rect bounds = view.bounds();
    // The table runs from `top` to the bottom of the view: height 600 and top 64 give 536. The
    // height is clamped to 0 when top passes the bottom.
    auto table = std::make_shared<TableView>(Rect(0, top, bounds.size.width, std::max(0.0, bounds.size.height - top)));
    table->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    view.addSubview(table);
    return table;
}

std::string typeNameOf(const std::optional<std::string>& label)
{
    // With no label the type is "other". A label found in the label table gives its type name. Any
    // other label is shown as it is.
    if (!label)
        return "other";
    for (const auto& [name, text] : contactLabel::typeNames()) {
        if (text == *label)
            return name;
    }
    return *label;
}

std::string entryText(const MultiValue::EntryValue& value)
{
    if (const auto* text = std::get_if<std::string>(&value))
        return *text;
    const auto& dictionary = std::get<ContactDictionary>(value);
    // Dictionary parts that are present and non-empty are joined with ", " in this fixed order, so
    // street "1 Main St" and city "Springfield" give "1 Main St, Springfield". A service is shown
    // through typeNameOf.
    std::string line;
    for (const char* key : {contactKey::Street, contactKey::City, contactKey::State, contactKey::ZIP, contactKey::Country,
                            contactKey::Username, contactKey::Service}) {
        auto found = dictionary.find(key);
        if (found == dictionary.end() || found->second.empty())
            continue;
        line += (line.empty() ? "" : ", ") + (std::string(key) == contactKey::Service ? typeNameOf(found->second) : found->second);
    }
    return line;
}

std::string valueText(const PropertyValue& value)
{
    if (const auto* text = std::get_if<std::string>(&value))
        return *text;
    if (const auto* date = std::get_if<ContactDate>(&value)) {
        // Dates are formatted in UTC as year-month-day. A time GLib cannot build gives an empty
        // text, and value kinds other than text and date also give empty text.
        GDateTime* time = g_date_time_new_from_unix_utc(static_cast<gint64>(date->secondsSince1970));
        gchar* formatted = time ? g_date_time_format(time, "%Y-%m-%d") : nullptr;
        std::string out = formatted ? formatted : "";
        g_free(formatted);
        if (time)
            g_date_time_unref(time);
        return out;
    }
    return {};
}

}  // namespace contactscreens

using namespace contactscreens;

namespace {

// The type menu of a list: names from the label table (phones: the first nine; e-mails:
// work, home, other; URLs: those and "profile").
std::vector<std::pair<std::string, std::optional<std::string>>> typeMenu(PropertyId property)
{
    const auto& names = contactLabel::typeNames();
    std::vector<std::pair<std::string, std::optional<std::string>>> menu;
    // Membership depends on each entry's position in the label table, so reordering typeNames
    // changes every menu. URLs also get the HomePage entry, wherever it sits.
    for (std::size_t row = 0; row < names.size(); ++row) {
        const bool phone = property == PropertyId::Phone && row < 9;
        const bool common = row < 3;
        const bool profile = property == PropertyId::URL && names[row].second == contactLabel::HomePage;
        if (phone || common || profile)
            menu.emplace_back(names[row].first, names[row].second);
    }
    return menu;
}

constexpr ValueKind kFormNames[] = {{PropertyId::FirstName, "First name"},
                                    {PropertyId::LastName, "Last name"},
                                    {PropertyId::Organization, "Company"},
                                    {PropertyId::Nickname, "Nickname"}};

}  // namespace

// --- fields ---

void PersonFields::applyTo(ContactRecord& record) const
{
    for (const auto& [property, text] : values) {
        // Only string-kind properties are written, and an empty text clears the value.
        if (kindOf(property) == PropertyKind::String)
            record.setValue(property, text.empty() ? PropertyValue {} : PropertyValue {text});
    }
    for (const auto& [property, entries] : lists) {
        auto current = record.copyValue(property);
        // The list edits the stored multivalue if there is one; otherwise it starts from an empty
        // one of the property's kind.
        MultiValue list = std::holds_alternative<MultiValue>(current) ? std::get<MultiValue>(current)
                                                                        : MultiValue(kindOf(property));
        // Entries keep their identifiers where they stay (by position); the rest are new.
        MultiValue edited = list;
        // Trailing entries beyond the edited count are dropped. For example, with 3 stored and 2
        // edited, the third is removed and the first two are replaced in place, keeping their
        // identifiers.
        while (edited.count() > entries.size())
            edited.removeAt(edited.count() - 1);
        for (std::size_t index = 0; index < entries.size(); ++index) {
            const auto& [entryLabel, value] = entries[index];
            if (index < edited.count()) {
                edited.replaceValueAt(index, value);
                edited.replaceLabelAt(index, entryLabel);
            } else {
                edited.add(value, entryLabel);
            }
        }
        // A list section with no filled rows removes the property. Address and instant-message
        // lists never reach fields(), so they stay untouched.
        record.setValue(property, entries.empty() ? PropertyValue {} : PropertyValue {std::move(edited)});
    }
}

// --- the form ---

void PersonForm::load(const ContactRecord* person)
{
    // The name section always comes first, with one row per kFormNames entry. Each list section
    // follows in kLists order.
    m_sections.clear();
    Section names {"Name", std::nullopt, {}, {}};
    for (const auto& [property, caption] : kFormNames) {
        names.values.push_back(property);
        names.rows.push_back(Row {caption, person ? valueText(person->copyValue(property)) : std::string(), {}, 0});
    }
    m_sections.push_back(std::move(names));
    for (const auto& kind : kLists) {
        if (kind.property == PropertyId::Address || kind.property == PropertyId::InstantMessage)
            continue;  // kept as they are: the form edits the values of one line
        Section section {kind.title, kind.property, {}, {}};
        const auto menu = typeMenu(kind.property);
        auto value = person ? person->copyValue(kind.property) : PropertyValue {};
        if (const auto* list = std::get_if<MultiValue>(&value)) {
            for (std::size_t index = 0; index < list->count(); ++index) {
                Row row {"", entryText(list->valueAt(index)), menu, 0};
                const auto& label = list->labelAt(index);
                // A label not in the menu is added to this row's own copy of the menu and
                // selected, so saving the form without changes keeps that label.
                auto known = std::find_if(menu.begin(), menu.end(), [&](const Choice& choice) { return choice.second == label; });
                if (known == menu.end()) {
                    row.menu.emplace_back(typeNameOf(label), label);
                    row.choice = row.menu.size() - 1;
                } else {
                    row.choice = static_cast<std::size_t>(known - menu.begin());
                }
                section.rows.push_back(std::move(row));
            }
        }
        // One more row to add a value (phones: mobile; else home).
        const std::string first = kind.property == PropertyId::Phone ? "mobile" : "home";
        // The blank row's choice is the position of the menu entry named `first`.
        auto preset = std::find_if(menu.begin(), menu.end(), [&](const Choice& choice) { return choice.first == first; });
        section.rows.push_back(Row {"", "", menu, static_cast<std::size_t>(preset - menu.begin())});
        m_sections.push_back(std::move(section));
    }
}

PersonFields PersonForm::fields() const
{
    PersonFields fields;
    for (const auto& section : m_sections) {
        // Name rows map to properties by position in section.values. List rows with empty text are
        // dropped, and each kept row takes the label of its chosen menu entry.
        if (!section.list) {
            for (std::size_t row = 0; row < section.rows.size(); ++row)
                fields.values[section.values[row]] = section.rows[row].text;
            continue;
        }
        auto& entries = fields.lists[*section.list];
        for (const auto& row : section.rows) {
            if (!row.text.empty())
                entries.emplace_back(row.menu.at(row.choice).second, row.text);
        }
    }
    return fields;
}

PersonForm::Row* PersonForm::rowAt(IndexPath path)
{
    // Paths outside the form give null, so edits and choices there are ignored.
    if (path.section >= m_sections.size() || path.row >= m_sections[path.section].rows.size())
        return nullptr;
    return &m_sections[path.section].rows[path.row];
}

std::size_t PersonForm::numberOfRows(const TableView&, std::size_t section) const
{
    return section < m_sections.size() ? m_sections[section].rows.size() : 0;
}

TableCell PersonForm::cellForRow(const TableView&, IndexPath path) const
{
    // Unlike numberOfRows, an out-of-range path throws here through at().
    const Row& row = m_sections.at(path.section).rows.at(path.row);
    TableCell cell {TableCellStyle::Editable, row.caption, row.text, row.caption, {}, row.choice};
    for (const auto& choice : row.menu)
        cell.choices.push_back(choice.first);
    if (m_sections[path.section].list)
        cell.placeholder = "add " + lowercase(m_sections[path.section].title);
    return cell;
}

std::string PersonForm::titleForHeader(const TableView&, std::size_t section) const
{
    return section < m_sections.size() ? m_sections[section].title : std::string();
}

void PersonForm::tableViewDidEditText(TableView&, IndexPath path, const std::string& text)
{
    if (Row* row = rowAt(path))
        row->text = text;
}

void PersonForm::tableViewDidChoose(TableView&, IndexPath path, std::size_t choice)
{
    // A choice index outside the row's menu is ignored, which keeps fields()' menu.at(choice) in
    // range for chosen entries.
    if (Row* row = rowAt(path); row && choice < row->menu.size())
        row->choice = choice;
}

}  // namespace plat
