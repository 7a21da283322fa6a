/*
 * Checks a SQLite-backed contact store from end to end. Records built by person() are saved
 * through an address book that the store creates. They are then read back from the same store,
 * from a second store on the same file, or from a reopened store. The fixture opens a new store
 * file in a temp folder for each test. add() saves one record in its own address book and returns
 * the id the save gave it. The tests cover value kinds and type checks, file mode, sharing a file,
 * rollback of a failed save, ids that are not reused, and refusing unusable files without touching
 * them.
 */
#include "platform/contacts/AddressBook.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/PlatformFixture.h"
#include "tests/support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using plat::AddressBookStore;
using plat::ContactRecord;
using plat::MultiValue;
using plat::PropertyId;
using plat::PropertyKind;

// Builds a record with a first name and, only when phone is non-empty, a one-entry multi-string
// phone list labelled Home; an empty phone leaves Phone unset.
std::shared_ptr<ContactRecord> person(const std::string& given, const std::string& phone = {})
{
    auto record = std::make_shared<ContactRecord>();
    record->setValue(PropertyId::FirstName, given);
    if (!phone.empty()) {
        MultiValue phones(PropertyKind::MultiString);
        phones.add(phone, plat::contactLabel::Home);
        record->setValue(PropertyId::Phone, phones);
    }
    return record;
}

std::string givenName(const std::shared_ptr<ContactRecord>& record)
{
    auto value = record->copyValue(PropertyId::FirstName);
    return std::holds_alternative<std::string>(value) ? std::get<std::string>(value) : "<none>";
}

class AddressBookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The file sits two folders below a new temp dir, so the assertion below also requires
        // open to create the missing folder.
        path = hln::test::makeTempDir() + "/hollin/contacts.sqlite3";
        store = AddressBookStore::open(path);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a store that
        // failed to open.
        ASSERT_FALSE(store->openError()) << store->openError()->reason();
    }

    // A separate address book per call means the save commits only this record; the id is read
    // from the record after the save, where the store's assigned id shows up.
    std::int32_t add(const std::shared_ptr<ContactRecord>& record)
    {
        auto book = store->createAddressBook();
        EXPECT_TRUE(book->addRecord(record));
        auto saved = book->save();
        EXPECT_FALSE(saved.isError()) << saved.error().reason();
        return record->id();
    }

    std::string path;
    std::shared_ptr<AddressBookStore> store;
};

