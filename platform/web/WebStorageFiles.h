#pragma once
// Where WebKitGTK (6.0 API, 2.50) keeps one origin's web storage under the session's data
// directory, and how to copy the SQLite databases it keeps there while it may hold them
// open.
//
// The layout (docs/architecture.md, "Web-storage backup"):
//   <data>/storage/salt                                  8 random bytes, made once
//   <data>/storage/<o>/<o>/origin                        the origin, in WebKit's encoding
//   <data>/storage/<o>/<o>/LocalStorage/localstorage.sqlite3   (+ -wal, -shm)
//   <data>/storage/<o>/<o>/IndexedDB/<SHA-256 of the database name>/IndexedDB.sqlite3
// where <o> is the origin's folder name: base64url (no padding) of SHA-256 over the
// origin's text ("http://localhost:8080", "file://") followed by the salt. The first <o>
// is the top-level origin, the second the frame's; for the app's own pages both are the
// app's origin. WebKit reads the salt file when its network process builds the session
// and makes it when it is missing; the host makes it first (readOrMakeSalt), so that the
// folder names can be known before WebKit runs.
//
// Databases WebKit writes in write-ahead-log mode: what was last written may be only in
// the "-wal" file, so a database is its file and that log together. copyDatabase() reads
// it through SQLite (the online backup API), which sees the last committed state whoever
// holds it open, and writes the copy as one transaction.
//
// Plain functions; any thread.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/FileManager.h"

namespace plat {

struct WebStorageFiles {
    // The three items of one origin, in this order.
    std::string localStorageDatabase;
    std::string originFile;
    std::string indexedDBFolder;

    // The origin's folder name for a salt of any length.
    static std::string originFolderName(std::string_view salt, std::string_view origin);
    // The salt of the data directory's storage; when the file is missing or not 8 bytes
    // long, a new one written in its place (as WebKit would). None (and `error`) when it
    // can be neither read nor written.
    static std::optional<std::string> readOrMakeSalt(const std::string& dataDirectory, Error* error = nullptr);
    // The items of `origin` under `dataDirectory`; none when the salt cannot be had.
    static std::optional<WebStorageFiles> forOrigin(const std::string& dataDirectory, std::string_view origin,
                                                    Error* error = nullptr);
    // The origin of the app's own pages: the first app origin of the web session (the
    // loopback origin, once its engine has named it), else "file://".
    static std::string appOrigin();

    // Whether the file starts with SQLite's header ("SQLite format 3").
    static bool isDatabase(const std::string& path);
    // Whether the name is that of a database's companion file ("-wal", "-shm",
    // "-journal"), which is copied and dated as part of its database.
    static bool isDatabaseCompanion(std::string_view name);
    // The later of the item's modification date and its "-wal" file's; none when the
    // item does not exist.
    static std::optional<FileManager::Date> modificationDate(const std::string& path);
    // Copies the database at `source` (with what its write-ahead log holds) into
    // `destination`. An existing database there is overwritten in one transaction of
    // its own, so a process that holds it open keeps a consistent database and a failed
    // copy leaves it as it was; anything else there (or nothing) is replaced by a new
    // file made beside it and renamed in, with any stale "-wal" and "-shm" of that name
    // removed first. The copy (and its "-wal", if any) takes the source's
    // modificationDate(). Waits up to two seconds for another writer.
    static bool copyDatabase(const std::string& source, const std::string& destination, Error* error = nullptr);
};

}  // namespace plat
