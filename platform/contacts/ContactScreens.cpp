/*
 * Builds the contact screens over an AddressBook: a searchable people list grouped under initial
 * letters, a picker around that list, a person card that can switch into an editable form, and a
 * new-person form. Editing goes through PersonForm, whose load() turns a record into sections of
 * rows and which takes text and menu choices from the table. Its fields() returns the result as
 * PersonFields, applyTo() writes those into a ContactRecord, and the book's save() stores them.
 * The list reads only names through eachPersonsName(), and the full record is fetched by id with
 * personWithId() only when someone is picked.
 */
#include "platform/contacts/ContactScreens.h"

#include <algorithm>
#include <cwchar>
#include <iterator>

#include <glib.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SearchField.h"
#include "platform/ui/View.h"

namespace plat {

namespace {

// The root view of each screen: the main screen's bounds, on an opaque white background.
std::shared_ptr<View> screenView()
{
    auto view = std::make_shared<View>(Screen::main()->bounds());
    view->setBackgroundColor(Color {1, 1, 1, 1});
    return view;
}

// Null for anything but a string; the pointer is valid only while `value` lives.
const std::string* textOf(const PropertyValue& value) { return std::get_if<std::string>(&value); }

// The section title of a name: its first letter, upper-cased, when it is a letter; "#"
// for anything else.
std::string initialOf(const std::string& name)
{
    // An empty name, or one that is not valid UTF-8, goes under "#", as do digits and symbols: "42
    // Ltd" gives "#".
    if (name.empty() || !g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
        return "#";
    const gunichar first = g_utf8_get_char(name.c_str());
    if (!g_unichar_isalpha(first))
        return "#";
    // The letter without its marks ("É" is under "E").
    std::string folded = foldForSearch(std::string(name.c_str(), g_utf8_next_char(name.c_str()) - name.c_str()), true);
    gchar* upper = g_utf8_strup(folded.c_str(), -1);
    // g_utf8_strup allocates the string it returns, which is freed below; a null result falls back
    // to "#".
    std::string title = upper ? upper : "#";
    g_free(upper);
    return title;
}

// Whether compatibility composition (NFKC) leaves a character as it is, for the characters
// most names are made of: below U+0250 there are no combining marks (so nothing composes
// anew), and these few are the only ones with a compatibility form (no-break space, spacing
// accents, ª º µ, superscripts, fractions, Ĳ ĳ Ŀ ŀ ŉ ſ, Ǆ to ǌ, Ǳ to ǳ).
bool composesToItself(gunichar c)
{
    static constexpr gunichar kCompatible[] = {0xA0,  0xA8,  0xAA,  0xAF,  0xB2,  0xB3,  0xB4,  0xB5,  0xB8,  0xB9,
                                               0xBA,  0xBC,  0xBD,  0xBE,  0x132, 0x133, 0x13F, 0x140, 0x149, 0x17F,
                                               0x1C4, 0x1C5, 0x1C6, 0x1C7, 0x1C8, 0x1C9, 0x1CA, 0x1CB, 0x1CC, 0x1F1,
                                               0x1F2, 0x1F3};
    // binary_search needs the table kept in ascending order. Everything below U+00A0 passes at
    // once. U+00E9 passes because it is not listed, U+00B5 fails because it is, and U+0250 and
    // above always fail.
    return c < 0xA0 || (c < 0x250 && !std::binary_search(std::begin(kCompatible), std::end(kCompatible), c));
}

// The user's collation of a text (LC_COLLATE): keys order texts as g_utf8_collate does
// (the text compatibility-composed, then wcsxfrm), without its round trips through UTF-8
// and without normalising text that is its own composition. Text that is not UTF-8 goes
// by its bytes.
std::wstring collationKey(const std::string& text)
{
    std::wstring composed;
    // The fast path copies code points straight into the key text while each composes to itself.
    // The first one that does not, or text that is not valid UTF-8, turns to full normalisation.
    bool own = g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
    for (const char* at = text.c_str(); own && *at; at = g_utf8_next_char(at)) {
        composed.push_back(static_cast<wchar_t>(g_utf8_get_char(at)));
        own = composesToItself(static_cast<gunichar>(composed.back()));
    }
    if (!own) {
        composed.clear();
        // G_NORMALIZE_ALL_COMPOSE is NFKC. g_utf8_normalize returns null for input that is not
        // valid UTF-8, and such text takes the byte-by-byte branch.
        gchar* normalized = g_utf8_normalize(text.data(), static_cast<gssize>(text.size()), G_NORMALIZE_ALL_COMPOSE);
        if (normalized) {
            glong count = 0;
            gunichar* characters = g_utf8_to_ucs4_fast(normalized, -1, &count);
            composed.assign(characters, characters + count);
            g_free(characters);
            g_free(normalized);
        } else {
            // Each byte becomes one character, widened as unsigned so that bytes above 0x7F stay
            // positive.
            for (char c : text)
                composed.push_back(static_cast<unsigned char>(c));
        }
    }
    // wcsxfrm with a null buffer and size 0 returns the key's length, and the +1 leaves room for
    // the terminator. The second call fills the key, and the resize drops the terminator.
    std::wstring key(std::wcsxfrm(nullptr, composed.c_str(), 0) + 1, L'\0');
    key.resize(std::wcsxfrm(key.data(), composed.c_str(), key.size()));
    return key;
}

// A table filling `view` below `top`.
std::shared_ptr<TableView> addTable(View& view, double top)
{
    const Rect bounds = view.bounds();
    // The height is clamped at 0, so a `top` beyond the view's height gives an empty table rather
    // than a negative height.
    auto table = std::make_shared<TableView>(Rect(0, top, bounds.size.width, std::max(0.0, bounds.size.height - top)));
    table->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    view.addSubview(table);
    return table;
}

// The type menu of a list: names from the label table (phones: the first nine; e-mails:
// work, home, other; URLs: those and "profile").
std::vector<std::pair<std::string, std::optional<std::string>>> typeMenu(PropertyId property)
{
    const auto& names = contactLabel::typeNames();
    std::vector<std::pair<std::string, std::optional<std::string>>> menu;
    for (std::size_t row = 0; row < names.size(); ++row) {
        // Rows are chosen by position in typeNames(). Phones take rows 0 to 8, every list takes
        // rows 0 to 2 (work, home, other), and URLs also take the HomePage row; an Email menu
        // therefore has three choices and a URL menu four.
        const bool phone = property == PropertyId::Phone && row < 9;
        const bool common = row < 3;
        const bool profile = property == PropertyId::URL && names[row].second == contactLabel::HomePage;
        if (phone || common || profile)
            menu.emplace_back(names[row].first, names[row].second);
    }
    return menu;
}

// The type name of a label, or the label itself (a label of the person's own); "other"
// for none.
std::string typeNameOf(const std::optional<std::string>& label)
{
    // An unlabelled entry shows as "other"; a label of the person's own, such as "Gym", shows as
    // it is.
    if (!label)
        return "other";
    for (const auto& [name, text] : contactLabel::typeNames()) {
        if (text == *label)
            return name;
    }
    return *label;
}

// A list entry as one line: its text, or an address's or account's values.
std::string entryText(const MultiValue::EntryValue& value)
{
    if (const auto* text = std::get_if<std::string>(&value))
        return *text;
    const auto& dictionary = std::get<ContactDictionary>(value);
    std::string line;
    // Dictionary values are joined by ", " in this fixed key order, and absent or empty keys are
    // skipped. The service shows by its type name, so {Street "1 Main St", City "Oslo"} reads "1
    // Main St, Oslo" and a ServiceSkype account reads "skype" after its username.
    for (const char* key : {contactKey::Street, contactKey::City, contactKey::State, contactKey::ZIP, contactKey::Country,
                            contactKey::Username, contactKey::Service}) {
        auto found = dictionary.find(key);
        if (found == dictionary.end() || found->second.empty())
            continue;
        line += (line.empty() ? "" : ", ") + (std::string(key) == contactKey::Service ? typeNameOf(found->second) : found->second);
    }
    return line;
}

struct ListKind {
    PropertyId property;
    const char* title;
};
// The multi-value lists in the order the form and the card show them, with their section titles.
constexpr ListKind kLists[] = {{PropertyId::Phone, "Phone"},          {PropertyId::Email, "Email"},
                               {PropertyId::URL, "URL"},              {PropertyId::Address, "Address"},
                               {PropertyId::InstantMessage, "Instant Message"}};
struct ValueKind {
    PropertyId property;
    const char* caption;
};
// The editable single values of the form's Name section, in row order.
constexpr ValueKind kFormNames[] = {{PropertyId::FirstName, "First name"},
                                    {PropertyId::LastName, "Last name"},
                                    {PropertyId::Organization, "Company"},
                                    {PropertyId::Nickname, "Nickname"}};
// The single values the card shows under Details, with lowercase captions.
constexpr ValueKind kDetails[] = {{PropertyId::Nickname, "nickname"},     {PropertyId::Organization, "company"},
                                  {PropertyId::JobTitle, "job title"},    {PropertyId::Department, "department"},
                                  {PropertyId::Birthday, "birthday"},     {PropertyId::Note, "note"}};

std::string valueText(const PropertyValue& value)
{
    if (const auto* text = std::get_if<std::string>(&value))
        return *text;
    if (const auto* date = std::get_if<ContactDate>(&value)) {
        // The fractional seconds are cut off by the cast, and the date is shown as YYYY-MM-DD in
        // UTC. A null GDateTime, returned for a time outside GLib's range, gives empty text.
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

}  // namespace

// --- fields ---

void PersonFields::applyTo(ContactRecord& record) const
{
    // Only String properties are written, and an empty text removes the value instead of storing
    // an empty string. Any Birthday or list id in `values` is ignored.
    for (const auto& [property, text] : values) {
        if (kindOf(property) == PropertyKind::String)
            record.setValue(property, text.empty() ? PropertyValue {} : PropertyValue {text});
    }
    for (const auto& [property, entries] : lists) {
        auto current = record.copyValue(property);
        // Starting from a copy of the stored list keeps its identifier counter, so new entries get
        // identifiers that no earlier entry had.
        MultiValue list = std::holds_alternative<MultiValue>(current) ? std::get<MultiValue>(current)
                                                                        : MultiValue(kindOf(property));
        // Entries keep their identifiers where they stay (by position); the rest are new.
        MultiValue edited = list;
        // Surplus entries are trimmed from the end. With 3 stored entries and 2 edited ones, entry
        // 2 goes, and entries 0 and 1 take the new values and labels under their old identifiers.
        while (edited.count() > entries.size())
            edited.removeAt(edited.count() - 1);
        for (std::size_t index = 0; index < entries.size(); ++index) {
            const auto& [entryLabel, value] = entries[index];
            if (index < edited.count()) {
                edited.replaceValueAt(index, value);
                edited.replaceLabelAt(index, entryLabel);
            } else {
                // Entries beyond the stored count are appended with fresh identifiers from the
                // list's counter.
                edited.add(value, entryLabel);
            }
        }
        // No entries removes the property altogether rather than storing an empty list.
        record.setValue(property, entries.empty() ? PropertyValue {} : PropertyValue {std::move(edited)});
    }
}

// --- the form ---

void PersonForm::load(const ContactRecord* person)
{
    // Every section is rebuilt, so each load starts afresh. A null person gives the blank form of
    // a new contact.
    m_sections.clear();
    Section names {"Name", std::nullopt, {}, {}};
    for (const auto& [property, caption] : kFormNames) {
        names.values.push_back(property);
        // Name rows have no menu; their choice of 0 is never read, because fields() uses choices
        // only in list sections.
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
                // The entry's label selects its menu row. An entry with no label, or one whose
                // label the menu lacks, gets an extra row for itself holding that very label, so
                // fields() gives the label back unchanged. An unlabelled phone, for example, gets
                // a second "other" that carries no label.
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
        // The preset is found by type name. "mobile" is in row 3 and "home" in row 1 of the label
        // table, so both are present in every menu built here.
        auto preset = std::find_if(menu.begin(), menu.end(), [&](const Choice& choice) { return choice.first == first; });
        section.rows.push_back(Row {"", "", menu, static_cast<std::size_t>(preset - menu.begin())});
        m_sections.push_back(std::move(section));
    }
}

PersonFields PersonForm::fields() const
{
    PersonFields fields;
    for (const auto& section : m_sections) {
        // The section without a list is the Name section; its rows line up one to one with
        // `values`.
        if (!section.list) {
            for (std::size_t row = 0; row < section.rows.size(); ++row)
                fields.values[section.values[row]] = section.rows[row].text;
            continue;
        }
        // operator[] creates the entry even when no row has text, so every list section is
        // reported, and applyTo() then removes a property whose list came back empty. Address and
        // InstantMessage have no section and are never touched.
        auto& entries = fields.lists[*section.list];
        for (const auto& row : section.rows) {
            // Rows left empty, including an untouched add row, are dropped, so clearing a row's
            // text removes that entry. The label is the one the chosen menu row stands for.
            if (!row.text.empty())
                entries.emplace_back(row.menu.at(row.choice).second, row.text);
        }
    }
    return fields;
}

PersonForm::Row* PersonForm::rowAt(IndexPath path)
{
    // Null for a path outside the form, so an edit at a stale path is ignored.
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
    const Row& row = m_sections.at(path.section).rows.at(path.row);
    // A value row shows its caption as both label and placeholder; the choice index is passed even
    // where there is no menu.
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
    // A choice beyond the row's menu is ignored, so in list rows the choice keeps indexing the
    // menu that fields() reads.
    if (Row* row = rowAt(path); row && choice < row->menu.size())
        row->choice = choice;
}

// --- the people list ---

PeopleListViewController::PeopleListViewController(std::shared_ptr<AddressBook> book) : m_book(std::move(book))
{
    // Only names are read, under the store's lock. The callback copies the id and display name and
    // keeps no reference to the record. A failed read clears whatever was collected, leaving an
    // empty list rather than a partial one.
    if (m_book && !m_book->eachPersonsName([&](const ContactRecord& person) {
            m_people.push_back(Person {person.id(), displayName(person)});
        }))
        m_people.clear();
    // Sections are built even without a book, which gives an empty list.
    rebuild();
}

std::string PeopleListViewController::displayName(const ContactRecord& person)
{
    // The order is the composite name (the name parts, else the organisation), then the nickname,
    // then "No Name".
    if (auto composite = person.compositeName())
        return *composite;
    // Held here: a pointer into the temporary copy would outlive it.
    const PropertyValue nickname = person.copyValue(PropertyId::Nickname);
    if (const auto* text = textOf(nickname); text && !text->empty())
        return *text;
    return "No Name";
}

void PeopleListViewController::setSearchText(std::string text)
{
    // The field's text is set only when it differs, so a change that comes from the field does not
    // set its text again.
    if (m_searchField && m_searchField->text() != text)
        m_searchField->setText(text);
    // The same text rebuilds and reloads nothing.
    if (text == m_searchText)
        return;
    m_searchText = std::move(text);
    rebuild();
    // The table exists only after loadView(); before then the sections are simply ready for it.
    if (m_table)
        m_table->reloadData();
}

std::size_t PeopleListViewController::numberOfRows(const TableView&, std::size_t section) const
{
    return section < m_sections.size() ? m_sections[section].people.size() : 0;
}

TableCell PeopleListViewController::cellForRow(const TableView&, IndexPath path) const
{
    return TableCell {TableCellStyle::Default, m_sections.at(path.section).people.at(path.row).name, {}, {}, {}, 0};
}

std::string PeopleListViewController::titleForHeader(const TableView&, std::size_t section) const
{
    return section < m_sections.size() ? m_sections[section].title : std::string();
}

void PeopleListViewController::tableViewDidSelectRow(TableView&, IndexPath path)
{
    // onSelect receives the person's id, not the record; whoever handles it fetches the record.
    if (onSelect && path.section < m_sections.size() && path.row < m_sections[path.section].people.size())
        onSelect(m_sections[path.section].people[path.row].id);
}

void PeopleListViewController::rebuild()
{
    // A few titles for many people: each made once, for the first letter it stands for
    // (a name's title depends on that letter alone), then ranked: "#" last, the letters in
    // the user's collation, one rank for each title ("É" and "E" both make "E").
    struct Title {
        std::string text;
        std::wstring key;
        std::size_t rank = 0;
    };
    // Titles are keyed by the name's first code point, with 0 for empty or invalid names, so
    // initialOf and collationKey run once per distinct first letter. std::map nodes do not move,
    // so the Title pointers held in rows stay valid as more titles are added.
    std::map<gunichar, Title> titles;
    struct Row {
        const Title* title;
        std::wstring key;
        const Person* person;
    };
    std::vector<Row> rows;
    rows.reserve(m_people.size());
    const std::string filter = foldForSearch(m_searchText, true);
    for (const auto& person : m_people) {
        // A substring match on text folded the same way on both sides; an empty search keeps
        // everyone.
        if (!filter.empty() && foldForSearch(person.name, true).find(filter) == std::string::npos)
            continue;
        const std::string& name = person.name;
        const bool valid = g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr);
        auto [title, made] = titles.try_emplace(valid && !name.empty() ? g_utf8_get_char(name.c_str()) : 0);
        if (made) {
            title->second.text = initialOf(name);
            title->second.key = collationKey(title->second.text);
        }
        // Each person also keeps a collation key of the whole name, which orders the names within
        // a section.
        rows.push_back(Row {&title->second, collationKey(name), &person});
    }
    std::vector<Title*> ranked;
    for (auto& [letter, title] : titles)
        ranked.push_back(&title);
    // "#" sorts after every letter. Letters go by collation key, and ties are broken by text, so
    // equal keys always come out in the same order.
    std::sort(ranked.begin(), ranked.end(), [](const Title* a, const Title* b) {
        const bool aOther = a->text == "#", bOther = b->text == "#";
        if (aOther != bOther)
            return bOther;
        if (a->key != b->key)
            return a->key < b->key;
        return a->text < b->text;
    });
    // The rank rises only where the title text changes, so two map entries that both produce "E"
    // share one rank and their people merge.
    for (std::size_t index = 1; index < ranked.size(); ++index)
        ranked[index]->rank = ranked[index - 1]->rank + (ranked[index]->text != ranked[index - 1]->text);
    // stable_sort keeps names with equal keys in the order of m_people.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.title->rank != b.title->rank)
            return a.title->rank < b.title->rank;
        return a.key < b.key;
    });
    m_sections.clear();
    // Sorted, so the people of one title are next to each other.
    for (const auto& row : rows) {
        // A new section starts whenever the title text changes.
        if (m_sections.empty() || m_sections.back().title != row.title->text)
            m_sections.push_back(Section {row.title->text, {}});
        m_sections.back().people.push_back(*row.person);
    }
}

std::vector<std::string> PeopleListViewController::sectionIndexTitles() const
{
    std::vector<std::string> titles;
    for (const auto& section : m_sections)
        titles.push_back(section.title);
    return titles;
}

ErrorOr<void> PeopleListViewController::loadView()
{
    auto view = screenView();
    const double width = view->bounds().size.width;
    // An 8-point margin around a field 36 high; the table below starts at 8 + 36 + 8 = 52.
    m_searchField = std::make_shared<SearchField>(Rect(8, 8, std::max(0.0, width - 16), 36));
    m_searchField->setAutoresizingMask(kAutoresizingFlexibleWidth);
    m_searchField->setPlaceholder("Search");
    m_searchField->setText(m_searchText);
    // The handler captures a weak pointer, because the field belongs to this controller and a
    // strong pointer would make the controller keep itself alive.
    std::weak_ptr<PeopleListViewController> weakSelf = std::static_pointer_cast<PeopleListViewController>(shared_from_this());
    m_searchField->setHandler(TextFieldEvent::EditingChanged, [weakSelf] {
        if (auto self = weakSelf.lock())
            self->setSearchText(self->m_searchField->text());
    });
    view->addSubview(m_searchField);
    m_table = addTable(*view, 52);
    auto self = weakSelf.lock();
    // The aliasing shared_ptr shares ownership with the controller while presenting it through its
    // data-source and delegate bases.
    m_table->setDataSource(std::shared_ptr<TableViewDataSource>(self, self.get()));
    m_table->setDelegate(std::shared_ptr<TableViewDelegate>(self, self.get()));
    setView(view);
    return {};
}

// --- the picker ---

std::shared_ptr<PeoplePickerController> PeoplePickerController::create(std::shared_ptr<AddressBook> book)
{
    return create<PeoplePickerController>(std::move(book));
}

void PeoplePickerController::setUp(std::shared_ptr<AddressBook> book)
{
    m_book = std::move(book);
    // The list reads the names at this point, in its constructor.
    m_list = std::make_shared<PeopleListViewController>(m_book);
    m_list->navigationItem()->setTitle("Contacts");
    // The select callback and the Cancel button capture weak pointers, so the picker's own
    // children do not keep it alive.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    m_list->onSelect = [weakSelf](std::int32_t id) {
        if (auto self = std::static_pointer_cast<PeoplePickerController>(weakSelf.lock()))
            self->select(id);
    };
    m_list->navigationItem()->setRightBarButtonItems({BarButtonItem::withSystemItem(BarButtonSystemItem::Cancel, [weakSelf] {
        if (auto self = std::static_pointer_cast<PeoplePickerController>(weakSelf.lock()))
            self->cancel();
    })});
    pushViewController(m_list, false);
}

