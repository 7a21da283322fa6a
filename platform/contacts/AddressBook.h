#pragma once
// The device's address book: person records with single values (names, organisation,
// note, birthday), labelled multi-value lists (phones, e-mails, URLs as strings; addresses
// and instant-message accounts as small dictionaries), and image data. Every application
// of the user shares one store (on the desktop $XDG_DATA_HOME/hollin/contacts.sqlite3).
//
// - AddressBookStore: the SQLite file. One connection per store, serialised by one mutex;
//   statements prepared once with bound parameters; WAL with a 5 s busy time-out (other
//   applications share the file); the schema versioned by `PRAGMA user_version`. The file is
//   0600, never opened through a link; a file that is no database, a newer schema or a link
//   is refused with the reason and left as it is. It also keeps the person's permission:
//   the authorisation status and the access request.
// - AddressBook: one working copy over the store. Records read from it are snapshots it
//   owns; changes stay pending until save(), which writes them in one transaction (a
//   failure leaves the file unchanged and the records pending). Dropping it discards what
//   was not saved.
// - ContactRecord: one person: values by PropertyId, lists (MultiValue) and image data.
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
#include <variant>
#include <vector>

#include "platform/foundation/Service.h"
#include "platform/foundation/Value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace plat {

enum class PropertyKind { String = 1, Date = 4, MultiString = 257, MultiDict = 261 };

// Stable numbers (stored in the file and written in log lines).
enum class PropertyId : int {
    FirstName = 0,
    LastName = 1,
    MiddleName = 2,
    Prefix = 3,
    Suffix = 4,
    Nickname = 5,
    Organization = 6,
    JobTitle = 7,
    Department = 8,
    Note = 9,
    Birthday = 10,
    Email = 11,
    Phone = 12,
    URL = 13,
    Address = 14,
    InstantMessage = 15,
};
constexpr int kPropertyCount = 16;
PropertyKind kindOf(PropertyId property);
bool isPropertyId(int number);

// Labels of list entries, keys of address and instant-message dictionaries, and the
// instant-message services: our own stable texts.
namespace contactLabel {
inline constexpr const char* Work = "hln.label.work";
inline constexpr const char* Home = "hln.label.home";
inline constexpr const char* Other = "hln.label.other";
inline constexpr const char* Mobile = "hln.label.mobile";
inline constexpr const char* Pager = "hln.label.pager";
inline constexpr const char* WorkFax = "hln.label.workfax";
inline constexpr const char* HomeFax = "hln.label.homefax";
inline constexpr const char* IPhone = "hln.label.iphone";
inline constexpr const char* Main = "hln.label.main";
inline constexpr const char* HomePage = "hln.label.homepage";
inline constexpr const char* ServiceAIM = "hln.im.aim";
inline constexpr const char* ServiceICQ = "hln.im.icq";
inline constexpr const char* ServiceMSN = "hln.im.msn";
inline constexpr const char* ServiceYahoo = "hln.im.yahoo";
inline constexpr const char* ServiceSkype = "hln.im.skype";
inline constexpr const char* ServiceGoogleTalk = "hln.im.gtalk";
inline constexpr const char* ServiceFacebook = "hln.im.facebook";
inline constexpr const char* ServiceJabber = "hln.im.jabber";
inline constexpr const char* ServiceQQ = "hln.im.qq";
inline constexpr const char* ServiceGaduGadu = "hln.im.gadu";
// The W3C contact type names and the labels (or services) they stand for, 20 rows in
// their fixed order (work, home, other, mobile, ...): pages' types and the screens' menus.
const std::vector<std::pair<std::string, std::string>>& typeNames();
}  // namespace contactLabel
namespace contactKey {
inline constexpr const char* Street = "Street";
inline constexpr const char* City = "City";
inline constexpr const char* State = "State";
inline constexpr const char* ZIP = "ZIP";
inline constexpr const char* Country = "Country";
inline constexpr const char* Username = "username";
inline constexpr const char* Service = "service";
}  // namespace contactKey

struct ContactDate {
    double secondsSince1970 = 0;
    bool operator==(const ContactDate&) const = default;
};

using ContactDictionary = std::map<std::string, std::string>;

// A labelled list. Entry identifiers are given in order from 0 and never reused in the
// list, also after removals; a copy keeps them.
class MultiValue {
public:
    using EntryValue = std::variant<std::string, ContactDictionary>;
    struct Entry {
        std::int32_t identifier = 0;
        std::optional<std::string> label;
        EntryValue value;
        bool operator==(const Entry&) const = default;
    };

    explicit MultiValue(PropertyKind kind) : m_kind(kind) {}

    PropertyKind kind() const { return m_kind; }
    std::size_t count() const { return m_entries.size(); }
    const EntryValue& valueAt(std::size_t index) const { return m_entries.at(index).value; }
    const std::optional<std::string>& labelAt(std::size_t index) const { return m_entries.at(index).label; }
    std::int32_t identifierAt(std::size_t index) const { return m_entries.at(index).identifier; }
    // -1 when no entry has it.
    long indexForIdentifier(std::int64_t identifier) const;
    // The new entry's identifier; none when the value's kind does not fit the list.
    std::optional<std::int32_t> add(EntryValue value, std::optional<std::string> label);
    bool replaceValueAt(std::size_t index, EntryValue value);
    void replaceLabelAt(std::size_t index, std::optional<std::string> label);
    void removeAt(std::size_t index);
    std::vector<EntryValue> allValues() const;

