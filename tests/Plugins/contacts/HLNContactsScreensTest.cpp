/*
 * Drives the HLNContacts plugin's screen actions (pickContact, chooseContact, newContact,
 * displayContact) through a host view-controller fixture backed by an address-book store in a
 * temporary SQLite file. SetUp saves five people, each with a first name and one mobile phone, and
 * records their ids by name. It then registers the plugin, writes the Contacts feature config and
 * starts the host. call() pumps the manual background queue and the main queue after each action,
 * so presented screens and answers are in place before a test acts on the presented controller and
 * reads its callback's messages.
 */
#include "Plugins/contacts/HLNContacts.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Plugins/contacts/HLNContact.h"
#include "platform/foundation/BackgroundQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "tests/support/HostViewControllerFixture.h"
#include "tests/support/PlatformFixture.h"

namespace {

using hln::test::HostViewControllerFixture;
using plat::AddressBookStore;
using plat::PropertyId;

HLNValue json(const char* text) { return HLNValue::parse(text); }

class HLNContactsScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = AddressBookStore::open(hln::test::makeTempDir() + "/contacts.sqlite3");
        // The opened store becomes the shared store for the duration of the test.
        AddressBookStore::setShared(store);
        // The names exercise section sorting: lower-case "ana", accented "Zoé" and "Émile", and
        // "42", which starts with a digit.
        for (const char* given : {"Zoé", "ana", "Émile", "Bob", "42"}) {
            auto book = store->createAddressBook();
            auto record = std::make_shared<plat::ContactRecord>();
            record->setValue(PropertyId::FirstName, std::string(given));
            plat::MultiValue phones(plat::PropertyKind::MultiString);
            phones.add(std::string("555 01"), std::string(plat::contactLabel::Mobile));
            record->setValue(PropertyId::Phone, phones);
            book->addRecord(record);
            ASSERT_TRUE(book->save());
            // ids maps each first name to the record id assigned when the book was saved.
            ids[given] = record->id();
        }
        fixture = std::make_unique<HostViewControllerFixture>();
        fixture->factories().registerClass<HLNContacts>(HLNContacts::kClassName);
        fixture->writeConfig(HostViewControllerFixture::feature("Contacts", HLNContacts::kClassName, false));
        fixture->start();
    }

    void pump()
    {
        // Each pass runs all background work and then the main queue until idle. Work that one
        // queue posts to the other is therefore also run, up to ten hand-offs.
        for (int pass = 0; pass < 10; ++pass) {
            hln::test::manualBackground().runAll();
            plat::MainQueue::shared().runUntilIdle();
        }
    }

    void call(const std::string& action, HLNValue arguments, const std::string& callbackId)
    {
        fixture->call("Contacts", action, std::move(arguments), callbackId);
        pump();
    }

    template <typename Screen>
    std::shared_ptr<Screen> presented()
    {
        // Yields null when nothing is presented or when the presented controller is some other
        // type.
        return std::dynamic_pointer_cast<Screen>(fixture->host().presentedViewController());
    }

    std::shared_ptr<AddressBookStore> store;
    std::map<std::string, std::int32_t> ids;
    std::unique_ptr<HostViewControllerFixture> fixture;
};

TEST_F(HLNContactsScreensTest, ThePickerListsSectionsSearchesAndCancels)
{
    call("pickContact", json("[]"), "pick1");
    auto picker = presented<HLNContactsPicker>();
    ASSERT_TRUE(picker);
    const auto titles = picker->list()->sectionIndexTitles();
    // The accented names are filed under their base letters, and "42" goes under the trailing "#".
    EXPECT_EQ(titles, (std::vector<std::string> {"A", "B", "E", "Z", "#"}));
    // "EMI" finds Émile with both case and accent ignored, leaving a single section.
    picker->search("EMI");
    ASSERT_EQ(picker->list()->sections().size(), 1u);
    EXPECT_EQ(picker->list()->sections()[0].people[0].id, ids["Émile"]);
    picker->search("");
    // Cancelling dismisses the picker; the callback then receives the single message 6.
    picker->cancel();
    pump();
    EXPECT_FALSE(fixture->host().presentedViewController());
    EXPECT_EQ(fixture->messagesFor("pick1"), std::vector<HLNValue>({6}));
}