void PeoplePickerController::search(std::string text) { m_list->setSearchText(std::move(text)); }

bool PeoplePickerController::select(std::int32_t id)
{
    // Only an id that is listed now, after the current search, can be picked; an id that was
    // filtered out or never listed gives false.
    for (const auto& section : m_list->sections()) {
        for (const auto& listed : section.people) {
            if (listed.id != id)
                continue;
            // The full record is read only now, and it may have been removed since the list was
            // built.
            auto person = m_book->personWithId(id);
            if (!person) {
                log("PeoplePicker: the person picked is no longer in the address book");
                return false;
            }
            // With no live delegate the pick still returns true.
            if (auto delegate = m_delegate.lock())
                delegate->peoplePickerDidSelectPerson(*this, person);
            return true;
        }
    }
    return false;
}

void PeoplePickerController::cancel()
{
    if (auto delegate = m_delegate.lock())
        delegate->peoplePickerDidCancel(*this);
}

// --- the person screen ---

ErrorOr<void> PersonViewController::loadView()
{
    auto view = screenView();
    const double width = view->bounds().size.width;
    // The photo (a grey square with the initial when the person has none) and the name.
    auto photo = std::make_shared<ImageView>(Rect(16, 12, 72, 72));
    photo->setBackgroundColor(Color {0.82, 0.84, 0.87, 1});
    photo->setContentMode(ContentMode::ScaleAspectFill);
    const std::string name = m_person ? PeopleListViewController::displayName(*m_person) : std::string();
    if (auto bytes = m_person ? m_person->copyImageData() : std::nullopt)
        photo->setImage(Image::fromData(std::move(*bytes)));
    // The initial is shown over the grey square whenever no image was set from the record's bytes.
    if (!photo->image()) {
        auto initial = std::make_shared<Label>(photo->bounds());
        initial->setText(initialOf(name));
        initial->setTextAlignment(TextAlignment::Center);
        initial->setFontSize(32);
        initial->setTextColor(Color {1, 1, 1, 1});
        photo->addSubview(initial);
    }
    view->addSubview(photo);
    m_name = std::make_shared<Label>(Rect(104, 30, std::max(0.0, width - 120), 36));
    m_name->setAutoresizingMask(kAutoresizingFlexibleWidth);
    m_name->setFontSize(22);
    m_name->setFontWeight(FontWeight::Semibold);
    view->addSubview(m_name);
    m_table = addTable(*view, 96);
    setView(view);
    // reload() sets the title and the card rows before the table gets its data source and
    // delegate.
    reload();
    auto self = std::static_pointer_cast<PersonViewController>(shared_from_this());
    m_table->setDataSource(std::shared_ptr<TableViewDataSource>(self, self.get()));
    m_table->setDelegate(std::shared_ptr<TableViewDelegate>(self, self.get()));
    // The Edit button appears only on a screen that allows editing.
    if (m_allowsEditing)
        showEditButton();
    return {};
}