    const std::vector<Entry>& entries() const { return m_entries; }
    std::int32_t nextIdentifier() const { return m_nextIdentifier; }
    bool operator==(const MultiValue&) const = default;

private:
    friend class AddressBookStore;
    bool fits(const EntryValue& value) const;

    PropertyKind m_kind;
    std::vector<Entry> m_entries;
    std::int32_t m_nextIdentifier = 0;
};

// Nothing (remove), a string, a date or a list.
using PropertyValue = std::variant<std::monostate, std::string, ContactDate, MultiValue>;

class AddressBookStore;

class ContactRecord {
public:
    static constexpr int kPersonType = 0;

    // A new, empty person (id -1 until its address book saves it).
    ContactRecord() = default;

    std::int32_t id() const { return m_id; }
    int type() const { return kPersonType; }

    // Monostate when the record has no value.
    PropertyValue copyValue(PropertyId property) const;
    // Monostate removes. Refuses a value whose kind does not match the property's.
    bool setValue(PropertyId property, PropertyValue value);
    bool removeValue(PropertyId property) { return setValue(property, std::monostate {}); }
    // Prefix, given, middle, family and suffix joined by single blanks; when all are empty,
    // the organisation; else none.
    std::optional<std::string> compositeName() const;

    bool hasImageData() const;
    std::optional<Bytes> copyImageData() const;
    bool setImageData(Bytes bytes);
    bool removeImageData();

    bool hasUnsavedChanges() const { return m_valuesChanged || m_imageChanged; }

private:
    friend class AddressBook;
    friend class AddressBookStore;
    void loadImage() const;

    std::int32_t m_id = -1;
    std::map<PropertyId, PropertyValue> m_values;
    bool m_valuesChanged = false;
    // The image: read from the store on first use.
    std::shared_ptr<AddressBookStore> m_store;
    mutable bool m_imageLoaded = true;
    mutable std::optional<Bytes> m_image;
    bool m_imageChanged = false;
};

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
    bool addRecord(const std::shared_ptr<ContactRecord>& record);
    bool removeRecord(const std::shared_ptr<ContactRecord>& record);
    // Writes the pending changes in one transaction. On failure nothing reaches the file and
    // the changes stay pending; the reason is in lastError().
    bool save();
    bool hasUnsavedChanges() const;
    const std::string& lastError() const { return m_lastError; }
    const std::shared_ptr<AddressBookStore>& store() const { return m_store; }

private:
    std::shared_ptr<ContactRecord> cached(std::int32_t id);

    std::shared_ptr<AddressBookStore> m_store;
    std::map<std::int32_t, std::shared_ptr<ContactRecord>> m_records;
    std::vector<std::shared_ptr<ContactRecord>> m_added;
    std::set<std::int32_t> m_removed;
    std::string m_lastError;
};

class AddressBookStore : public std::enable_shared_from_this<AddressBookStore> {
public:
    static constexpr int kSchemaVersion = 1;
    // 0 not determined, 1 restricted, 2 denied, 3 authorised.
    enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };
    // How the person answers an access request (tests script it; the desktop grants).
    enum class AccessAnswer { Grant, Refuse, Error };
    using AccessCompletion = std::function<void(bool granted, std::optional<std::string> error)>;

    // Opens (creating when needed) the store at `path`. A store that cannot be used keeps the
    // reason in openError() and creates no address book.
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
    const std::string& openError() const { return m_openError; }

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
    bool openDatabase();
    bool prepareStatements();

    // Under m_mutex.
    bool loadRange(std::int64_t first, std::int64_t last, std::map<std::int32_t, std::shared_ptr<ContactRecord>>& out);
    bool loadNames(const std::function<void(const ContactRecord&)>& each);
    bool writeRecord(ContactRecord& record, double now);
    bool step(sqlite3_stmt* statement);
    std::optional<Bytes> imageData(std::int32_t id);
    // The whole save of an address book, in one transaction.
    bool saveChanges(const std::vector<std::shared_ptr<ContactRecord>>& added,
                     const std::vector<std::shared_ptr<ContactRecord>>& changed, const std::set<std::int32_t>& removed,
                     std::vector<std::int32_t>& newIds, std::string& error);

    std::string m_path;
    std::string m_openError;
    mutable std::mutex m_mutex;
    AuthorizationStatus m_status = AuthorizationStatus::Authorized;
    AccessAnswer m_answer = AccessAnswer::Grant;
    sqlite3* m_db = nullptr;
    std::map<std::string, sqlite3_stmt*> m_statements;
    sqlite3_stmt* statement(const char* name) const { return m_statements.at(name); }
};

}  // namespace plat
