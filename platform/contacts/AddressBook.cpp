/*
 * Keeps contacts in a SQLite file that other applications share. A process-wide AddressBookStore
 * owns the one connection, its prepared statements and the access state, all behind its mutex.
 * Each AddressBook is an unsaved view on that store: it caches by id the records it hands out, so
 * later reads answer the same objects with their edits. Additions wait in m_added with id -1 and
 * removals in m_removed until save, which writes everything in one immediate transaction and only
 * then gives new records their ids. Records read their image from the store lazily.
 */
#include "platform/contacts/AddressBook.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include "platform/foundation/AppDirs.h"
#include "platform/foundation/BackgroundQueue.h"
#include "platform/foundation/SqliteStatement.h"
#include "platform/foundation/UniqueFd.h"

namespace plat {

namespace {

constexpr const char* kNoAddressBook = "There is no address book on this device";

// Schema version 1. The id check keeps every id within 1 to INT32_MAX, so it fits the 32-bit ids
// used in memory. A single value holds exactly one of text or date. Lists own their entries and
// entries their dictionary items through cascading foreign keys, so deleting a record row removes
// everything under it once foreign keys are on. The list kind column takes only the two values
// loadRange tells apart.
constexpr const char* kSchema =
    "CREATE TABLE record ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT CHECK (id BETWEEN 1 AND 2147483647),"
    " record_type INTEGER NOT NULL DEFAULT 0,"
    " created REAL NOT NULL,"
    " modified REAL NOT NULL);"
    "CREATE TABLE value_prop ("
    " record_id INTEGER NOT NULL REFERENCES record(id) ON DELETE CASCADE,"
    " property INTEGER NOT NULL,"
    " text_value TEXT,"
    " date_value REAL,"
    " PRIMARY KEY (record_id, property),"
    " CHECK ((text_value IS NULL) <> (date_value IS NULL))) WITHOUT ROWID;"
    "CREATE TABLE mv_list ("
    " record_id INTEGER NOT NULL REFERENCES record(id) ON DELETE CASCADE,"
    " property INTEGER NOT NULL,"
    " kind INTEGER NOT NULL CHECK (kind IN (257, 261)),"
    " next_identifier INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (record_id, property)) WITHOUT ROWID;"
    "CREATE TABLE mv_entry ("
    " record_id INTEGER NOT NULL,"
    " property INTEGER NOT NULL,"
    " identifier INTEGER NOT NULL CHECK (identifier >= 0),"
    " position INTEGER NOT NULL,"
    " label TEXT,"
    " text_value TEXT,"
    " PRIMARY KEY (record_id, property, identifier),"
    " UNIQUE (record_id, property, position),"
    " FOREIGN KEY (record_id, property) REFERENCES mv_list(record_id, property) ON DELETE CASCADE) WITHOUT ROWID;"
    "CREATE TABLE mv_dict_item ("
    " record_id INTEGER NOT NULL,"
    " property INTEGER NOT NULL,"
    " identifier INTEGER NOT NULL,"
    " key TEXT NOT NULL,"
    " value TEXT NOT NULL,"
    " PRIMARY KEY (record_id, property, identifier, key),"
    " FOREIGN KEY (record_id, property, identifier)"
    "   REFERENCES mv_entry(record_id, property, identifier) ON DELETE CASCADE) WITHOUT ROWID;"
    "CREATE TABLE image ("
    " record_id INTEGER PRIMARY KEY REFERENCES record(id) ON DELETE CASCADE,"
    " data BLOB NOT NULL);"
    "PRAGMA user_version = 1;";

// Every statement, prepared once when the store opens.
const std::pair<const char*, const char*> kStatements[] = {
    {"begin", "BEGIN IMMEDIATE"},
    {"commit", "COMMIT"},
    {"rollback", "ROLLBACK"},
    {"records", "SELECT id FROM record WHERE id BETWEEN ?1 AND ?2 AND record_type = 0 ORDER BY id"},
    {"values", "SELECT record_id, property, text_value, date_value FROM value_prop WHERE record_id BETWEEN ?1 AND ?2"},
    {"lists", "SELECT record_id, property, kind, next_identifier FROM mv_list WHERE record_id BETWEEN ?1 AND ?2"},
    {"entries",
     "SELECT record_id, property, identifier, label, text_value FROM mv_entry WHERE record_id BETWEEN ?1 AND ?2"
     " ORDER BY record_id, property, position"},
    {"items", "SELECT record_id, property, identifier, key, value FROM mv_dict_item WHERE record_id BETWEEN ?1 AND ?2"},
    // The values names are made of: given, family, middle, prefix, suffix, nickname,
    // organisation, the properties 0 to 6 (a range costs less per row than a list).
    {"names",
     "SELECT record_id, property, text_value FROM value_prop WHERE property BETWEEN 0 AND 6"
     " AND text_value IS NOT NULL ORDER BY record_id"},
    {"hasImage", "SELECT EXISTS (SELECT 1 FROM image WHERE record_id = ?1)"},
    {"image", "SELECT data FROM image WHERE record_id = ?1"},
    {"insertRecord", "INSERT INTO record (record_type, created, modified) VALUES (0, ?1, ?1)"},
    {"touchRecord", "UPDATE record SET modified = ?2 WHERE id = ?1"},
    {"deleteRecord", "DELETE FROM record WHERE id = ?1"},
    {"deleteValues", "DELETE FROM value_prop WHERE record_id = ?1"},
    {"deleteLists", "DELETE FROM mv_list WHERE record_id = ?1"},
    {"insertValue", "INSERT INTO value_prop (record_id, property, text_value, date_value) VALUES (?1, ?2, ?3, ?4)"},
    {"insertList", "INSERT INTO mv_list (record_id, property, kind, next_identifier) VALUES (?1, ?2, ?3, ?4)"},
    {"insertEntry",
     "INSERT INTO mv_entry (record_id, property, identifier, position, label, text_value)"
     " VALUES (?1, ?2, ?3, ?4, ?5, ?6)"},
    {"insertItem", "INSERT INTO mv_dict_item (record_id, property, identifier, key, value) VALUES (?1, ?2, ?3, ?4, ?5)"},
    {"setImage", "INSERT OR REPLACE INTO image (record_id, data) VALUES (?1, ?2)"},
    {"deleteImage", "DELETE FROM image WHERE record_id = ?1"},
};

// Wall-clock seconds since the epoch as a double, the form created and modified are stored in:
// tv_sec 100 with tv_nsec 500000000 gives 100.5.
double now()
{
    timespec time {};
    clock_gettime(CLOCK_REALTIME, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

void bindText(sqlite3_stmt* statement, int index, const std::string& text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, so the string need not outlive the bind; the
    // explicit size also keeps embedded nul bytes.
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

}  // namespace

// --- address books ---

std::shared_ptr<ContactRecord> AddressBook::cached(std::int32_t id)
{
    // A record removed in this book but not yet saved is hidden, though it is still in the cache.
    if (m_removed.count(id))
        return nullptr;
    auto found = m_records.find(id);
    return found == m_records.end() ? nullptr : found->second;
}

std::shared_ptr<ContactRecord> AddressBook::personWithId(std::int64_t id)
{
    // The schema allows no id outside 1 to INT32_MAX, so such ids answer null without touching the
    // store.
    if (id < 1 || id > INT32_MAX)
        return nullptr;
    const auto id32 = static_cast<std::int32_t>(id);
    if (m_removed.count(id32))
        return nullptr;
    if (auto record = cached(id32))
        return record;
    std::map<std::int32_t, std::shared_ptr<ContactRecord>> loaded;
    {
        // The store's lock is held only while reading; the loaded record is merged into this
        // book's cache after it is released.
        std::lock_guard lock(m_store->m_mutex);
        if (!m_store->m_db || !m_store->loadRange(id, id, loaded))
            return nullptr;
    }
    auto found = loaded.find(id32);
    if (found == loaded.end())
        return nullptr;
    // Once cached, later calls answer this same object, with any edits made to it.
    m_records.emplace(id32, found->second);
    return found->second;
}

std::vector<std::shared_ptr<ContactRecord>> AddressBook::allPeople()
{
    std::map<std::int32_t, std::shared_ptr<ContactRecord>> loaded;
    {
        std::lock_guard lock(m_store->m_mutex);
        // Every record is read afresh. Records added but not yet saved have no row yet and so are
        // not among the answers.
        if (!m_store->m_db || !m_store->loadRange(1, INT32_MAX, loaded))
            return {};
    }
    std::vector<std::shared_ptr<ContactRecord>> people;
    people.reserve(loaded.size() + m_added.size());
    for (auto& [id, record] : loaded) {
        if (m_removed.count(id))
            continue;
        // Records this book already handed out (and maybe changed) stay the ones it answers.
        auto [kept, inserted] = m_records.emplace(id, record);
        people.push_back(kept->second);
    }
    return people;
}

bool AddressBook::eachPersonsName(const std::function<void(const ContactRecord&)>& each)
{
    // The lock is held for the whole walk, so `each` runs while the store's mutex is held.
    std::lock_guard lock(m_store->m_mutex);
    // False when the store has no connection or a read fails.
    return m_store->m_db && m_store->loadNames([&](const ContactRecord& names) {
        if (m_removed.count(names.id()))
            return;
        // A person this book already handed out (and maybe changed) shows as it is here.
        auto kept = m_records.find(names.id());
        // `names` is scratch storage that loadNames reuses for each record, so `each` must not
        // keep a reference to it.
        each(kept == m_records.end() ? names : *kept->second);
    });
}

bool AddressBook::addRecord(const std::shared_ptr<ContactRecord>& record)
{
    // Only new records (id -1) can be added; adding the same object again succeeds without a
    // second entry.
    if (!record || record->id() != -1)
        return false;
    for (const auto& added : m_added) {
        if (added == record)
            return true;
    }
    m_added.push_back(record);
    return true;
}

bool AddressBook::removeRecord(const std::shared_ptr<ContactRecord>& record)
{
    if (!record)
        return false;
    // An unsaved addition is just dropped from the pending list and never reaches the store.
    if (record->id() == -1) {
        auto found = std::find(m_added.begin(), m_added.end(), record);
        if (found == m_added.end())
            return false;
        m_added.erase(found);
        return true;
    }
    // A stored record counts only if it is the very object this book cached; another book's object
    // with the same id is refused.
    if (cached(record->id()) != record)
        return false;
    m_removed.insert(record->id());
    return true;
}

Error AddressBook::notInBook()
{
    return Error::fromCode(AddressBookError::NotInBook, "the record cannot be added to or removed from this address book");
}

bool AddressBook::hasUnsavedChanges() const
{
    if (!m_added.empty() || !m_removed.empty())
        return true;
    for (const auto& [id, record] : m_records) {
        if (record->hasUnsavedChanges())
            return true;
    }
    return false;
}

ErrorOr<void> AddressBook::save()
{
    // Edits to records about to be removed are skipped, since their rows are deleted anyway.
    std::vector<std::shared_ptr<ContactRecord>> changed;
    for (const auto& [id, record] : m_records) {
        if (!m_removed.count(id) && record->hasUnsavedChanges())
            changed.push_back(record);
    }
    std::vector<std::int32_t> newIds;
    // On failure TRY returns before any state here changes: added records keep id -1 and every
    // change flag stays set, so save can be tried again.
    TRY(m_store->saveChanges(m_added, changed, m_removed, newIds));
    // saveChanges pushes one id per added record in the same order, so index lines them up.
    for (std::size_t index = 0; index < m_added.size(); ++index) {
        auto& record = m_added[index];
        record->m_id = newIds[index];
        // With the store set, the record can now load its image lazily.
        record->m_store = m_store;
        m_records.emplace(record->m_id, record);
    }
    // Clears the flags on every cached record, including those just added and those about to be
    // dropped.
    for (const auto& [id, record] : m_records) {
        record->m_valuesChanged = false;
        record->m_imageChanged = false;
    }
    for (std::int32_t id : m_removed)
        m_records.erase(id);
    m_added.clear();
    m_removed.clear();
    return {};
}

// --- the process-wide store ---

std::string AddressBookStore::userAddressBookPath() { return userDataHome() + "/hollin/contacts.sqlite3"; }

// The store is made by the maker when first asked for. The default maker's empty path sets an open
// error, so createAddressBook answers null until a path is set.
Service<AddressBookStore>& AddressBookStore::service()
{
    // A store that opens nothing, until the desktop start names the user's address book.
    static constinit Service<AddressBookStore> service(
        "AddressBookStore", ServiceThreads::AnyLocked, service_order::kContacts + 10,
        [] { return std::shared_ptr<AddressBookStore>(new AddressBookStore({})); });
    return service;
}

std::shared_ptr<AddressBookStore> AddressBookStore::shared() { return service().get(); }
void AddressBookStore::setShared(std::shared_ptr<AddressBookStore> store) { service().replace(std::move(store)); }

void AddressBookStore::setSharedPath(std::string path)
{
    // An empty path clears the maker; any other path makes later stores by opening that file.
    if (path.empty())
        service().replaceMaker(nullptr);
    else
        service().replaceMaker([path = std::move(path)] { return open(path); });
}

// --- opening ---

AddressBookStore::AddressBookStore(std::string path) : m_path(std::move(path))
{
    if (m_path.empty())
        m_openError = Error::fromCode(AddressBookError::Unavailable, kNoAddressBook);
}

AddressBookStore::~AddressBookStore()
{
    // Statements are finalized before the close, because SQLite keeps a connection open while
    // unfinalized statements remain; closing a null connection does nothing.
    for (auto& [name, statement] : m_statements)
        sqlite3_finalize(statement);
    sqlite3_close(m_db);
}

std::shared_ptr<AddressBookStore> AddressBookStore::open(const std::string& path)
{
    // open never answers null: a failure is kept in m_openError, and the store is left with no
    // connection.
    std::shared_ptr<AddressBookStore> store(new AddressBookStore(path));
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        // The folder is made readable and writable by its owner only.
        if (!ec)
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
        if (ec || !std::filesystem::is_directory(folder, ec)) {
            store->m_openError = Error::fromCode(AddressBookError::Unavailable,
                                                 "cannot create the address book's folder " + folder.string());
            return store;
        }
    }
    if (auto opened = store->openDatabase(); opened.isError())
        store->m_openError = opened.releaseError();
    return store;
}

ErrorOr<void> AddressBookStore::openDatabase()
{
    // Undoes a partial open so that m_db ends up null, which every other method checks before
    // using the connection.
    auto failed = [&](const std::string& why) {
        for (auto& [name, statement] : m_statements)
            sqlite3_finalize(statement);
        m_statements.clear();
        sqlite3_close(m_db);
        m_db = nullptr;
        return Error::fromCode(AddressBookError::Unavailable, "cannot use the address book " + m_path + ": " + why);
    };
    // sqlite3_open_v2 leaves m_db null only when it could not allocate the connection.
    auto sqliteError = [&] { return std::string(m_db ? sqlite3_errmsg(m_db) : "out of memory"); };

    // Made here, 0600, when missing (SQLite gives its -wal and -shm files the same mode); a
    // link or anything but a regular file is refused as it is.
    {
        // O_NOFOLLOW makes a symbolic link fail with ELOOP. The descriptor only creates and checks
        // the file and is closed at the end of this block.
        UniqueFd fd(::open(m_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd)
            return failed(errno == ELOOP ? "the path is a link" : std::strerror(errno));
        struct stat status {};
        if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
            return failed("not a regular file");
    }
    // This object's mutex serialises every use of the connection.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    // There is no create flag, so the file made above must still be there; SQLITE_OPEN_NOFOLLOW
    // refuses a link again at this point.
    if (sqlite3_open_v2(m_path.c_str(), &m_db, flags, nullptr) != SQLITE_OK)
        return failed(sqliteError());
    sqlite3_extended_result_codes(m_db, 1);
    // Waits up to 5 seconds for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(m_db, 5000);  // other applications share the file

    // Read before anything is written: a file that is no database, or a newer schema, stays as it is.
    auto userVersion = [&]() -> std::optional<int> {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, "PRAGMA user_version", -1, &statement, nullptr) != SQLITE_OK)
            return std::nullopt;
        std::optional<int> version;
        if (sqlite3_step(statement) == SQLITE_ROW)
            version = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        return version;
    };
    auto version = userVersion();
    if (!version)
        return failed(sqliteError());
    // A newer schema is refused before anything is written, so its file stays as it was.
    if (*version > kSchemaVersion)
        return failed("its schema version " + std::to_string(*version) + " is newer than this host's "
                      + std::to_string(kSchemaVersion));
    // Foreign keys are off by default on each connection; the cascading deletes depend on them.
    if (sqlite3_exec(m_db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed(sqliteError());
    if (*version < kSchemaVersion) {
        // Two applications may start at once: the schema is made in one immediate
        // transaction by whichever comes first.
        if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return failed(sqliteError());
        // Read again under the write lock: another application may have made the schema since the
        // first read, and then version is 1 and nothing more runs.
        version = userVersion();
        if (!version || (*version == 0 && sqlite3_exec(m_db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK)) {
            std::string why = sqliteError();
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return failed(why);
        }
        if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::string why = sqliteError();
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return failed(why);
        }
    }
    // WAL is switched on only after the schema exists.
    if (sqlite3_exec(m_db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed(sqliteError());
    if (!prepareStatements())
        return failed(sqliteError());
    return {};
}

bool AddressBookStore::prepareStatements()
{
    for (const auto& [name, sql] : kStatements) {
        sqlite3_stmt* statement = nullptr;
        // Persistent because each statement is reused for the store's whole life. If one fails,
        // those already prepared are in m_statements, where failed finalizes them.
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
            return false;
        m_statements.emplace(name, statement);
    }
    return true;
}

std::shared_ptr<AddressBook> AddressBookStore::createAddressBook()
{
    // A store whose open failed gives no books.
    if (m_openError)
        return nullptr;
    // Each book holds the store by shared pointer, which keeps the store alive.
    return std::make_shared<AddressBook>(shared_from_this());
}

bool AddressBookStore::executeForTesting(const std::string& sql)
{
    std::lock_guard lock(m_mutex);
    return m_db && sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// --- access ---

AddressBookStore::AuthorizationStatus AddressBookStore::authorizationStatus() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

void AddressBookStore::setAuthorizationStatus(AuthorizationStatus status)
{
    std::lock_guard lock(m_mutex);
    m_status = status;
}

void AddressBookStore::setAccessRequestAnswer(AccessAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_answer = answer;
}

void AddressBookStore::requestAccess(AccessCompletion completion)
{
    // The completion runs on the background queue, not the main thread, after the lock is
    // released; the captured shared pointer keeps the store alive until it has run.
    backgroundQueue().submit([self = shared_from_this(), completion = std::move(completion)] {
        ErrorOr<bool> granted = false;
        {
            std::lock_guard lock(self->m_mutex);
            switch (self->m_status) {
            case AuthorizationStatus::Authorized:
                granted = true;
                break;
            case AuthorizationStatus::Restricted:
            case AuthorizationStatus::Denied:
                break;
            case AuthorizationStatus::NotDetermined:
                // Only NotDetermined consults the answer, and a grant or refusal is remembered:
                // after Refuse the status is Denied, so later requests answer false without asking
                // again.
                if (self->m_answer == AccessAnswer::Grant) {
                    self->m_status = AuthorizationStatus::Authorized;
                    granted = true;
                } else if (self->m_answer == AccessAnswer::Refuse) {
                    self->m_status = AuthorizationStatus::Denied;
                } else {
                    // Any other answer fails the request and leaves the status NotDetermined, so a
                    // later request asks again.
                    granted = Error::fromCode(AddressBookError::AccessRequest, "the access request failed");
                }
                break;
            }
        }
        completion(std::move(granted));
    });
}

// --- reading ---

void ContactRecord::loadImage() const
{
    if (m_imageLoaded)
        return;
    // Marked as loaded even when no image is found, so a missing image is not queried again;
    // imageData takes the store's lock itself.
    m_imageLoaded = true;
    // A record not yet saved has no store and an id of -1, so its image stays as set in memory.
    if (m_store && m_id > 0)
        m_image = m_store->imageData(m_id);
}

bool AddressBookStore::step(sqlite3_stmt* statement)
{
    const int code = sqlite3_step(statement);
    // A row counts as success too, for the writes that run through here.
    return code == SQLITE_DONE || code == SQLITE_ROW;
}

// The caller holds the store's mutex. Records come first, then values, lists, entries and items in
// that order, each pass attaching its rows to records from the first pass; rows for ids it did not
// yield, such as other record types, are dropped.
bool AddressBookStore::loadRange(std::int64_t first, std::int64_t last,
                                 std::map<std::int32_t, std::shared_ptr<ContactRecord>>& out)
{
    auto bindRange = [&](sqlite3_stmt* statement) {
        sqlite3_bind_int64(statement, 1, first);
        sqlite3_bind_int64(statement, 2, last);
    };
    auto self = shared_from_this();
    // Runs `row` for each row the statement `name` answers for the range; false on an error.
    auto eachRow = [&](const char* name, const std::function<void(sqlite3_stmt*)>& row) {
        sqlite3_stmt* rows = statement(name);
        StatementScope scope(rows);
        bindRange(rows);
        int code;
        while ((code = sqlite3_step(rows)) == SQLITE_ROW)
            row(rows);
        return code == SQLITE_DONE;
    };
    if (!eachRow("records", [&](sqlite3_stmt* records) {
        auto record = std::make_shared<ContactRecord>();
        record->m_id = sqlite3_column_int(records, 0);
        record->m_store = self;
        record->m_imageLoaded = false;
        out.emplace(record->m_id, std::move(record));
    }))
        return false;
    auto recordFor = [&](sqlite3_stmt* statement) -> ContactRecord* {
        auto found = out.find(sqlite3_column_int(statement, 0));
        const int property = sqlite3_column_int(statement, 1);
        // Rows whose property number isPropertyId refuses are skipped, as are rows of records
        // outside `out`.
        return found == out.end() || !isPropertyId(property) ? nullptr : found->second.get();
    };
    auto listFor = [&](ContactRecord* record, int property) -> MultiValue* {
        auto found = record->m_values.find(static_cast<PropertyId>(property));
        // Null when the property is missing or holds a single value rather than a list.
        return found == record->m_values.end() ? nullptr : std::get_if<MultiValue>(&found->second);
    };
    if (!eachRow("values", [&](sqlite3_stmt* values) {
        ContactRecord* record = recordFor(values);
        if (!record)
            return;
        const auto property = static_cast<PropertyId>(sqlite3_column_int(values, 1));
        // The schema's check leaves exactly one of text and date non-null, so a null text means a
        // date.
        if (sqlite3_column_type(values, 2) != SQLITE_NULL)
            record->m_values.emplace(property, textColumn(values, 2));
        else
            record->m_values.emplace(property, ContactDate {sqlite3_column_double(values, 3)});
    }))
        return false;
    if (!eachRow("lists", [&](sqlite3_stmt* lists) {
        ContactRecord* record = recordFor(lists);
        if (!record)
            return;
        MultiValue list(sqlite3_column_int(lists, 2) == 261 ? PropertyKind::MultiDict : PropertyKind::MultiString);
        list.m_nextIdentifier = sqlite3_column_int(lists, 3);
        record->m_values.emplace(static_cast<PropertyId>(sqlite3_column_int(lists, 1)), std::move(list));
    }))
        return false;
    // Entries come ordered by position within each list, so push_back rebuilds the saved order;
    // the lists pass must already have run.
    if (!eachRow("entries", [&](sqlite3_stmt* entries) {
        ContactRecord* record = recordFor(entries);
        MultiValue* list = record ? listFor(record, sqlite3_column_int(entries, 1)) : nullptr;
        if (!list)
            return;
        MultiValue::Entry entry;
        entry.identifier = sqlite3_column_int(entries, 2);
        if (sqlite3_column_type(entries, 3) != SQLITE_NULL)
            entry.label = textColumn(entries, 3);
        // A dictionary entry starts empty and is filled by the items pass.
        if (list->kind() == PropertyKind::MultiDict)
            entry.value = ContactDictionary {};
        else
            entry.value = textColumn(entries, 4);
        list->m_entries.push_back(std::move(entry));
    }))
        return false;
    if (!eachRow("items", [&](sqlite3_stmt* items) {
        ContactRecord* record = recordFor(items);
        MultiValue* list = record ? listFor(record, sqlite3_column_int(items, 1)) : nullptr;
        // Items find their entry by identifier; an unknown identifier gives -1 and the row is
        // skipped.
        const long index = list ? list->indexForIdentifier(sqlite3_column_int(items, 2)) : -1;
        if (index < 0)
            return;
        if (auto* dictionary = std::get_if<ContactDictionary>(&list->m_entries[static_cast<std::size_t>(index)].value))
            dictionary->insert_or_assign(textColumn(items, 3), textColumn(items, 4));
    }))
        return false;
    return true;
}

bool AddressBookStore::loadNames(const std::function<void(const ContactRecord&)>& each)
{
    // The caller holds the store's mutex; both statements read the full id range.
    sqlite3_stmt* records = statement("records");
    StatementScope recordsScope(records);
    sqlite3_bind_int64(records, 1, 1);
    sqlite3_bind_int64(records, 2, INT32_MAX);
    sqlite3_stmt* names = statement("names");
    StatementScope namesScope(names);
    // Both in ascending id: the name rows are taken up as their records come.
    int namesCode = sqlite3_step(names);
    // One record is reused and cleared for each id, so `each` sees only a short-lived view.
    ContactRecord record;
    int code;
    while ((code = sqlite3_step(records)) == SQLITE_ROW) {
        record.m_id = sqlite3_column_int(records, 0);
        record.m_values.clear();
        for (; namesCode == SQLITE_ROW && sqlite3_column_int(names, 0) <= record.m_id;
             namesCode = sqlite3_step(names)) {
            if (sqlite3_column_int(names, 0) != record.m_id)
                continue;
            record.m_values.emplace(static_cast<PropertyId>(sqlite3_column_int(names, 1)), textColumn(names, 2));
        }
        each(record);
    }
    // The names cursor may stop on a row when names remain past the last record, so both a row and
    // done count as success.
    return code == SQLITE_DONE && (namesCode == SQLITE_ROW || namesCode == SQLITE_DONE);
}

std::optional<Bytes> AddressBookStore::imageData(std::int32_t id)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return std::nullopt;
    sqlite3_stmt* image = statement("image");
    StatementScope scope(image);
    sqlite3_bind_int(image, 1, id);
    if (sqlite3_step(image) != SQLITE_ROW)
        return std::nullopt;
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(image, 0));
    // An empty blob gives zero bytes and so an empty result.
    return Bytes(data, data + sqlite3_column_bytes(image, 0));
}

// --- saving ---

bool AddressBookStore::writeRecord(ContactRecord& record, double time)
{
    // The caller holds the mutex and has begun the transaction.
    const std::int32_t id = record.m_id;
    auto run = [&](sqlite3_stmt* statement, const std::function<void()>& bind) {
        StatementScope scope(statement);
        bind();
        return step(statement);
    };
    if (!run(statement("touchRecord"), [&] {
            sqlite3_bind_int(statement("touchRecord"), 1, id);
            sqlite3_bind_double(statement("touchRecord"), 2, time);
        }))
        return false;
    if (record.m_valuesChanged) {
        // Values are rewritten whole: every value row and list is deleted (entries and items go
        // with the lists by cascade), then the current ones are inserted.
        if (!run(statement("deleteValues"), [&] { sqlite3_bind_int(statement("deleteValues"), 1, id); })
            || !run(statement("deleteLists"), [&] { sqlite3_bind_int(statement("deleteLists"), 1, id); }))
            return false;
        for (const auto& entryOfRecord : record.m_values) {
            // Plain references, not structured bindings: clang 14 lets no lambda capture those.
            const auto& property = entryOfRecord.first;
            const auto& value = entryOfRecord.second;
            const int number = static_cast<int>(property);
            if (const auto* list = std::get_if<MultiValue>(&value)) {
                sqlite3_stmt* insertList = statement("insertList");
                if (!run(insertList, [&] {
                        sqlite3_bind_int(insertList, 1, id);
                        sqlite3_bind_int(insertList, 2, number);
                        sqlite3_bind_int(insertList, 3, static_cast<int>(list->kind()));
                        sqlite3_bind_int(insertList, 4, list->nextIdentifier());
                    }))
                    return false;
                // Positions are renumbered from 0 in the current order, which keeps them unique
                // within each list.
                int position = 0;
                for (const auto& entry : list->entries()) {
                    sqlite3_stmt* insertEntry = statement("insertEntry");
                    const auto* text = std::get_if<std::string>(&entry.value);
                    if (!run(insertEntry, [&] {
                            sqlite3_bind_int(insertEntry, 1, id);
                            sqlite3_bind_int(insertEntry, 2, number);
                            sqlite3_bind_int(insertEntry, 3, entry.identifier);
                            sqlite3_bind_int(insertEntry, 4, position++);
                            if (entry.label)
                                bindText(insertEntry, 5, *entry.label);
                            if (text)
                                bindText(insertEntry, 6, *text);
                        }))
                        return false;
                    const auto* dictionary = std::get_if<ContactDictionary>(&entry.value);
                    // A text entry has no dictionary, so the loop runs over an empty one.
                    for (const auto& pair : dictionary ? *dictionary : ContactDictionary {}) {
                        const auto& key = pair.first;
                        const auto& item = pair.second;
                        sqlite3_stmt* insertItem = statement("insertItem");
                        if (!run(insertItem, [&] {
                                sqlite3_bind_int(insertItem, 1, id);
                                sqlite3_bind_int(insertItem, 2, number);
                                sqlite3_bind_int(insertItem, 3, entry.identifier);
                                bindText(insertItem, 4, key);
                                bindText(insertItem, 5, item);
                            }))
                            return false;
                    }
                }
            } else {
                sqlite3_stmt* insertValue = statement("insertValue");
                if (!run(insertValue, [&] {
                        sqlite3_bind_int(insertValue, 1, id);
                        sqlite3_bind_int(insertValue, 2, number);
                        if (const auto* text = std::get_if<std::string>(&value))
                            bindText(insertValue, 3, *text);
                        else if (const auto* date = std::get_if<ContactDate>(&value))
                            sqlite3_bind_double(insertValue, 4, date->secondsSince1970);
                    }))
                    return false;
            }
        }
    }
    if (record.m_imageChanged) {
        // A changed image that is now absent deletes the stored row.
        if (record.m_image) {
            sqlite3_stmt* setImage = statement("setImage");
            if (!run(setImage, [&] {
                    sqlite3_bind_int(setImage, 1, id);
                    sqlite3_bind_blob64(setImage, 2, record.m_image->data(), record.m_image->size(), SQLITE_TRANSIENT);
                }))
                return false;
        } else if (!run(statement("deleteImage"), [&] { sqlite3_bind_int(statement("deleteImage"), 1, id); })) {
            return false;
        }
    }
    return true;
}

ErrorOr<void> AddressBookStore::saveChanges(const std::vector<std::shared_ptr<ContactRecord>>& added,
                                            const std::vector<std::shared_ptr<ContactRecord>>& changed,
                                            const std::set<std::int32_t>& removed, std::vector<std::int32_t>& newIds)
{
    // One lock covers the whole transaction, from begin to commit or rollback.
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return m_openError.value_or(Error::fromCode(AddressBookError::Unavailable, kNoAddressBook));
    auto simple = [&](const char* name) {
        StatementScope scope(statement(name));
        return step(statement(name));
    };
    auto storageError = [&] { return Error::fromCode(AddressBookError::Storage, sqlite3_errmsg(m_db)); };
    // BEGIN IMMEDIATE takes the write lock at once, waiting up to the busy time-out.
    if (!simple("begin"))
        return storageError();
    const double time = now();
    bool ok = true;
    // Removals go first; cascades delete each record's values, lists and image.
    for (std::int32_t id : removed) {
        sqlite3_stmt* deleteRecord = statement("deleteRecord");
        StatementScope scope(deleteRecord);
        sqlite3_bind_int(deleteRecord, 1, id);
        ok = ok && step(deleteRecord);
    }
    for (const auto& record : added) {
        if (!ok)
            break;
        sqlite3_stmt* insertRecord = statement("insertRecord");
        {
            StatementScope scope(insertRecord);
            sqlite3_bind_double(insertRecord, 1, time);
            ok = step(insertRecord);
        }
        if (!ok)
            break;
        // The id is the record's only once the transaction is in: written under it here,
        // given back to -1 when anything fails.
        const auto id = static_cast<std::int32_t>(sqlite3_last_insert_rowid(m_db));
        newIds.push_back(id);
        // Forced for the write: every value is stored, and the image only when one is present,
        // since a new record has no image row to delete. The flags are put back, so the record
        // looks unsaved until AddressBook::save succeeds.
        const bool valuesChanged = record->m_valuesChanged;
        const bool imageChanged = record->m_imageChanged;
        record->m_id = id;
        record->m_valuesChanged = true;
        record->m_imageChanged = record->m_image.has_value();
        ok = writeRecord(*record, time);
        record->m_id = -1;
        record->m_valuesChanged = valuesChanged;
        record->m_imageChanged = imageChanged;
    }
    for (const auto& record : changed) {
        if (!ok)
            break;
        ok = writeRecord(*record, time);
    }
    // Any failed write, or a failed commit, rolls back the whole set, and newIds is emptied so no
    // id reaches a record.
    if (ok && simple("commit"))
        return {};
    // The message is taken before the rollback, which could replace it.
    Error error = storageError();
    simple("rollback");
    newIds.clear();
    return error;
}

}  // namespace plat
