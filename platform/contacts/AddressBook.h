#pragma once
// The device's address book: the SQLite store of person records (ContactRecord.h) and the
// working copies read from it. Every application of the user shares one store (on the
// desktop $XDG_DATA_HOME/hollin/contacts.sqlite3).
//
// - AddressBookStore: the SQLite file. One connection per store, serialised by one mutex;
//   statements prepared once with bound parameters; WAL with a 5 s busy time-out (other
//   applications share the file); the schema versioned by `PRAGMA user_version`. The file is
//   0600, never opened through a link; a file that is no database, a newer schema or a link
//   is refused with the reason (openError()) and left as it is. It also keeps the person's
//   permission: the authorisation status and the access request.
// - AddressBook: one working copy over the store. Records read from it are snapshots it
//   owns; changes stay pending until save(), which writes them in one transaction (a
//   failure leaves the file unchanged and the records pending). Dropping it discards what
//   was not saved.
//
// Thread-safe store; an AddressBook and its records belong to one thread at a time (the
// contacts plugin uses them on the main thread).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/contacts/ContactRecord.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Service.h"
#include "platform/foundation/Value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace plat {

// Why the address book did not do what it was asked.
enum class AddressBookError {
    Unavailable = 1,  // the store did not open (no address book, a file it cannot use)
    Storage,  // SQLite refused a read or a write
    AccessRequest,  // asking the person for access failed
    NotInBook,  // the record is not one of this address book's
};
constexpr const char* errorDomain(AddressBookError) { return "address-book"; }

class AddressBook {
public:
    explicit AddressBook(std::shared_ptr<AddressBookStore> store) : m_store(std::move(store)) {}

    // The person with that id (ids outside 1..INT32_MAX name nobody); none when absent or removed.
    std::shared_ptr<ContactRecord> personWithId(std::int64_t id);
    // Every person in ascending id, read in bulk; none when the store fails.
    std::vector<std::shared_ptr<ContactRecord>> allPeople();
    // Every person's name values only (prefix, given, middle and family names, suffix,
    // nickname, organisation), in ascending id: far less to read than allPeople(), for lists
    // that show names. `each` sees a record that lives for the call (a person this book
    // already handed out: that record); it runs under the store's lock, so it reads the
    // record's values and nothing else of the store. False when the store fails.
    bool eachPersonsName(const std::function<void(const ContactRecord&)>& each);
    // False for a record that cannot be added (one already saved) or removed (not this book's).
    bool addRecord(const std::shared_ptr<ContactRecord>& record);
    bool removeRecord(const std::shared_ptr<ContactRecord>& record);
    // The error for a record that addRecord() or removeRecord() refused.
    static Error notInBook();
    // Writes the pending changes in one transaction. On failure nothing reaches the file and
    // the changes stay pending.
    ErrorOr<void> save();
    bool hasUnsavedChanges() const;
    const std::shared_ptr<AddressBookStore>& store() const { return m_store; }

private:
    std::shared_ptr<ContactRecord> cached(std::int32_t id);

    std::shared_ptr<AddressBookStore> m_store;
    std::map<std::int32_t, std::shared_ptr<ContactRecord>> m_records;
    std::vector<std::shared_ptr<ContactRecord>> m_added;
    std::set<std::int32_t> m_removed;
};

class AddressBookStore : public std::enable_shared_from_this<AddressBookStore> {
public:
    static constexpr int kSchemaVersion = 1;
    // 0 not determined, 1 restricted, 2 denied, 3 authorised.
    enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };
    // How the person answers an access request (tests script it; the desktop grants).
    enum class AccessAnswer { Grant, Refuse, Error };
    // Whether access was granted, or why the request failed.
    using AccessCompletion = std::function<void(ErrorOr<bool> granted)>;

    // Opens (creating when needed) the store at `path`. A store that cannot be used says why
    // in openError() and creates no address book.
    static std::shared_ptr<AddressBookStore> open(const std::string& path);
    // $XDG_DATA_HOME/hollin/contacts.sqlite3.
    static std::string userAddressBookPath();
    // The process-wide store, opened on first use at the path the desktop start names; with
    // none named, a store that opens nothing. Any thread.
    static Service<AddressBookStore>& service();
    static std::shared_ptr<AddressBookStore> shared();
    static void setShared(std::shared_ptr<AddressBookStore> store);
    static void setSharedPath(std::string path);

    ~AddressBookStore();
    AddressBookStore(const AddressBookStore&) = delete;
    AddressBookStore& operator=(const AddressBookStore&) = delete;

    const std::string& path() const { return m_path; }
    // None when the store opened.
    const std::optional<Error>& openError() const { return m_openError; }

    // None when the store did not open.
    std::shared_ptr<AddressBook> createAddressBook();

    AuthorizationStatus authorizationStatus() const;
    void setAuthorizationStatus(AuthorizationStatus status);
    void setAccessRequestAnswer(AccessAnswer answer);
    // Asks the person (on the desktop: granted at once, no prompt). The completion runs on
    // the background queue, never inside the call. Grant makes the status authorised,
    // refusal denied; an error leaves it and reports the error.
    void requestAccess(AccessCompletion completion);

    // Runs `sql` on the connection (tests: triggers that make a save fail).
    bool executeForTesting(const std::string& sql);

private:
    friend class AddressBook;
    friend class ContactRecord;
    explicit AddressBookStore(std::string path);
    ErrorOr<void> openDatabase();
    bool prepareStatements();

    // Under m_mutex.
    bool loadRange(std::int64_t first, std::int64_t last, std::map<std::int32_t, std::shared_ptr<ContactRecord>>& out);
    bool loadNames(const std::function<void(const ContactRecord&)>& each);
    bool writeRecord(ContactRecord& record, double now);
    bool step(sqlite3_stmt* statement);
    std::optional<Bytes> imageData(std::int32_t id);
    // The whole save of an address book, in one transaction.
    ErrorOr<void> saveChanges(const std::vector<std::shared_ptr<ContactRecord>>& added,
                     const std::vector<std::shared_ptr<ContactRecord>>& changed, const std::set<std::int32_t>& removed,
                     std::vector<std::int32_t>& newIds);

    std::string m_path;
    std::optional<Error> m_openError;
    mutable std::mutex m_mutex;
    AuthorizationStatus m_status = AuthorizationStatus::Authorized;
    AccessAnswer m_answer = AccessAnswer::Grant;
    sqlite3* m_db = nullptr;
    std::map<std::string, sqlite3_stmt*> m_statements;
    sqlite3_stmt* statement(const char* name) const { return m_statements.at(name); }
};

}  // namespace plat