TEST_F(HLNContactsScreensTest, APickAnswersTheRequestedFieldsOnce)
{
    struct Case {
        HLNValue arguments;
        const char* action;
        std::vector<std::string> keys;
    };
    // With ["name"], the answer holds only id and name. With no arguments, it holds every default
    // field the person has, and the list is alphabetical as items() yields it. chooseContact
    // without fields answers the id alone.
    const Case cases[] = {
        {json(R"([["name"]])"), "pickContact", {"id", "name"}},
        {json("[]"), "pickContact", {"addresses", "emails", "id", "ims", "name", "nickname", "note",
                                     "organizations", "phoneNumbers", "photos", "urls"}},  // no birthday: none stored
        {json(R"([{"allowsEditing": false}])"), "chooseContact", {"id"}},
    };
    int n = 0;
    for (const auto& item : cases) {
        SCOPED_TRACE(item.arguments.dump());
        // A distinct callback id per case keeps each case's messages apart.
        const std::string callbackId = "pick" + std::to_string(++n);
        call(item.action, item.arguments, callbackId);
        auto picker = presented<HLNContactsPicker>();
        ASSERT_TRUE(picker);
        // Without editing, selecting Bob answers at once with exactly one message and dismisses
        // the picker.
        EXPECT_TRUE(picker->select(ids["Bob"]));
        pump();
        auto messages = fixture->messagesFor(callbackId);
        ASSERT_EQ(messages.size(), 1u);
        std::vector<std::string> keys;
        for (const auto& [key, value] : messages[0].items())
            keys.push_back(key);
        EXPECT_EQ(keys, item.keys);
        EXPECT_EQ(messages[0]["id"], ids["Bob"]);
        EXPECT_FALSE(fixture->host().presentedViewController());
    }
}