void PersonViewController::showEditButton()
{
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    navigationItem()->setRightBarButtonItems(
        {BarButtonItem::withSystemItem(m_editing ? BarButtonSystemItem::Done : BarButtonSystemItem::Edit, [weakSelf] {
            if (auto self = std::static_pointer_cast<PersonViewController>(weakSelf.lock()))
                self->toggleEditing();
        })});
}

void PersonViewController::toggleEditing()
{
    if (!m_editing) {
        // edit() with empty fields changes no value and only turns editing on; it fails without a
        // person or without editing rights. The form is then loaded from the record as it stands.
        if (!edit({}))
            return;
        m_form = std::make_shared<PersonForm>();
        m_form->load(m_person.get());
    } else {
        // edit() writes the form into the record first, and done() then saves through the book; on
        // success done() itself clears the form and redraws when the view is loaded.
        const bool saved = edit(m_form ? m_form->fields() : PersonFields {}) && done();
        if (!saved)
            return;  // logged; the form stays for another try
        m_form.reset();
    }
    // Switches the button between Edit and Done to match m_editing.
    showEditButton();
    reload();
}

void PersonViewController::reload()
{
    // The name as saved last (the title and the card's heading).
    const std::string name = m_person ? PeopleListViewController::displayName(*m_person) : std::string();
    navigationItem()->setTitle(name);
    if (m_name)
        m_name->setText(name);
    m_shown.clear();
    // Card rows are built only outside editing. Empty lists are skipped, and Details appears only
    // when at least one value has text.
    if (m_person && !m_editing) {
        for (const auto& kind : kLists) {
            auto value = m_person->copyValue(kind.property);
            const auto* list = std::get_if<MultiValue>(&value);
            if (!list || !list->count())
                continue;
            Shown section {kind.title, {}};
            for (std::size_t index = 0; index < list->count(); ++index)
                section.rows.emplace_back(typeNameOf(list->labelAt(index)), entryText(list->valueAt(index)), kind.property,
                                          list->identifierAt(index));
            m_shown.push_back(std::move(section));
        }
        Shown details {"Details", {}};
        for (const auto& [property, caption] : kDetails) {
            if (std::string text = valueText(m_person->copyValue(property)); !text.empty())
                details.rows.emplace_back(caption, std::move(text), property, -1);
        }
        if (!details.rows.empty())
            m_shown.push_back(std::move(details));
    }
    if (m_table)
        m_table->reloadData();
}

