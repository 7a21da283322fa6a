/*
 * Tests the HLNContacts plugin's non-screen actions through a FakeHost that maps the "Contacts"
 * service to the plugin and returns each call's answers. The store is a temporary SQLite file, and
 * AppDirs points at a container in the same temporary folder, so the page's file systems and photo
 * files resolve there. The helpers reduce a call to its single {status, message} pair, save a
 * contact and return its id, and pull the ids out of search results. The tests cover access
 * outcomes, an unopenable store, search filters and field selection, create and update, photo URLs
 * and removal, including 64-bit ids that must not wrap onto 32-bit record ids.
 */
#include "Plugins/contacts/HLNContacts.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/AppDirs.h"
#include "platform/foundation/Log.h"
#include "tests/support/FakeHost.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"

namespace {

using hln::test::FakeHost;
using plat::AddressBookStore;
using Status = AddressBookStore::AuthorizationStatus;
using Answer = AddressBookStore::AccessAnswer;

HLNValue json(const char* text) { return HLNValue::parse(text); }

class HLNContactsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = hln::test::makeTempDir();
        plat::AppDirs::setCurrent(plat::AppDirs::create("org.example.contacts", folder + "/container"));
        store = AddressBookStore::open(folder + "/contacts.sqlite3");
        // If the store could not be opened, the test stops with its reason.
        ASSERT_FALSE(store->openError()) << store->openError()->reason();
        AddressBookStore::setShared(store);
        host = FakeHost::create();
        host->factories().registerClass<HLNContacts>(HLNContacts::kClassName);
        host->mapService("Contacts", HLNContacts::kClassName);
    }

    // The one answer of a call: {status, message}.
    std::pair<int, HLNValue> call(const std::string& action, HLNValue arguments)
    {
        auto answers = host->call("Contacts", action, std::move(arguments));
        // Anything other than exactly one answer is a failure. With no answer, -1 and null are
        // returned so the caller's checks can still run.
        EXPECT_EQ(answers.size(), 1u) << action;
        if (answers.empty())
            return {-1, nullptr};
        return {answers[0].status, answers[0].message};
    }

    // Saves a contact object; its id.
    int save(const char* contact)
    {
        auto [status, saved] = call("save", HLNValue::array({json(contact)}));
        EXPECT_EQ(status, 1) << saved.dump();
        // A saved contact without an id yields -1.
        return saved.value("id", -1);
    }

    std::vector<int> ids(const HLNValue& contacts)
    {
        std::vector<int> out;
        for (const auto& contact : contacts)
            out.push_back(contact.value("id", -1));
        return out;
    }

    std::string folder;
    std::shared_ptr<AddressBookStore> store;
    std::shared_ptr<FakeHost> host;
};

TEST_F(HLNContactsTest, AnswersEachAccessOutcomeInItsActionsForm)
{
    struct Case {
        Status status;
        Answer answer;
        int code;  // -1: granted
    };
    // Authorized proceeds whatever the prompt would answer. Restricted and Denied refuse with 20
    // even when the prompt would grant. NotDetermined follows the prompt: Grant proceeds, Refuse
    // gives 20 and Error gives 0.
    const Case cases[] = {
        {Status::Authorized, Answer::Refuse, -1}, {Status::Restricted, Answer::Grant, 20},
        {Status::Denied, Answer::Grant, 20},      {Status::NotDetermined, Answer::Grant, -1},
        {Status::NotDetermined, Answer::Refuse, 20}, {Status::NotDetermined, Answer::Error, 0},
    };
    for (const auto& item : cases) {
        // The trace number is status × 10 + answer, which identifies the case.
        SCOPED_TRACE(static_cast<int>(item.status) * 10 + static_cast<int>(item.answer));
        // granted is the answer expected when access is allowed; a null message there means only
        // the status is compared. Refusals are expected as status 9, with the code wrapped in
        // {"code": n} when asObject is set and bare otherwise.
        auto expectRefusal = [&](const char* action, HLNValue arguments, bool asObject, std::pair<int, HLNValue> granted) {
            SCOPED_TRACE(action);
            // Both settings are reapplied before every action, so each action sees this case's
            // store state.
            store->setAuthorizationStatus(item.status);
            store->setAccessRequestAnswer(item.answer);
            auto answer = call(action, std::move(arguments));
            if (item.code < 0 && granted.second.is_null())
                EXPECT_EQ(answer.first, granted.first) << answer.second.dump();  // any message
            else if (item.code < 0)
                EXPECT_EQ(answer, granted);
            else
                EXPECT_EQ(answer, std::make_pair(9, asObject ? HLNValue {{"code", item.code}} : HLNValue(item.code)));
        };
        expectRefusal("search", json(R"([["name"], {"filter": "nobody"}])"), true, {1, json("[]")});
        expectRefusal("displayContact", json("[999]"), true, {9, 0});
        expectRefusal("newContact", json("[]"), true, {1, -1});  // no host to present on: as cancelled
        expectRefusal("save", json(R"([{"id": null, "x": 1}])"), false, {1, nullptr});
        expectRefusal("remove", json("[-1]"), false, {9, 1});
        expectRefusal("pickContact", json("[]"), false, {9, 6});  // no host to present on: as cancelled
    }
}

