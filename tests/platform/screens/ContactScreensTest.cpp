// What the address book's screens put in their table views, and what a person's typing and
// choosing there do: the picker's search field filters its list, the person form turns
// rows back into fields (type menus from the label table, empty rows dropped, entries
// keeping their identifiers).
#include "platform/screens/ContactScreens.h"

#include <algorithm>
#include <clocale>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/ui/SearchField.h"
#include "tests/support/PlatformFixture.h"

namespace {

using plat::IndexPath;
using plat::PropertyId;

class ContactScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = plat::AddressBookStore::open(hln::test::makeTempDir() + "/contacts.sqlite3");
        book = store->createAddressBook();
        for (const auto& [given, family] : {std::pair {"Zoé", "Hollin"}, std::pair {"ana", "Berg"}, std::pair {"Émile", "Zola"}}) {
            auto person = std::make_shared<plat::ContactRecord>();
            person->setValue(PropertyId::FirstName, std::string(given));
            person->setValue(PropertyId::LastName, std::string(family));
            book->addRecord(person);
            if (!zoe)
                zoe = person;
        }
        plat::MultiValue phones(plat::PropertyKind::MultiString);
        phones.add(std::string("555 0100"), std::string(plat::contactLabel::Work));
        phones.add(std::string("555 0101"), std::string("Boat"));  // a label of the person's own
        zoe->setValue(PropertyId::Phone, phones);
        ASSERT_TRUE(book->save());
    }

    // The texts of a table's rows, section by section ("title: row, row").
    static std::vector<std::string> rows(const plat::TableView& table)
    {
        std::vector<std::string> out;
        for (std::size_t section = 0; section < table.numberOfSections(); ++section) {
            std::string line = table.titleForHeader(section) + ":";
            for (std::size_t row = 0; row < table.numberOfRows(section); ++row) {
                auto cell = table.cellForRow({section, row});
                line += " " + cell->text + (cell->detailText.empty() ? "" : "=" + cell->detailText);
            }
            out.push_back(line);
        }
        return out;
    }

    std::shared_ptr<plat::AddressBookStore> store;
    std::shared_ptr<plat::AddressBook> book;
    std::shared_ptr<plat::ContactRecord> zoe;
};

TEST_F(ContactScreensTest, ThePickersSearchFieldFiltersItsTableAsAPersonTypes)
{
    auto picker = plat::PeoplePickerController::create(store->createAddressBook());
    auto list = picker->list();
    list->view();
    const auto& table = *list->tableView();
    EXPECT_EQ(rows(table), (std::vector<std::string> {"A: ana Berg", "E: Émile Zola", "Z: Zoé Hollin"}));
    EXPECT_EQ(table.sectionIndexTitles(), (std::vector<std::string> {"A", "E", "Z"}));
    const auto generation = table.dataGeneration();
    list->searchField()->type("zo");
    EXPECT_EQ(list->searchText(), "zo");
    EXPECT_GT(table.dataGeneration(), generation);
    EXPECT_EQ(rows(table), (std::vector<std::string> {"E: Émile Zola", "Z: Zoé Hollin"}));
    picker->search("");  // the scripted search shows in the field too
    EXPECT_EQ(list->searchField()->text(), "");
    EXPECT_EQ(rows(table).size(), 3u);
}

// A section is put in order when first asked for, and again after each search: the row a
// person activates is the one shown there, also before any row of its section was drawn.
TEST_F(ContactScreensTest, ThePickerAnswersTheRowShownInASectionNotYetDrawn)
{
    auto abe = std::make_shared<plat::ContactRecord>();
    abe->setValue(PropertyId::FirstName, std::string("Abe"));  // read after "ana Berg", listed before
    book->addRecord(abe);
    ASSERT_TRUE(book->save());
    auto picker = plat::PeoplePickerController::create(store->createAddressBook());
    std::vector<std::int32_t> picked;
    picker->list()->onSelect = [&](std::int32_t id) { picked.push_back(id); };
    picker->list()->view();
    auto& table = *picker->list()->tableView();
    ASSERT_TRUE(table.selectRow({0, 0}));
    EXPECT_EQ(picked, std::vector<std::int32_t> {abe->id()});
    picker->search("b");
    EXPECT_EQ(rows(table), (std::vector<std::string> {"A: Abe ana Berg"}));
}