TEST_F(AddressBookTest, KeepsEveryKindOfValueAcrossReopening)
{
    auto record = person("Ana", "555 1234");
    // ContactDate holds seconds since 1970 as a double; 86400.5 (one day and half a second) checks
    // that the fraction survives the round trip.
    record->setValue(PropertyId::Birthday, plat::ContactDate {86400.5});
    MultiValue addresses(PropertyKind::MultiDict);
    addresses.add(plat::ContactDictionary {{"Street", "1 Main St"}, {"City", "Lyon"}}, std::nullopt);
    record->setValue(PropertyId::Address, addresses);
    record->setImageData({1, 2, 3});
    // A string into the date property, a dictionary into a string list: refused.
    EXPECT_FALSE(record->setValue(PropertyId::Birthday, std::string("1990")));
    // Both refused calls must leave the values set earlier; the reads after reopening confirm the
    // Birthday and Phone are unchanged.
    EXPECT_FALSE(record->setValue(PropertyId::Phone, addresses));
    const auto id = add(record);
    EXPECT_GE(id, 1);

    // Releases the fixture's store before reopening, so the values below come back from the file.
    store.reset();
    store = AddressBookStore::open(path);
    auto read = store->createAddressBook()->personWithId(id);
    ASSERT_TRUE(read);
    EXPECT_EQ(givenName(read), "Ana");
    EXPECT_EQ(std::get<plat::ContactDate>(read->copyValue(PropertyId::Birthday)).secondsSince1970, 86400.5);
    auto phones = std::get<MultiValue>(read->copyValue(PropertyId::Phone));
    ASSERT_EQ(phones.count(), 1u);
    EXPECT_EQ(std::get<std::string>(phones.valueAt(0)), "555 1234");
    EXPECT_EQ(phones.labelAt(0), std::string(plat::contactLabel::Home));
    auto readAddresses = std::get<MultiValue>(read->copyValue(PropertyId::Address));
    // The address list compares as a whole, dictionary contents and absent label included.
    EXPECT_EQ(readAddresses, addresses);
    EXPECT_TRUE(read->hasImageData());
    EXPECT_EQ(read->copyImageData(), plat::Bytes({1, 2, 3}));
    // With only a first name set, the composite name is that name alone.
    EXPECT_EQ(read->compositeName(), "Ana");

    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // The store file must be readable and writable by its owner only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(AddressBookTest, TwoStoresOnOneFileSeeEachOthersSavesAndWaitForTheirTransactions)
{
    // The second store sees the first store's commit without being reopened.
    auto other = AddressBookStore::open(path);
    ASSERT_FALSE(other->openError()) << other->openError()->reason();
    const auto id = add(person("Ana"));
    EXPECT_EQ(givenName(other->createAddressBook()->personWithId(id)), "Ana");

    // While the other store holds a write transaction, the writer's save must wait instead of
    // failing, since add() expects success; after COMMIT and join both records are visible.
    ASSERT_TRUE(other->executeForTesting("BEGIN IMMEDIATE"));
    std::thread writer([&] { add(person("Bo")); });
    ASSERT_TRUE(other->executeForTesting("COMMIT"));
    writer.join();
    EXPECT_EQ(other->createAddressBook()->allPeople().size(), 2u);
}

TEST_F(AddressBookTest, AFailedSaveLeavesTheStoreAsItWasAndTheChangesPending)
{
    const auto kept = add(person("Ana", "1"));
    auto book = store->createAddressBook();
    auto ana = book->personWithId(kept);
    ana->setValue(PropertyId::FirstName, std::string("Changed"));
    // The rename of Ana and three new records are now all pending in one book.
    for (const char* name : {"Bo", "Cy", "Di"})
        book->addRecord(person(name, "2"));
    // The third insertion of a record in this transaction fails.
    ASSERT_TRUE(store->executeForTesting(
        "CREATE TEMP TRIGGER third AFTER INSERT ON record WHEN (SELECT count(*) FROM record) > 3"
        " BEGIN SELECT RAISE(ABORT, 'injected'); END"));
    // With Ana already stored, the third new row brings the count to 4, so the trigger aborts the
    // save; "injected" in the reason shows the error came from it.
    auto failed = book->save();
    ASSERT_TRUE(failed.isError());
    EXPECT_NE(failed.error().reason().find("injected"), std::string::npos);
    // The failed save must keep both the book's and Ana's pending state so the same book can be
    // saved again.
    EXPECT_TRUE(book->hasUnsavedChanges());
    EXPECT_TRUE(ana->hasUnsavedChanges());

    // A fresh book sees only Ana under her old name: the rename and the inserts made before the
    // abort were all rolled back.
    auto fresh = store->createAddressBook();
    auto people = fresh->allPeople();
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(givenName(people[0]), "Ana");

    // A TEMP trigger exists only on this store's connection, so dropping it here lets saving
    // succeed again.
    ASSERT_TRUE(store->executeForTesting("DROP TRIGGER third"));
    // Retrying with the same book writes everything still pending: 1 + 3 people, and Ana renamed.
    auto saved = book->save();
    EXPECT_FALSE(saved.isError()) << saved.error().reason();
    EXPECT_EQ(store->createAddressBook()->allPeople().size(), 4u);
    EXPECT_EQ(givenName(store->createAddressBook()->personWithId(kept)), "Changed");
}

TEST_F(AddressBookTest, RecordIdsAndEntryIdentifiersAreNeverReused)
{
    const auto first = add(person("Ana", "1"));
    auto book = store->createAddressBook();
    // The record is removed through the same book that is then saved.
    ASSERT_TRUE(book->removeRecord(book->personWithId(first)));
    ASSERT_TRUE(book->save());
    EXPECT_FALSE(store->createAddressBook()->personWithId(first));
    // The next id must be greater than the deleted one, not take its place.
    EXPECT_GT(add(person("Bo")), first);

    // add returns the new entry's identifier, which keeps counting after a removal: "a" and "b"
    // get 0 and 1, and after removing "b" the entry "c" gets 2, not 1.
    auto phones = MultiValue(PropertyKind::MultiString);
    EXPECT_EQ(phones.add("a", std::nullopt), 0);
    EXPECT_EQ(phones.add("b", std::nullopt), 1);
    phones.removeAt(1);
    EXPECT_EQ(phones.add("c", std::nullopt), 2);
    auto record = person("Cy");
    record->setValue(PropertyId::Phone, phones);
    const auto id = add(record);
    // Identifiers survive the save: the next add continues at 3, identifier 2 ("c") sits at index
    // 1, and the removed identifier 1 maps to -1.
    auto read = std::get<MultiValue>(store->createAddressBook()->personWithId(id)->copyValue(PropertyId::Phone));
    EXPECT_EQ(read.add("d", std::nullopt), 3);
    EXPECT_EQ(read.indexForIdentifier(2), 1);
    EXPECT_EQ(read.indexForIdentifier(1), -1);

    // Ids the store cannot hold name nobody.
    for (std::int64_t wrong : {std::int64_t {0}, std::int64_t {-1}, std::int64_t {4294967296LL + id}})
        EXPECT_FALSE(store->createAddressBook()->personWithId(wrong)) << wrong;
}

// Each case puts a path into a different unusable state. Opening it must fail with a reason
// containing the expected words and give no address book. The file's bytes must also stay
// unchanged.
TEST(AddressBookStoreTest, RefusesWhatItCannotUseAndLeavesTheFileAsItIs)
{
    const std::string folder = hln::test::makeTempDir();
    struct Case {
        const char* name;
        std::function<std::string()> make;  // the path to open
        const char* reason;
    };
    const Case cases[] = {
        {"not a database", [&] {
             // 4096 bytes of 'x' lack the SQLite header, so the file is not a database.
             hln::test::writeFile(folder + "/junk.sqlite3", std::string(4096, 'x'));
             return folder + "/junk.sqlite3";
         }, "not a database"},
        {"newer schema", [&] {
             auto store = AddressBookStore::open(folder + "/newer.sqlite3");
             // Raises the file's user_version to 2, which the store must treat as a newer schema
             // than it accepts.
             store->executeForTesting("PRAGMA user_version = 2");
             return folder + "/newer.sqlite3";
         }, "newer"},
        {"link", [&] {
             // The returned store is discarded at once; the database file it made becomes the
             // link's target.
             AddressBookStore::open(folder + "/target.sqlite3");
             fs::create_symlink(folder + "/target.sqlite3", folder + "/link.sqlite3");
             return folder + "/link.sqlite3";
         }, "link"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        const std::string path = item.make();
        // The content before opening, to show that a refused open writes nothing.
        const std::string before = hln::test::readFile(path);
        auto store = AddressBookStore::open(path);
        ASSERT_TRUE(store->openError());
        EXPECT_NE(store->openError()->reason().find(item.reason), std::string::npos) << store->openError()->reason();
        EXPECT_FALSE(store->createAddressBook());
        EXPECT_EQ(hln::test::readFile(path), before);
    }
    // Root ignores directory permissions, so this case runs only for other users.
    if (geteuid() != 0) {
        fs::create_directories(folder + "/locked");
        // Read and search but no write, so the missing "sub" folder cannot be created inside it.
        fs::permissions(folder + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
        auto store = AddressBookStore::open(folder + "/locked/sub/contacts.sqlite3");
        ASSERT_TRUE(store->openError());
        EXPECT_NE(store->openError()->reason().find("folder"), std::string::npos) << store->openError()->reason();
        // Restores write permission so the temp folder can be cleaned up afterwards.
        fs::permissions(folder + "/locked", fs::perms::owner_all);
    }
}

}  // namespace
