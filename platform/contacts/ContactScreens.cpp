#include "platform/contacts/ContactScreens.h"

#include <algorithm>

#include <glib.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace plat {

namespace {

std::shared_ptr<View> screenView()
{
    auto view = std::make_shared<View>(Screen::main()->bounds());
    view->setBackgroundColor(Color {1, 1, 1, 1});
    return view;
}

const std::string* textOf(const PropertyValue& value) { return std::get_if<std::string>(&value); }

// The section title of a name: its first letter, upper-cased, when it is a letter; "#"
// for anything else.
std::string initialOf(const std::string& name)
{
    if (name.empty() || !g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
        return "#";
    const gunichar first = g_utf8_get_char(name.c_str());
    if (!g_unichar_isalpha(first))
        return "#";
    // The letter without its marks ("É" is under "E").
    std::string folded = foldForSearch(std::string(name.c_str(), g_utf8_next_char(name.c_str()) - name.c_str()), true);
    gchar* upper = g_utf8_strup(folded.c_str(), -1);
    std::string title = upper ? upper : "#";
    g_free(upper);
    return title;
}

// The user's collation of a text (LC_COLLATE).
std::string collationKey(const std::string& text)
{
    gchar* key = g_utf8_collate_key(text.c_str(), static_cast<gssize>(text.size()));
    std::string out = key ? key : text;
    g_free(key);
    return out;
}

}  // namespace

// --- fields ---

void PersonFields::applyTo(ContactRecord& record) const
{
    for (const auto& [property, text] : values) {
        if (kindOf(property) == PropertyKind::String)
            record.setValue(property, text.empty() ? PropertyValue {} : PropertyValue {text});
    }
    for (const auto& [property, entries] : lists) {
        auto current = record.copyValue(property);
        MultiValue list = std::holds_alternative<MultiValue>(current) ? std::get<MultiValue>(current)
                                                                        : MultiValue(kindOf(property));
        // Entries keep their identifiers where they stay; the rest are new.
        MultiValue edited = list;
        while (edited.count())
            edited.removeAt(0);
        for (std::size_t index = 0; index < entries.size(); ++index) {
            const auto& [entryLabel, value] = entries[index];
            edited.add(value, entryLabel);
        }
        record.setValue(property, entries.empty() ? PropertyValue {} : PropertyValue {std::move(edited)});
    }
}

// --- the people list ---

PeopleListViewController::PeopleListViewController(std::shared_ptr<AddressBook> book) : m_book(std::move(book))
{
    if (m_book)
        m_people = m_book->allPeople();
    rebuild();
}

std::string PeopleListViewController::displayName(const ContactRecord& person)
{
    if (auto composite = person.compositeName())
        return *composite;
    if (const auto* nickname = textOf(person.copyValue(PropertyId::Nickname)); nickname && !nickname->empty())
        return *nickname;
    return "No Name";
}

void PeopleListViewController::setSearchText(std::string text)
{
    m_searchText = std::move(text);
    rebuild();
}

void PeopleListViewController::rebuild()
{
    struct Row {
        std::string key;
        std::string titleKey;
        std::string title;
        std::shared_ptr<ContactRecord> person;
    };
    std::vector<Row> rows;
    rows.reserve(m_people.size());
    const std::string filter = foldForSearch(m_searchText, true);
    for (const auto& person : m_people) {
        std::string name = displayName(*person);
        if (!filter.empty() && foldForSearch(name, true).find(filter) == std::string::npos)
            continue;
        std::string title = initialOf(name);
        rows.push_back(Row {collationKey(name), collationKey(title), std::move(title), person});
    }
    // "#" comes last; the letters in the user's collation.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        const bool aOther = a.title == "#", bOther = b.title == "#";
        if (aOther != bOther)
            return bOther;
        if (a.titleKey != b.titleKey)
            return a.titleKey < b.titleKey;
        return a.key < b.key;
    });
    m_sections.clear();
    for (auto& row : rows) {
        auto found = std::find_if(m_sections.begin(), m_sections.end(),
                                  [&](const Section& section) { return section.title == row.title; });
        if (found == m_sections.end()) {
            m_sections.push_back(Section {row.title, {}});
            found = std::prev(m_sections.end());
        }
        found->people.push_back(std::move(row.person));
    }
}