// The list reads names only: every way a person is named shows as the whole record would
// show it, the picker's own book's changes and removals included; the person picked is
// read whole, and one removed from the store since the list was read is not picked.
TEST_F(ContactScreensTest, ThePickerListsEveryKindOfNameAndReadsThePickedPersonWhole)
{
    struct Case {
        std::map<PropertyId, std::string> values;
        std::string shown;
    };
    const Case cases[] = {
        {{{PropertyId::Prefix, "Dr"}, {PropertyId::FirstName, "Ines"}, {PropertyId::MiddleName, "Maria"},
          {PropertyId::LastName, "Costa"}, {PropertyId::Suffix, "Jr"}, {PropertyId::Nickname, "Ini"}},
         "Dr Ines Maria Costa Jr"},
        {{{PropertyId::Organization, "Hollin Works"}, {PropertyId::JobTitle, "Chief"}}, "Hollin Works"},
        {{{PropertyId::Nickname, "Kiki"}, {PropertyId::Note, "met at the market"}}, "Kiki"},
        {{{PropertyId::Note, "no name at all"}}, "No Name"},
    };
    for (const auto& item : cases) {
        auto person = std::make_shared<plat::ContactRecord>();
        for (const auto& [property, text] : item.values)
            person->setValue(property, text);
        book->addRecord(person);
    }
    ASSERT_TRUE(book->save());
    // The picker's book changed one person and removed another before the list was made.
    const auto people = store->createAddressBook()->allPeople();
    ASSERT_EQ(people.size(), 7u);
    auto pickerBook = store->createAddressBook();
    pickerBook->personWithId(people[1]->id())->setValue(PropertyId::FirstName, std::string("Anabel"));
    ASSERT_TRUE(pickerBook->removeRecord(pickerBook->personWithId(people[2]->id())));  // Émile

    struct Picks : plat::PeoplePickerDelegate {
        void peoplePickerDidSelectPerson(plat::PeoplePickerController&,
                                         const std::shared_ptr<plat::ContactRecord>& person) override
        {
            picked.push_back(person);
        }
        void peoplePickerDidCancel(plat::PeoplePickerController&) override {}
        std::vector<std::shared_ptr<plat::ContactRecord>> picked;
    };
    auto picks = std::make_shared<Picks>();
    auto picker = plat::PeoplePickerController::create(pickerBook);
    picker->setDelegate(picks);
    auto list = picker->list();
    list->view();
    EXPECT_EQ(rows(*list->tableView()),
              (std::vector<std::string> {"A: Anabel Berg", "D: Dr Ines Maria Costa Jr", "H: Hollin Works", "K: Kiki",
                                         "N: No Name", "Z: Zoé Hollin"}));

    ASSERT_TRUE(picker->select(zoe->id()));
    ASSERT_EQ(picks->picked.size(), 1u);
    EXPECT_EQ(std::get<plat::MultiValue>(picks->picked[0]->copyValue(PropertyId::Phone)).count(), 2u);
    EXPECT_EQ(picks->picked[0], pickerBook->personWithId(zoe->id()));
    EXPECT_FALSE(picker->select(people[2]->id())) << "removed in the picker's book: not listed";

    auto other = store->createAddressBook();
    ASSERT_TRUE(other->removeRecord(other->personWithId(people[3]->id())));  // Dr Ines, elsewhere
    ASSERT_TRUE(other->save());
    plat::LogCapture log;
    EXPECT_FALSE(picker->select(people[3]->id()));
    EXPECT_EQ(picks->picked.size(), 1u);
    EXPECT_TRUE(log.contains("PeoplePicker: the person picked is no longer in the address book"));
}