std::size_t PersonViewController::numberOfSections(const TableView& table) const
{
    // While a form exists, every table callback is answered by the form.
    return m_form ? m_form->numberOfSections(table) : m_shown.size();
}

std::size_t PersonViewController::numberOfRows(const TableView& table, std::size_t section) const
{
    if (m_form)
        return m_form->numberOfRows(table, section);
    return section < m_shown.size() ? m_shown[section].rows.size() : 0;
}

TableCell PersonViewController::cellForRow(const TableView& table, IndexPath path) const
{
    if (m_form)
        return m_form->cellForRow(table, path);
    const auto& [label, value, property, identifier] = m_shown.at(path.section).rows.at(path.row);
    return TableCell {TableCellStyle::Value, label, value, {}, {}, 0};
}

std::string PersonViewController::titleForHeader(const TableView& table, std::size_t section) const
{
    if (m_form)
        return m_form->titleForHeader(table, section);
    return section < m_shown.size() ? m_shown[section].title : std::string();
}

void PersonViewController::tableViewDidSelectRow(TableView&, IndexPath path)
{
    // Taps do nothing while editing, and a path outside the card is ignored.
    if (m_form || path.section >= m_shown.size() || path.row >= m_shown[path.section].rows.size())
        return;
    const auto& row = m_shown[path.section].rows[path.row];
    tapValue(std::get<2>(row), std::get<3>(row));
}

