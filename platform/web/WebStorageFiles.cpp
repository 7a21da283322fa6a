/*
 * Works out where WebKit keeps one origin's web storage under the data directory and copies its
 * SQLite databases while WebKit may hold them open. The folder name comes from the salt file
 * through originFolderName(), and readOrMakeSalt() makes that file when needed. copyDatabase()
 * opens the source read-only and copies every page through SQLite's online backup API. An existing
 * database at the destination is overwritten in place; anything else there is replaced by a new
 * file made beside it and renamed in. The copy then takes the source's modificationDate().
 */
#include "platform/web/WebStorageFiles.h"

#include <glib.h>
#include <sqlite3.h>
#include <sys/random.h>

#include <array>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/foundation/GUniquePtr.h"
#include "platform/foundation/SqliteStatement.h"
#include "platform/foundation/Uuid.h"
#include "platform/web/WebSession.h"

namespace plat {

namespace {

// The salt file is taken only when it holds exactly this many bytes; a file of any other length is
// replaced by a new salt.
constexpr std::size_t kSaltSize = 8;
constexpr std::string_view kDatabaseHeader { "SQLite format 3\0", 16 };
constexpr std::string_view kCompanions[] = { "-wal", "-shm", "-journal" };
// The same bound serves SQLite's busy handler on every connection opened here and the retry loop
// of backUpPages().
constexpr auto kBusyWait = std::chrono::seconds(2);

// For example "/d" gives "/d/storage/salt".
std::string saltPath(const std::string& dataDirectory) { return dataDirectory + "/storage/salt"; }

std::string parentOf(const std::string& path)
{
    auto slash = path.rfind('/');
    // For example "a/b/c" gives "a/b", "/x" gives "/" and "x" gives ".".
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// Always returns false, so callers can write `return fail(...)`; `error` may be null.
bool fail(Error* error, const std::string& reason)
{
    if (error)
        *error = Error("sqlite", 1, reason);
    return false;
}

// A connection closed with its scope.
struct Connection {
    sqlite3* db = nullptr;
    // Runs even after a failed open, because SQLite usually hands back a handle that must still be
    // closed; closing a null handle does nothing.
    ~Connection() { sqlite3_close_v2(db); }
    // A null handle means the open could not even allocate one, so there is no SQLite message to
    // read.
    std::string message() const { return db ? sqlite3_errmsg(db) : "out of memory"; }
};

// Every page of `from` into `to`, retrying while another connection holds a lock.
bool backUpPages(Connection& from, Connection& to, const std::string& source, Error* error)
{
    sqlite3_backup* backup = sqlite3_backup_init(to.db, "main", from.db, "main");
    if (!backup)
        return fail(error, "cannot copy " + source + ": " + to.message());
    const auto deadline = std::chrono::steady_clock::now() + kBusyWait;
    int status = SQLITE_OK;
    // A step of -1 copies every page at once, so success shows as SQLITE_DONE. BUSY or LOCKED is
    // retried every 20 ms until the deadline, and any other status ends the loop.
    do {
        status = sqlite3_backup_step(backup, -1);
        if ((status == SQLITE_BUSY || status == SQLITE_LOCKED) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        else if (status != SQLITE_OK)
            break;
    } while (true);
    // Finish runs on every path to release the backup. The message names the step's status, or the
    // finish's when the step itself got to DONE.
    const int finished = sqlite3_backup_finish(backup);
    if (status != SQLITE_DONE || finished != SQLITE_OK)
        return fail(error, "cannot copy " + source + ": " + sqlite3_errstr(status == SQLITE_DONE ? finished : status));
    return true;
}

bool open(Connection& connection, const std::string& path, int flags, Error* error)
{
    // SQLITE_OPEN_NOFOLLOW makes the open fail when the path is a symbolic link.
    if (sqlite3_open_v2(path.c_str(), &connection.db, flags | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK)
        return fail(error, "cannot open " + path + ": " + connection.message());
    // Turns kBusyWait into milliseconds: 2 seconds gives 2000.
    sqlite3_busy_timeout(connection.db, static_cast<int>(std::chrono::milliseconds(kBusyWait).count()));
    return true;
}

std::string journalMode(Connection& connection)
{
    sqlite3_stmt* statement = nullptr;
    std::string mode;
    if (sqlite3_prepare_v2(connection.db, "PRAGMA journal_mode", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        mode = textColumn(statement, 0);
    sqlite3_finalize(statement);
    return mode;
}

// The pages copied carry the source's journal mode; a copy of our own keeps none, so no
// log file appears beside it (nor changes its date) when it is read.
bool keepNoLog(Connection& connection, const std::string& path, Error* error)
{
    if (sqlite3_exec(connection.db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(error, "cannot write " + path + ": " + connection.message());
    return true;
}

}  // namespace

// The origin is hashed first and the salt second, and swapping them gives another name. The
// 32-byte digest encodes to 44 base64 characters ending in one '='; with '+' and '/' replaced and
// the padding cut, the name is 43 characters.
std::string WebStorageFiles::originFolderName(std::string_view salt, std::string_view origin)
{
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(origin.data()), static_cast<gssize>(origin.size()));
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(salt.data()), static_cast<gssize>(salt.size()));
    std::array<guint8, 32> digest {};
    gsize length = digest.size();
    g_checksum_get_digest(checksum, digest.data(), &length);
    g_checksum_free(checksum);
    std::string name(adoptGUnique(g_base64_encode(digest.data(), length)).get());
    for (char& c : name)
        c = c == '+' ? '-' : (c == '/' ? '_' : c);
    name.erase(name.find_last_not_of('=') + 1);
    return name;
}

std::optional<std::string> WebStorageFiles::readOrMakeSalt(const std::string& dataDirectory, Error* error)
{
    const std::string path = saltPath(dataDirectory);
    {
        std::ifstream in(path, std::ios::binary);
        // One byte more than the salt is read: a longer file then counts 9 bytes and a missing
        // file 0, and both fall through to a new salt.
        std::string salt(kSaltSize + 1, '\0');
        in.read(salt.data(), static_cast<std::streamsize>(salt.size()));
        if (in.gcount() == static_cast<std::streamsize>(kSaltSize)) {
            salt.resize(kSaltSize);
            return salt;
        }
    }
    std::string salt(kSaltSize, '\0');
    // A short or failed read of random bytes returns none, with the errno as `error`.
    if (getrandom(salt.data(), salt.size(), 0) != static_cast<ssize_t>(salt.size())) {
        if (error)
            *error = Error::fromErrno("no random bytes for " + path);
        return std::nullopt;
    }
    auto files = FileManager::defaultManager();
    if (!succeeded(files->createDirectory(parentOf(path)), error))
        return std::nullopt;
    // Written beside and renamed in: a reader sees the whole salt or none.
    const std::string fresh = path + "." + randomUuidString() + ".new";
    std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
    out.write(salt.data(), static_cast<std::streamsize>(salt.size()));
    out.close();
    if (!out || !succeeded(files->moveItem(fresh, path), error)) {
        if (out && error)
            *error = Error::fromErrno(EIO, "cannot write " + path);
        (void)files->removeItem(fresh);
        return std::nullopt;
    }
    return salt;
}

std::optional<WebStorageFiles> WebStorageFiles::forOrigin(const std::string& dataDirectory, std::string_view origin,
                                                          Error* error)
{
    auto salt = readOrMakeSalt(dataDirectory, error);
    if (!salt)
        return std::nullopt;
    const std::string name = originFolderName(*salt, origin);
    // The folder name appears twice, once for the top-level origin and once for the frame's, which
    // are the same for the app's own pages.
    const std::string folder = dataDirectory + "/storage/" + name + "/" + name;
    return WebStorageFiles { folder + "/LocalStorage/localstorage.sqlite3", folder + "/origin", folder + "/IndexedDB" };
}

std::string WebStorageFiles::appOrigin()
{
    auto origins = WebSession::shared().appOrigins();
    // With no app origin named, the app's pages are file pages.
    return origins.empty() ? "file://" : origins.front();
}

bool WebStorageFiles::isDatabase(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string header(kDatabaseHeader.size(), '\0');
    in.read(header.data(), static_cast<std::streamsize>(header.size()));
    // A file shorter than the header reads fewer bytes and fails the check without comparing.
    return in.gcount() == static_cast<std::streamsize>(header.size()) && header == kDatabaseHeader;
}

bool WebStorageFiles::isDatabaseCompanion(std::string_view name)
{
    for (std::string_view suffix : kCompanions) {
        // The name must be longer than the suffix, so a name that is only "-wal" is not a
        // companion.
        if (name.size() > suffix.size() && name.ends_with(suffix))
            return true;
    }
    return false;
}

std::optional<FileManager::Date> WebStorageFiles::modificationDate(const std::string& path)
{
    auto files = FileManager::defaultManager();
    auto date = files->modificationDate(path);
    if (!date)
        return std::nullopt;
    auto log = files->modificationDate(path + "-wal");
    // A file dated 10:00 with a "-wal" dated 10:05 gives 10:05; without a "-wal" the file's own
    // date is used.
    return log && *log > *date ? *log : *date;
}

bool WebStorageFiles::copyDatabase(const std::string& source, const std::string& destination, Error* error)
{
    auto files = FileManager::defaultManager();
    // Read before the copy, so a missing source fails before anything at the destination is
    // touched.
    auto date = modificationDate(source);
    if (!date)
        return fail(error, source + " does not exist");
    Connection from;
    if (!open(from, source, SQLITE_OPEN_READONLY, error))
        return false;

    if (isDatabase(destination)) {
        Connection to;
        if (!open(to, destination, SQLITE_OPEN_READWRITE, error))
            return false;
        // The backup brings along the source's journal mode. Only a destination that was not in
        // WAL mode is set back to DELETE; one in WAL mode keeps its log.
        const bool logged = journalMode(to) == "wal";
        if (!backUpPages(from, to, source, error) || (!logged && !keepNoLog(to, destination, error)))
            return false;
    } else {
        if (!succeeded(files->createDirectory(parentOf(destination)), error))
            return false;
        // A hidden, unique name in the destination's folder, so the rename stays within one
        // folder.
        const std::string fresh = parentOf(destination) + "/." + randomUuidString() + ".new";
        bool made = false;
        {
            // The block closes the connection before the stale logs are removed and the file is
            // renamed in.
            Connection to;
            made = open(to, fresh, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error)
                && backUpPages(from, to, source, error) && keepNoLog(to, fresh, error);
        }
        // A log left beside a file that is not this database would be played into it.
        for (std::string_view suffix : { "-wal", "-shm" })
            made = made && succeeded(files->removeItem(destination + std::string(suffix)), error);
        // On failure the temporary file and any companions it left are removed.
        if (!made || !succeeded(files->moveItem(fresh, destination), error)) {
            for (std::string_view suffix : { "", "-wal", "-shm", "-journal" })
                (void)files->removeItem(fresh + std::string(suffix));
            return false;
        }
    }
    // Both the copy and its "-wal", where one exists, take the source's date, so
    // modificationDate() of the copy matches the source's.
    for (std::string_view suffix : { "", "-wal" }) {
        const std::string item = destination + std::string(suffix);
        if (files->fileExists(item) && !succeeded(files->setModificationDate(item, *date), error))
            return false;
    }
    return true;
}

}  // namespace plat
