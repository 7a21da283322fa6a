// The people list the contacts picker shows: names in sections by initial, in the user's
// collation, filtered by the search field as a person types.
#include "platform/screens/ContactScreens.h"

#include <algorithm>
#include <cwchar>
#include <iterator>

#include <glib.h>

#include "platform/foundation/Text.h"
#include "platform/screens/ContactScreensParts.h"
#include "platform/ui/SearchField.h"

namespace plat {

using namespace contactscreens;

namespace {

const std::string* textOf(const PropertyValue& value) { return std::get_if<std::string>(&value); }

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
    return c < 0xA0 || (c < 0x250 && !std::binary_search(std::begin(kCompatible), std::end(kCompatible), c));
}

// The user's collation of a text (LC_COLLATE): keys order texts as g_utf8_collate does
// (the text compatibility-composed, then wcsxfrm), without its round trips through UTF-8
// and without normalising text that is its own composition. Text that is not UTF-8 goes
// by its bytes.
std::wstring collationKey(const std::string& text)
{
    std::wstring composed;
    bool own = g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
    for (const char* at = text.c_str(); own && *at; at = g_utf8_next_char(at)) {
        composed.push_back(static_cast<wchar_t>(g_utf8_get_char(at)));
        own = composesToItself(static_cast<gunichar>(composed.back()));
    }
    if (!own) {
        composed.clear();
        gchar* normalized = g_utf8_normalize(text.data(), static_cast<gssize>(text.size()), G_NORMALIZE_ALL_COMPOSE);
        if (normalized) {
            glong count = 0;
            gunichar* characters = g_utf8_to_ucs4_fast(normalized, -1, &count);
            composed.assign(characters, characters + count);
            g_free(characters);
            g_free(normalized);
        } else {
            for (char c : text)
                composed.push_back(static_cast<unsigned char>(c));
        }
    }
    std::wstring key(std::wcsxfrm(nullptr, composed.c_str(), 0) + 1, L'\0');
    key.resize(std::wcsxfrm(key.data(), composed.c_str(), key.size()));
    return key;
}

}  // namespace

PeopleListViewController::PeopleListViewController(std::shared_ptr<AddressBook> book) : m_book(std::move(book))
{
    if (m_book && !m_book->eachPersonsName([&](const ContactRecord& person) {
            m_people.push_back(Person {person.id(), displayName(person)});
        }))
        m_people.clear();
    rebuild();
}

std::string PeopleListViewController::displayName(const ContactRecord& person)
{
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
    if (m_searchField && m_searchField->text() != text)
        m_searchField->setText(text);
    if (text == m_searchText)
        return;
    m_searchText = std::move(text);
    rebuild();
    if (m_table)
        m_table->reloadData();
}

std::size_t PeopleListViewController::numberOfRows(const TableView&, std::size_t section) const
{
    return section < m_sections.size() ? m_sections[section].people.size() : 0;
}

TableCell PeopleListViewController::cellForRow(const TableView&, IndexPath path) const
{
    return TableCell {TableCellStyle::Default, sorted(path.section).people.at(path.row).name, {}, {}, {}, 0};
}

std::string PeopleListViewController::titleForHeader(const TableView&, std::size_t section) const
{
    return section < m_sections.size() ? m_sections[section].title : std::string();
}

void PeopleListViewController::tableViewDidSelectRow(TableView&, IndexPath path)
{
    if (onSelect && path.section < m_sections.size() && path.row < m_sections[path.section].people.size())
        onSelect(sorted(path.section).people[path.row].id);
}

void PeopleListViewController::rebuild()
{
    // A few titles for many people: each made once, for the first letter it stands for
    // (a name's title depends on that letter alone), then ranked: "#" last, the letters in
    // the user's collation, one rank for each title ("É" and "E" both make "E"). Each
    // person goes to the section of its title's rank, in the order read; a section's
    // people are put in the collation's order when they are first shown (sorted()).
    struct Title {
        std::string text;
        std::wstring key;
        std::size_t rank = 0;
    };
    std::map<gunichar, Title> titles;
    std::vector<std::pair<const Title*, const Person*>> shown;
    shown.reserve(m_people.size());
    const std::string filter = foldForSearch(m_searchText, true);
    for (const auto& person : m_people) {
        if (!filter.empty() && foldForSearch(person.name, true).find(filter) == std::string::npos)
            continue;
        const std::string& name = person.name;
        const bool valid = g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr);
        auto [title, made] = titles.try_emplace(valid && !name.empty() ? g_utf8_get_char(name.c_str()) : 0);
        if (made) {
            title->second.text = initialOf(name);
            title->second.key = collationKey(title->second.text);
        }
        shown.emplace_back(&title->second, &person);
    }
    std::vector<Title*> ranked;
    for (auto& [letter, title] : titles)
        ranked.push_back(&title);
    std::sort(ranked.begin(), ranked.end(), [](const Title* a, const Title* b) {
        const bool aOther = a->text == "#", bOther = b->text == "#";
        if (aOther != bOther)
            return bOther;
        if (a->key != b->key)
            return a->key < b->key;
        return a->text < b->text;
    });
    m_sections.clear();
    for (std::size_t index = 0; index < ranked.size(); ++index) {
        if (index > 0 && ranked[index]->text == ranked[index - 1]->text) {
            ranked[index]->rank = ranked[index - 1]->rank;
            continue;
        }
        ranked[index]->rank = m_sections.size();
        m_sections.push_back(Section {ranked[index]->text, {}});
    }
    for (const auto& [title, person] : shown)
        m_sections[title->rank].people.push_back(*person);
    m_sorted.assign(m_sections.size(), false);
}

const PeopleListViewController::Section& PeopleListViewController::sorted(std::size_t section) const
{
    Section& people = m_sections.at(section);
    if (!m_sorted[section]) {
        std::vector<std::pair<std::wstring, Person>> keyed;
        keyed.reserve(people.people.size());
        for (auto& person : people.people)
            keyed.emplace_back(collationKey(person.name), std::move(person));
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t index = 0; index < keyed.size(); ++index)
            people.people[index] = std::move(keyed[index].second);
        m_sorted[section] = true;
    }
    return people;
}

const std::vector<PeopleListViewController::Section>& PeopleListViewController::sections() const
{
    for (std::size_t section = 0; section < m_sections.size(); ++section)
        sorted(section);
    return m_sections;
}

bool PeopleListViewController::lists(std::int32_t id) const
{
    for (const auto& section : m_sections) {
        for (const auto& person : section.people) {
            if (person.id == id)
                return true;
        }
    }
    return false;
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
    m_searchField = std::make_shared<SearchField>(Rect(8, 8, std::max(0.0, width - 16), 36));
    m_searchField->setAutoresizingMask(kAutoresizingFlexibleWidth);
    m_searchField->setPlaceholder("Search");
    m_searchField->setText(m_searchText);
    std::weak_ptr<PeopleListViewController> weakSelf = std::static_pointer_cast<PeopleListViewController>(shared_from_this());
    m_searchField->setHandler(TextFieldEvent::EditingChanged, [weakSelf] {
        if (auto self = weakSelf.lock())
            self->setSearchText(self->m_searchField->text());
    });
    view->addSubview(m_searchField);
    m_table = addTable(*view, 52);
    auto self = weakSelf.lock();
    m_table->setDataSource(std::shared_ptr<TableViewDataSource>(self, self.get()));
    m_table->setDelegate(std::shared_ptr<TableViewDelegate>(self, self.get()));
    setView(view);
    return {};
}

}  // namespace plat