std::vector<std::string> PeopleListViewController::sectionIndexTitles() const
{
    std::vector<std::string> titles;
    for (const auto& section : m_sections)
        titles.push_back(section.title);
    return titles;
}

void PeopleListViewController::loadView() { setView(screenView()); }

// --- the picker ---

std::shared_ptr<PeoplePickerController> PeoplePickerController::create(std::shared_ptr<AddressBook> book)
{
    return create<PeoplePickerController>(std::move(book));
}

void PeoplePickerController::setUp(std::shared_ptr<AddressBook> book)
{
    m_book = std::move(book);
    m_list = std::make_shared<PeopleListViewController>(m_book);
    m_list->navigationItem()->setTitle("Contacts");
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    m_list->navigationItem()->setRightBarButtonItems({BarButtonItem::withSystemItem(BarButtonSystemItem::Cancel, [weakSelf] {
        if (auto self = std::static_pointer_cast<PeoplePickerController>(weakSelf.lock()))
            self->cancel();
    })});
    pushViewController(m_list, false);
}

void PeoplePickerController::search(std::string text) { m_list->setSearchText(std::move(text)); }

bool PeoplePickerController::select(std::int32_t id)
{
    for (const auto& section : m_list->sections()) {
        for (const auto& person : section.people) {
            if (person->id() != id)
                continue;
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

void PersonViewController::loadView()
{
    setView(screenView());
    navigationItem()->setTitle(m_person ? PeopleListViewController::displayName(*m_person) : std::string());
    if (m_allowsEditing) {
        std::weak_ptr<ViewController> weakSelf = weak_from_this();
        navigationItem()->setRightBarButtonItems({BarButtonItem::withSystemItem(BarButtonSystemItem::Edit, [weakSelf] {
            auto self = std::static_pointer_cast<PersonViewController>(weakSelf.lock());
            if (!self)
                return;
            if (self->isEditing())
                self->done();
            else
                self->edit({});
        })});
    }
}

bool PersonViewController::edit(const PersonFields& fields)
{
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
    m_editing = false;
    if (!m_book || !m_person->hasUnsavedChanges())
        return true;
    if (!m_book->save()) {
        log("The person could not be saved: " + m_book->lastError());
        return false;
    }
    return true;
}

void PersonViewController::back()
{
    auto navigation = navigationController();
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
    const long index = list ? list->indexForIdentifier(identifier) : -1;
    if (index < 0)
        return std::nullopt;
    auto delegate = m_delegate.lock();
    if (delegate && !delegate->shouldPerformDefaultAction(*this, m_person, property, identifier))
        return std::nullopt;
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
    auto parsed = Url::parse(url);
    if (!parsed)
        return std::nullopt;
    if (auto application = Application::shared())
        application->openURL(*parsed);
    return url;
}

// --- the new-person screen ---

void NewPersonViewController::loadView()
{
    setView(screenView());
    navigationItem()->setTitle("New Contact");
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    navigationItem()->setLeftBarButtonItem(BarButtonItem::withSystemItem(BarButtonSystemItem::Cancel, [weakSelf] {
        if (auto self = std::static_pointer_cast<NewPersonViewController>(weakSelf.lock()))
            self->cancel();
    }));
    navigationItem()->setRightBarButtonItems({BarButtonItem::withSystemItem(BarButtonSystemItem::Done, [weakSelf] {
        if (auto self = std::static_pointer_cast<NewPersonViewController>(weakSelf.lock()))
            self->complete({});
    })});
}

bool NewPersonViewController::complete(const PersonFields& fields)
{
    if (m_reported || !m_book)
        return false;
    auto person = std::make_shared<ContactRecord>();
    fields.applyTo(*person);
    if (!m_book->addRecord(person) || !m_book->save()) {
        log("The new person could not be saved: " + m_book->lastError());
        m_book->removeRecord(person);
        return false;
    }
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