void PersonViewController::tableViewDidEditText(TableView& table, IndexPath path, const std::string& text)
{
    if (m_form)
        m_form->tableViewDidEditText(table, path, text);
}

void PersonViewController::tableViewDidChoose(TableView& table, IndexPath path, std::size_t choice)
{
    if (m_form)
        m_form->tableViewDidChoose(table, path, choice);
}

bool PersonViewController::edit(const PersonFields& fields)
{
    // Refused without editing rights or without a person; empty fields change no value.
    if (!m_allowsEditing || !m_person)
        return false;
    m_editing = true;
    fields.applyTo(*m_person);
    return true;
}

bool PersonViewController::done()
{
    if (!m_editing)
        return false;
    // Saving happens only when the record has changes. Without a book nothing is saved, but
    // editing still ends.
    if (m_book && m_person->hasUnsavedChanges()) {
        if (auto saved = m_book->save(); saved.isError()) {
            log("The person could not be saved: " + saved.error().reason());
            return false;
        }
    }
    m_editing = false;
    m_form.reset();
    if (isViewLoaded()) {
        showEditButton();
        reload();
    }
    return true;
}

void PersonViewController::back()
{
    auto navigation = navigationController();
    // Pops only when this controller is on top of a stack with something beneath it; otherwise it
    // is dismissed as a presented screen.
    if (navigation && navigation->viewControllers().size() > 1 && navigation->topViewController().get() == this)
        navigation->popViewControllerAnimated(true);
    else
        dismissViewControllerAnimated(true);
}