// Within a section the people go in the user's collation, as g_utf8_collate orders their names.
TEST_F(ContactScreensTest, ThePickerOrdersNamesAsTheUsersCollationDoes)
{
    std::vector<std::string> names = {"Eve", "Ève", "eve", "Ewa", "Ēmma", "ÉVA", "Ebba", "Eﬃe", "E\xff", "Ève b",
                                      "Eve a", "Ee\u0301", "E\u0301e"};
    for (gunichar c = 0x20; c < 0x260; ++c) {  // every character the keys take as their own composition, and past it
        if (c >= 0x7F && c < 0xA0)
            continue;
        char utf8[8] = {};
        g_unichar_to_utf8(c, utf8);
        names.push_back(std::string("E") + utf8 + "x");
    }
    for (const auto& name : names) {
        auto person = std::make_shared<plat::ContactRecord>();
        person->setValue(PropertyId::Nickname, name);
        book->addRecord(person);
    }
    ASSERT_TRUE(book->save());
    const std::string before = std::setlocale(LC_COLLATE, nullptr);
    for (const char* locale : {"C", "C.UTF-8", "de_DE.UTF-8"}) {
        if (!std::setlocale(LC_COLLATE, locale))
            continue;  // not installed here
        SCOPED_TRACE(locale);
        auto list = plat::PeoplePickerController::create(store->createAddressBook())->list();
        std::vector<std::string> shown;
        for (const auto& section : list->sections()) {
            for (const auto& person : section.people)
                shown.push_back(section.title + ": " + person.name);
        }
        std::vector<std::string> expected = names;
        expected.erase(std::find(expected.begin(), expected.end(), "E\xff"));  // not UTF-8: under "#"
        expected.push_back("Émile Zola");
        std::stable_sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
            return g_utf8_collate(a.c_str(), b.c_str()) < 0;
        });
        for (auto& name : expected)
            name = "E: " + name;
        expected.insert(expected.begin(), "A: ana Berg");
        expected.insert(expected.end(), {"Z: Zoé Hollin", "#: E\xff"});
        EXPECT_EQ(shown, expected);
    }
    std::setlocale(LC_COLLATE, before.c_str());
}

TEST_F(ContactScreensTest, ThePersonFormTurnsWhatWasTypedAndChosenIntoFields)
{
    auto form = std::make_shared<plat::PersonForm>();
    form->load(zoe.get());
    auto table = std::make_shared<plat::TableView>();
    table->setDataSource(form);
    table->setDelegate(form);
    // Names, then phones (two and one to add), e-mails and URLs (one to add each).
    ASSERT_EQ(table->numberOfSections(), 4u);
    EXPECT_EQ(table->titleForHeader(1), "Phone");
    ASSERT_EQ(table->numberOfRows(1), 3u);
    const auto work = *table->cellForRow({1, 0});
    EXPECT_EQ(work.style, plat::TableCellStyle::Editable);
    EXPECT_EQ(work.detailText, "555 0100");
    EXPECT_EQ(work.choices.at(work.choice), "work");
    const auto own = *table->cellForRow({1, 1});
    EXPECT_EQ(own.choices.at(own.choice), "Boat");
    EXPECT_EQ(table->cellForRow({1, 2})->placeholder, "add phone");

    EXPECT_TRUE(table->editText({0, 0}, "Zoë"));
    EXPECT_TRUE(table->editText({1, 0}, "555 0199"));
    EXPECT_TRUE(table->choose({1, 0}, 3));  // mobile
    EXPECT_TRUE(table->editText({1, 1}, ""));  // emptied: dropped
    EXPECT_TRUE(table->editText({2, 0}, "zoe@example.org"));
    const auto fields = form->fields();
    EXPECT_EQ(fields.values.at(PropertyId::FirstName), "Zoë");
    const auto& phones = fields.lists.at(PropertyId::Phone);
    ASSERT_EQ(phones.size(), 1u);
    EXPECT_EQ(phones[0].first, std::string(plat::contactLabel::Mobile));
    ASSERT_EQ(fields.lists.at(PropertyId::Email).size(), 1u);
    EXPECT_EQ(fields.lists.at(PropertyId::Email)[0].first, std::string(plat::contactLabel::Home));
    EXPECT_TRUE(fields.lists.at(PropertyId::URL).empty());

    fields.applyTo(*zoe);
    const auto saved = std::get<plat::MultiValue>(zoe->copyValue(PropertyId::Phone));
    ASSERT_EQ(saved.count(), 1u);
    EXPECT_EQ(saved.identifierAt(0), 0) << "the edited entry keeps its identifier";
    EXPECT_EQ(std::get<std::string>(saved.valueAt(0)), "555 0199");
    EXPECT_FALSE(std::holds_alternative<plat::MultiValue>(zoe->copyValue(PropertyId::URL)));
}

}  // namespace