TEST_F(HLNContactsTest, AStoreThatCannotOpenAnswersCodeZeroAndLogsWhy)
{
    // 4096 bytes of 'x' is not a SQLite database, so this store fails to open.
    hln::test::writeFile(folder + "/junk.sqlite3", std::string(4096, 'x'));
    AddressBookStore::setShared(AddressBookStore::open(folder + "/junk.sqlite3"));
    plat::LogCapture log;
    // Each action answers code 0: wrapped in an object for search and newContact, bare for remove.
    EXPECT_EQ(call("search", json(R"([["name"], null])")), std::make_pair(9, HLNValue {{"code", 0}}));
    EXPECT_EQ(call("remove", json("[3]")), std::make_pair(9, HLNValue(0)));
    EXPECT_EQ(call("newContact", json("[]")), std::make_pair(9, HLNValue {{"code", 0}}));
    EXPECT_TRUE(log.contains("the address book cannot be opened"));
    // The file stays byte for byte as written, so a failed open leaves it untouched.
    EXPECT_EQ(hln::test::readFile(folder + "/junk.sqlite3"), std::string(4096, 'x'));
}

TEST_F(HLNContactsTest, SearchesByFilterMultipleAndDesiredFields)
{
    const int ana = save(R"({"name": {"givenName": "Ana", "familyName": "Lopez"}, "note": "5th Avenue"})");
    const int bo = save(R"({"name": {"givenName": "Bo", "familyName": "Lopez"}})");
    const int cy = save(R"({"name": {"givenName": "Cy"}, "emails": [{"value": "cy@example.org"}]})");
    struct Case {
        const char* options;
        const char* fields;
        std::vector<int> found;
    };
    const std::string idFilter = std::to_string(bo);
    // Null options and multiple false both return only the first match, and with no filter
    // everyone matches. An empty field list makes the selection nullopt, so no field is searched
    // and "5th" finds no one.
    const Case cases[] = {
        {"null", R"(["name"])", {ana}},
        {R"({"multiple": false})", R"(["name"])", {ana}},
        {R"({"multiple": true})", R"(["name"])", {ana, bo, cy}},
        {R"({"filter": "lopez", "multiple": false})", R"(["name"])", {ana}},
        {R"({"filter": "lopez", "multiple": true})", R"(["name"])", {ana, bo}},
        {R"({"filter": "example", "multiple": true})", R"(["emails"])", {cy}},
        {R"({"filter": "5th Avenue", "multiple": true})", R"(["note"])", {ana}},  // not record 5
        {R"({"filter": "5th", "multiple": true})", "[]", {}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.options);
        auto [status, found] = call("search", HLNValue::array({json(item.fields), json(item.options)}));
        EXPECT_EQ(status, 1);
        EXPECT_EQ(ids(found), item.found);
    }
    // A number filter is its decimal text and also names the record by id, with no fields at all.
    auto [status, byId] = call("search", HLNValue::array({nullptr, {{"filter", bo}, {"multiple", true}}}));
    EXPECT_EQ(ids(byId), std::vector<int>({bo}));
    // The decimal text of the id, padded with spaces, finds the same person.
    auto [status2, byText] = call("search", HLNValue::array({nullptr, {{"filter", " " + idFilter + " "}}}));
    EXPECT_EQ(ids(byText), std::vector<int>({bo}));
    // Null options: ids only; desired fields limit the answer.
    EXPECT_EQ(call("search", json(R"([["name"], null])")).second, HLNValue::array({{{"id", ana}}}));
    // desiredFields narrows the answer to the emails value, and each entry still carries its id.
    auto [status3, limited] =
        call("search", json(R"([["name"], {"filter": "Cy", "desiredFields": ["emails.value"]}])"));
    EXPECT_EQ(limited, json((R"([{"id": )" + std::to_string(cy) + R"(, "emails": [{"id": 0, "value": "cy@example.org"}]}])").c_str()));
    // What desiredFields selects: a list is the selection (empty: the defaults); anything
    // that is not a list selects no field, so contacts carry only their id.
    struct Desired {
        const char* options;
        bool defaults;
    };
    const Desired desired[] = {
        {R"({"filter": "Cy"})", true},
        {R"({"filter": "Cy", "desiredFields": null})", true},
        {R"({"filter": "Cy", "desiredFields": []})", true},
        {R"({"filter": "Cy", "desiredFields": ["*"]})", true},
        {R"({"filter": "Cy", "desiredFields": "name"})", false},
        {R"({"filter": "Cy", "desiredFields": ""})", false},
        {R"({"filter": "Cy", "desiredFields": 7})", false},
        {R"({"filter": "Cy", "desiredFields": {"name": true}})", false},
    };
    for (const auto& item : desired) {
        SCOPED_TRACE(item.options);
        auto [status, found] = call("search", HLNValue::array({json(R"(["name"])"), json(item.options)}));
        ASSERT_EQ(ids(found), std::vector<int>({cy}));
        if (item.defaults)
            EXPECT_EQ(found[0].value("emails", HLNValue()), json(R"([{"id": 0, "pref": false, "type": null, "value": "cy@example.org"}])"));
        else
            EXPECT_EQ(found[0], HLNValue({{"id", cy}}));
    }
}