TEST_F(HLNContactsScreensTest, APickWithEditingAnswersTheEditedPersonWhenThePickerCloses)
{
    call("chooseContact", json(R"([{"allowsEditing": true, "fields": ["name"]}])"), "pick");
    auto picker = presented<HLNContactsPicker>();
    ASSERT_TRUE(picker);
    // With allowsEditing, a selection pushes a person controller onto the picker instead of
    // answering.
    ASSERT_TRUE(picker->select(ids["ana"]));
    auto person = std::dynamic_pointer_cast<plat::PersonViewController>(picker->topViewController());
    ASSERT_TRUE(person);
    plat::PersonFields fields;
    fields.values[PropertyId::FirstName] = "Anabel";
    ASSERT_TRUE(person->edit(fields));
    ASSERT_TRUE(person->done());
    // Saving the edit sends nothing. The answer only comes when the picker is cancelled, and it
    // carries the edited name, with absent parts null and formatted recomputed.
    EXPECT_TRUE(fixture->messagesFor("pick").empty());
    picker->cancel();
    pump();
    EXPECT_EQ(fixture->messagesFor("pick"),
              std::vector<HLNValue>({{{"id", ids["ana"]}, {"name", json(R"({"givenName": "Anabel", "familyName": null,
                  "middleName": null, "honorificPrefix": null, "honorificSuffix": null, "formatted": "Anabel"})")}}}));
}

TEST_F(HLNContactsScreensTest, NewContactAnswersTheSavedIdOrMinusOne)
{
    call("newContact", json("[]"), "new1");
    auto navigation = presented<plat::NavigationController>();
    ASSERT_TRUE(navigation);
    auto screen = std::dynamic_pointer_cast<HLNNewContactsController>(navigation->topViewController());
    ASSERT_TRUE(screen);
    plat::PersonFields fields;
    fields.values[PropertyId::FirstName] = "Nora";
    // complete() saves the person and answers; the second call returns false and adds no message.
    ASSERT_TRUE(screen->complete(fields));
    EXPECT_FALSE(screen->complete(fields));  // once
    pump();
    auto messages = fixture->messagesFor("new1");
    ASSERT_EQ(messages.size(), 1u);
    // The answered id must name the saved person in a fresh view of the store.
    auto saved = store->createAddressBook()->personWithId(messages[0].get<int>());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->compositeName(), "Nora");

    call("newContact", json("[]"), "new2");
    // Cancelling the new-contact screen answers -1.
    std::dynamic_pointer_cast<HLNNewContactsController>(presented<plat::NavigationController>()->topViewController())
        ->cancel();
    pump();
    EXPECT_EQ(fixture->messagesFor("new2"), std::vector<HLNValue>({-1}));
}

TEST_F(HLNContactsScreensTest, ScreenActionsWhileAScreenIsUpAnswerAsCancelled)
{
    call("pickContact", json("[]"), "first");
    ASSERT_TRUE(presented<HLNContactsPicker>());
    // The capture starts after the first screen is up, so only the log lines of the competing
    // requests are checked.
    plat::LogCapture log;
    call("pickContact", json("[]"), "second");
    call("newContact", json("[]"), "third");
    call("displayContact", HLNValue::array({ids["Bob"]}), "fourth");
    // With the picker still presented, pickContact answers 6, newContact answers -1 and
    // displayContact answers nothing.
    EXPECT_EQ(fixture->messagesFor("second"), std::vector<HLNValue>({6}));
    EXPECT_EQ(fixture->messagesFor("third"), std::vector<HLNValue>({-1}));
    EXPECT_TRUE(fixture->messagesFor("fourth").empty());
    EXPECT_TRUE(log.contains("the host presents another screen"));
}

TEST_F(HLNContactsScreensTest, DisplayContactShowsThePersonAndAnswersOnlyFailures)
{
    call("displayContact", json("[999]"), "unknown");
    EXPECT_EQ(fixture->messagesFor("unknown"), std::vector<HLNValue>({0}));
    // 4294967297 is 2^32 + 1, so cut to 32 bits it would be 1; it must still count as unknown and
    // answer 0.
    call("displayContact", json("[4294967297]"), "wrapped");  // would name record 1
    EXPECT_EQ(fixture->messagesFor("wrapped"), std::vector<HLNValue>({0}));

    // The string "TRUE", true and 1 are each accepted as allowsEditing.
    for (const HLNValue& editing : {HLNValue("TRUE"), HLNValue(true), HLNValue(1)}) {
        SCOPED_TRACE(editing.dump());
        call("displayContact", HLNValue::array({ids["Bob"], {{"allowsEditing", editing}}}), "shown");
        auto navigation = presented<plat::NavigationController>();
        ASSERT_TRUE(navigation);
        // With editing enabled, three controllers are stacked and the top one is an editable
        // person view.
        ASSERT_EQ(navigation->viewControllers().size(), 3u);
        auto editable = std::dynamic_pointer_cast<plat::PersonViewController>(navigation->topViewController());
        ASSERT_TRUE(editable && editable->allowsEditing());
        // Tapping the phone value yields a tel: URL with the space percent-encoded.
        EXPECT_EQ(editable->tapValue(PropertyId::Phone, 0), "tel:555%2001");
        editable->back();  // back to the shown person
        pump();
        auto shown = std::dynamic_pointer_cast<HLNDisplayContactViewController>(navigation->topViewController());
        ASSERT_TRUE(shown);
        shown->back();  // it disappears: the whole screen goes
        pump();
        EXPECT_FALSE(fixture->host().presentedViewController());
        // A displayed person sends no answer on success.
        EXPECT_TRUE(fixture->messagesFor("shown").empty());
    }
}

}  // namespace