std::optional<std::string> PersonViewController::tapValue(PropertyId property, std::int32_t identifier)
{
    if (!m_person)
        return std::nullopt;
    auto value = m_person->copyValue(property);
    const auto* list = std::get_if<MultiValue>(&value);
    // The identifier is looked up in a fresh copy, so an entry removed since the card was built
    // yields nothing.
    const long index = list ? list->indexForIdentifier(identifier) : -1;
    if (index < 0)
        return std::nullopt;
    auto delegate = m_delegate.lock();
    // A delegate may veto the default action; with no delegate the action goes ahead.
    if (delegate && !delegate->shouldPerformDefaultAction(*this, m_person, property, identifier))
        return std::nullopt;
    // Only string entries act; dictionary entries (addresses, accounts) give none.
    const auto* text = std::get_if<std::string>(&list->valueAt(static_cast<std::size_t>(index)));
    if (!text || text->empty())
        return std::nullopt;
    std::string url;
    if (property == PropertyId::Phone)
        url = "tel:" + Url::percentEncode(*text, Url::CharacterSet::Unreserved);
    else if (property == PropertyId::Email)
        url = "mailto:" + Url::percentEncode(*text, Url::CharacterSet::LegacyUrlAllowed);
    else if (property == PropertyId::URL)
        url = startsWith(lowercase(*text), "http://") || startsWith(lowercase(*text), "https://") ? *text
                                                                                                : "http://" + *text;
    else
        return std::nullopt;
    // A URL that does not parse opens nothing; the URL text returned is the one that was parsed
    // and handed to the application.
    auto parsed = Url::parse(url);
    if (!parsed)
        return std::nullopt;
    if (auto application = Application::shared())
        application->openURL(*parsed);
    return url;
}