TEST_F(HLNContactsTest, SavesCreatesAndUpdatesAndNeverWrapsIds)
{
    const int id = save(R"({"name": {"givenName": "Ana"}, "phoneNumbers": [{"type": "mobile", "value": "1"}]})");
    EXPECT_GE(id, 1);
    // The update sends only the id and phones. The name is kept, phone entry 0 takes the new value
    // with its type cleared, and there is still one person.
    auto [status, updated] = call("save", HLNValue::array({{{"id", id}, {"phoneNumbers", json(R"([{"id": 0, "value": "2"}])")}}}));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(updated["id"], id);
    EXPECT_EQ(updated["name"]["givenName"], "Ana");
    EXPECT_EQ(updated["phoneNumbers"], json(R"([{"id": 0, "type": null, "value": "2", "pref": false}])"));
    EXPECT_EQ(store->createAddressBook()->allPeople().size(), 1u);

    // An id beyond 32 bits that would wrap onto the person creates a new one.
    auto [status2, created] = call("save", HLNValue::array({{{"id", 4294967296LL + id}, {"nickname", "New"}}}));
    EXPECT_EQ(status2, 1);
    EXPECT_NE(created["id"], id);
    EXPECT_EQ(store->createAddressBook()->allPeople().size(), 2u);

    // Not a dictionary: 4, and nothing written.
    EXPECT_EQ(call("save", json("[[1, 2]]")), std::make_pair(9, HLNValue(4)));
    // A refused save: 4, and the store as it was.
    ASSERT_TRUE(store->executeForTesting(
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON value_prop BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_EQ(call("save", HLNValue::array({{{"id", id}, {"nickname", "Lost"}}})), std::make_pair(9, HLNValue(4)));
    EXPECT_EQ(call("save", json(R"([{"nickname": "Lost"}])")), std::make_pair(9, HLNValue(4)));
    ASSERT_TRUE(store->executeForTesting("DROP TRIGGER refuse"));
    auto people = store->createAddressBook()->allPeople();
    // With the trigger dropped, the count is still two and the refused nickname was not stored.
    EXPECT_EQ(people.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(people[0]->copyValue(plat::PropertyId::Nickname)));
}

TEST_F(HLNContactsTest, LoadsPhotosFromFileDataAndHttpAndSkipsTheRest)
{
    hln::test::TestHttpServer server;
    // The server answers 200 with bytes for /photo.png and 404 for /missing.png.
    server.handle("/photo.png", [](auto& exchange) { exchange.respond(200, {{"Content-Type", "image/png"}}, "HTTPPNG"); });
    server.handle("/missing.png", [](auto& exchange) { exchange.respond(404, {}, "no"); });
    // A photo file loads from the page's file systems only.
    const std::string documents = plat::AppDirs::current()->documentsDirectory();
    hln::test::writeFile(documents + "/photo.png", "FILEPNG");
    hln::test::writeFile(folder + "/photo.png", "OUTSIDE");
    // The link lives inside the documents directory but points at the file outside the container.
    std::filesystem::create_symlink(folder + "/photo.png", documents + "/link.png");
    struct Case {
        std::string url;
        std::optional<std::string> stored;
    };
    // The hlnfile "persistent" URL resolves to the documents directory, so it reads the same file.
    // Local files outside it, paths climbing out with "..", links out, the "root" form, a
    // directory and ftp URLs are all skipped, as is an HTTP 404.
    const Case cases[] = {
        {"file://" + documents + "/photo.png", "FILEPNG"},
        {"hlnfile://localhost/persistent/photo.png", "FILEPNG"},
        {"file://" + folder + "/photo.png", std::nullopt},         // outside them
        {"file://" + documents + "/../../photo.png", std::nullopt},  // climbing out
        {"file://" + documents + "/link.png", std::nullopt},       // a link out
        {"hlnfile://localhost/root" + folder + "/photo.png", std::nullopt},  // no "root" asked for
        {"data:image/png;base64,REFUQQ==", "DATA"},
        {server.url("/photo.png"), "HTTPPNG"},
        {server.url("/missing.png"), std::nullopt},
        {"file://" + folder, std::nullopt},  // not a regular file
        {"ftp://example.org/photo.png", std::nullopt},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.url);
        plat::LogCapture log;
        // Each case also saves a nickname, so the save succeeds even when the photo is skipped.
        HLNValue contact = {{"nickname", "Pic"}, {"photos", HLNValue::array({{{"value", item.url}}})}};
        auto [status, saved] = call("save", HLNValue::array({contact}));
        ASSERT_EQ(status, 1);
        EXPECT_EQ(saved["nickname"], "Pic");
        if (item.stored) {
            ASSERT_TRUE(saved["photos"].is_array()) << saved.dump();
            // A stored photo is reported as the path of a file holding the loaded bytes.
            EXPECT_EQ(hln::test::readFile(saved["photos"][0]["value"]), *item.stored);
        } else {
            EXPECT_TRUE(saved["photos"].is_null());
            // A skipped photo leaves photos null and logs the error prefix.
            EXPECT_TRUE(log.contains("error setting contact image: "));
        }
    }
}

TEST_F(HLNContactsTest, RemovesOnlyThePersonTheIdNames)
{
    // These five saves are the only ones in a fresh store; the cases treat the fifth person as id
    // 5.
    for (int i = 0; i < 5; ++i)
        save(R"({"nickname": "Someone"})");
    struct Case {
        HLNValue argument;
        std::pair<int, HLNValue> answer;
    };
    // -1 and null answer 1, and the unknown 999 answers 0. 4294967301 is 2^32 + 5 and must not
    // remove record 5. The first removal of 5 succeeds, and the second answers 0 because the
    // person is gone.
    const Case cases[] = {
        {-1, {9, 1}}, {nullptr, {9, 1}}, {999, {9, 0}}, {4294967301LL, {9, 0}},  // would wrap onto record 5
        {5, {1, nullptr}}, {5, {9, 0}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.argument.dump());
        EXPECT_EQ(call("remove", HLNValue::array({item.argument})), item.answer);
    }
    // Exactly one of the five people was removed.
    EXPECT_EQ(store->createAddressBook()->allPeople().size(), 4u);
    // A missing argument answers 1, like null.
    EXPECT_EQ(call("remove", json("[]")), std::make_pair(9, HLNValue(1)));
}

}  // namespace