// --- the new-person screen ---

ErrorOr<void> NewPersonViewController::loadView()
{
    auto view = screenView();
    // Loading with no person gives blank Name rows and one add row for each list section.
    m_form->load(nullptr);
    m_table = addTable(*view, 0);
    // The form itself serves as the table's data source and delegate, whereas the person card
    // forwards to its form.
    m_table->setDataSource(m_form);
    m_table->setDelegate(m_form);
    setView(view);
    navigationItem()->setTitle("New Contact");
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    navigationItem()->setLeftBarButtonItem(BarButtonItem::withSystemItem(BarButtonSystemItem::Cancel, [weakSelf] {
        if (auto self = std::static_pointer_cast<NewPersonViewController>(weakSelf.lock()))
            self->cancel();
    }));
    navigationItem()->setRightBarButtonItems({BarButtonItem::withSystemItem(BarButtonSystemItem::Done, [weakSelf] {
        if (auto self = std::static_pointer_cast<NewPersonViewController>(weakSelf.lock()))
            self->complete(self->m_form->fields());
    })});
    return {};
}

bool NewPersonViewController::complete(const PersonFields& fields)
{
    // Only one outcome is ever reported: after a successful save or a cancel, both complete() and
    // cancel() do nothing.
    if (m_reported || !m_book)
        return false;
    auto person = std::make_shared<ContactRecord>();
    fields.applyTo(*person);
    // addRecord() refuses only a record that is already saved. A refusal and a failed save then
    // take the same path.
    ErrorOr<void> saved = m_book->addRecord(person) ? m_book->save() : AddressBook::notInBook();
    if (saved.isError()) {
        log("The new person could not be saved: " + saved.error().reason());
        // The unsaved person is taken back out, so the book's pending additions do not keep it for
        // a later save.
        m_book->removeRecord(person);
        return false;
    }
    // Set only after a successful save, so a failed save can be tried again with Done.
    m_reported = true;
    if (auto delegate = m_delegate.lock())
        delegate->newPersonDidComplete(*this, person);
    return true;
}

void NewPersonViewController::cancel()
{
    if (m_reported)
        return;
    m_reported = true;
    if (auto delegate = m_delegate.lock())
        delegate->newPersonDidComplete(*this, nullptr);
}

}  // namespace plat
