/*
 * Parses and formats asset URLs, keeps the process-wide store behind a Service, and runs one
 * store: a folder of asset files plus an SQLite index whose single connection and four prepared
 * statements are shared state guarded by m_mutex. open() always returns a store and records any
 * failure in m_openError, which refusal() then turns into a Refused answer for every save and
 * lookup. A save writes the bytes to a temporary file without the lock, then under the lock names
 * the file, renames it into place and inserts its row. A lookup finds the row under the lock, then
 * opens and reads the file outside it; the async forms run the same calls on the background queue
 * and post the answer to the main queue.
 */
#include "platform/media/AssetStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include "platform/foundation/AppDirs.h"
#include "platform/foundation/BackgroundQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NewFile.h"
#include "platform/foundation/OpenBeneath.h"
#include "platform/foundation/SqliteStatement.h"
#include "platform/foundation/StrictUrl.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/Uuid.h"
#include "platform/media/PictureFiles.h"

namespace plat {

namespace {

constexpr const char* kScheme = "assets-library";
constexpr const char* kHost = "asset";
// The path is this prefix followed by the extension; parse() compares that extension with the
// "ext" query value without regard to case.
constexpr const char* kPathPrefix = "/asset.";
constexpr const char* kAccessRefused = "The person has not allowed access to the photo library";
constexpr const char* kNoLibrary = "There is no photo library on this device";

// Accepts 1 to 10 ASCII letters or digits: "jpg" and "HEIC" pass, while "" and "tar.gz" (because
// of the dot) fail.
bool isExtension(std::string_view text)
{
    return !text.empty() && text.size() <= 10
        && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
           });
}

// The value of `key` in an encoded query, decoded; none when absent or undecodable.
std::optional<std::string> queryValue(std::string_view query, std::string_view key)
{
    // Splits on '&' and returns the first pair whose raw name equals `key`, so a repeated key
    // keeps its first value. A pair with no '=' gives an empty string. For "id=A%20B&ext=JPG" and
    // key "ext", the first pair is skipped and "JPG" is decoded and returned.
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const std::size_t equals = pair.find('=');
        if (pair.substr(0, equals) == key)
            return equals == std::string_view::npos ? std::string() : Url::percentDecode(pair.substr(equals + 1));
    }
    return std::nullopt;
}

// A Refused lookup carries no asset, only the reason.
AssetLookup refused(std::string why) { return AssetLookup {AssetLookup::Status::Refused, std::nullopt, std::move(why)}; }

}  // namespace

// --- asset URLs ---

std::optional<AssetURL> AssetURL::parse(std::string_view text)
{
    // A fragment or a missing query rejects the URL, and so does any other scheme or host.
    auto url = StrictUrl::parse(text);
    if (!url || url->scheme() != kScheme || url->host() != kHost || !url->query() || url->fragment())
        return std::nullopt;
    const std::string& path = url->path();
    if (!startsWith(path, kPathPrefix))
        return std::nullopt;
    // For "/asset.jpg" this is "jpg"; with "ext=JPG" both sides uppercase to "JPG", so the URL
    // parses with extension "JPG".
    const std::string pathExtension = path.substr(std::strlen(kPathPrefix));
    auto id = queryValue(*url->query(), "id");
    auto extension = queryValue(*url->query(), "ext");
    if (!id || id->empty() || !extension || !isExtension(*extension)
        || uppercase(*extension) != uppercase(pathExtension))
        return std::nullopt;
    return AssetURL {std::move(*id), uppercase(*extension)};
}

std::string AssetURL::absoluteString() const
{
    // Only the id is percent-encoded. The extension goes into both the path and the query as it
    // is, so an extension that passes isExtension() makes a URL that parse() reads back.
    return std::string(kScheme) + "://" + kHost + kPathPrefix + extension
        + "?id=" + Url::percentEncode(id, Url::CharacterSet::Unreserved) + "&ext=" + extension;
}

// --- the process-wide store ---

std::string AssetStore::userLibraryFolder()
{
    // The folder name under the user's data home is fixed; tests point the store elsewhere through
    // setSharedFolder() or setShared().
    return userDataHome() + "/hollin/photos";
}

// The default maker builds a store with an empty folder, whose constructor records kNoLibrary, so
// each lookup on it answers Refused.
Service<AssetStore>& AssetStore::service()
{
    // A store that opens nothing, until the desktop start names the user's photo library.
    static constinit Service<AssetStore> service("AssetStore", ServiceThreads::AnyLocked, service_order::kMedia + 10,
                                            [] { return std::shared_ptr<AssetStore>(new AssetStore({})); });
    return service;
}

std::shared_ptr<AssetStore> AssetStore::shared() { return service().get(); }
void AssetStore::setShared(std::shared_ptr<AssetStore> store) { service().replace(std::move(store)); }

void AssetStore::setSharedFolder(std::string folder)
{
    // An empty folder passes no maker; a named folder gets a maker that opens it with open().
    if (folder.empty())
        service().replaceMaker(nullptr);
    else
        service().replaceMaker([folder = std::move(folder)] { return open(folder); });
}

// --- opening ---

std::shared_ptr<AssetStore> AssetStore::open(const std::string& folder)
{
    // Failures are kept in the store instead of being returned, so callers always get an object
    // and learn of the failure through openError() or a Refused answer. An existing folder is
    // fine; a path that exists but is not a directory fails.
    std::shared_ptr<AssetStore> store(new AssetStore(folder));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec))
        store->m_openError = Error::fromCode(AssetStoreError::Unavailable,
                                             "cannot create the photo library's folder " + folder);
    else if (auto opened = store->openIndex(); opened.isError())
        store->m_openError = opened.releaseError();
    return store;
}

// An empty folder marks the store unavailable before open() would try to create anything.
AssetStore::AssetStore(std::string folder) : m_folder(std::move(folder))
{
    if (m_folder.empty())
        m_openError = Error::fromCode(AssetStoreError::Unavailable, kNoLibrary);
}

// Each handle is either valid or null, and SQLite's finalize and close accept null.
AssetStore::~AssetStore()
{
    sqlite3_finalize(m_select);
    sqlite3_finalize(m_insert);
    sqlite3_finalize(m_count);
    sqlite3_finalize(m_list);
    sqlite3_close(m_db);
}

ErrorOr<void> AssetStore::openIndex()
{
    const std::string path = m_folder + "/" + kIndexFileName;
    // This object's mutex serialises every use of the connection.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    // The message is built before the close, because sqlite3_errmsg needs the connection; a null
    // m_db means SQLite could not even allocate the handle. The handles are nulled so the
    // destructor does not release them a second time.
    auto failed = [&](const char* what) {
        Error error = Error::fromCode(AssetStoreError::Unavailable,
                                      std::string("cannot ") + what + " the photo library's index " + path + ": "
                                          + (m_db ? sqlite3_errmsg(m_db) : "out of memory"));
        sqlite3_finalize(m_select);
        sqlite3_finalize(m_insert);
        sqlite3_finalize(m_count);
        sqlite3_finalize(m_list);
        sqlite3_close(m_db);
        m_select = m_insert = m_count = m_list = nullptr;
        m_db = nullptr;
        return error;
    };
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK)
        return failed("open");
    // Waits up to 5000 ms for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(m_db, 5000);  // other applications share the index
    // WAL lets readers in other processes run alongside one writer. The UNIQUE file_name keeps two
    // rows from claiming the same file, and orientation defaults to 1 for rows inserted without
    // one.
    const char* schema =
        "PRAGMA journal_mode = WAL;"
        "CREATE TABLE IF NOT EXISTS assets ("
        "  id TEXT PRIMARY KEY NOT NULL,"
        "  file_name TEXT NOT NULL UNIQUE,"
        "  extension TEXT NOT NULL,"
        "  media_type TEXT NOT NULL,"
        "  date REAL,"
        "  size INTEGER NOT NULL,"
        "  orientation INTEGER NOT NULL DEFAULT 1"
        ");";
    if (sqlite3_exec(m_db, schema, nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed("set up");
    auto prepare = [&](const char* sql, sqlite3_stmt** statement) {
        return sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) == SQLITE_OK;
    };
    // Matching on the extension as well means a URL with a known id but another extension finds
    // nothing.
    if (!prepare("SELECT file_name, media_type, date, orientation FROM assets WHERE id = ?1 AND extension = ?2",
                 &m_select)
        || !prepare("INSERT INTO assets (id, file_name, extension, media_type, date, size, orientation) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                    &m_insert)
        || !prepare("SELECT COUNT(*) FROM assets", &m_count)
        // Newest first; assets without a date last, then by when they were added.
        || !prepare("SELECT id, extension, file_name, media_type, date, size, orientation FROM assets "
                    "WHERE media_type = ?1 OR ?1 IS NULL ORDER BY date IS NULL, date DESC, rowid DESC",
                    &m_list))
        return failed("read");
    return {};
}

// --- access ---

bool AssetStore::accessGranted() const
{
    std::lock_guard lock(m_mutex);
    return m_accessGranted;
}

void AssetStore::setAccessGranted(bool granted)
{
    std::lock_guard lock(m_mutex);
    m_accessGranted = granted;
}

// Callers hold m_mutex. An open failure is reported ahead of the access switch, so a broken store
// explains itself even when access is also refused.
std::optional<AssetLookup> AssetStore::refusal() const
{
    if (m_openError)
        return refused(m_openError->reason());
    if (!m_accessGranted)
        return refused(kAccessRefused);
    return std::nullopt;
}

// --- saving ---

std::string AssetStore::nextFileName(std::string_view extension)
{
    // Caller holds m_mutex. With 41 rows indexed, the next name is "IMG_0042.JPG"; past 9999 the
    // number simply grows wider. The name may already be taken, for example by another
    // application's save, and saveAsset() retries on EEXIST.
    std::int64_t count = 0;
    {
        StatementScope scope(m_count);
        if (sqlite3_step(m_count) == SQLITE_ROW)
            count = sqlite3_column_int64(m_count, 0);
    }
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04lld.", static_cast<long long>(count + 1));
    return name + std::string(extension);
}

ErrorOr<Asset> AssetStore::saveAsset(const Bytes& data, std::string_view extension, const SaveOptions& options)
{
    // Bad input is rejected before the lock is taken or any file is touched.
    if (!isExtension(extension))
        return Error::fromCode(AssetStoreError::Unsupported, "an asset's extension is 1 to 10 letters or digits, not '"
                                                                 + std::string(extension) + "'");
    if (options.mediaType != "photo" && options.mediaType != "video")
        return Error::fromCode(AssetStoreError::Unsupported,
                               "an asset is a photo or a video, not '" + options.mediaType + "'");
    {
        std::lock_guard lock(m_mutex);
        if (auto refusedLookup = refusal())
            return Error::fromCode(AssetStoreError::Refused, refusedLookup->error);
    }

    // The folder is held as a descriptor so that the temporary file and its rename both happen
    // beneath it.
    auto folder = openBeneath(m_folder, "", O_PATH | O_DIRECTORY);
    if (!folder)
        return Error::fromErrno(folder.error, "cannot open the photo library's folder " + m_folder);
    Asset asset;
    asset.id = randomUuidString();
    asset.extension = uppercase(extension);
    asset.mediaType = options.mediaType;
    asset.size = data.size();
    asset.date = options.date;
    // Out-of-range orientations are pinned: 0 becomes 1 and 9 becomes 8.
    asset.orientation = std::clamp(options.orientation, 1, 8);

    // The bytes go to a temporary file first; the finished file is renamed to a name no
    // other file has (another application may be saving at the same time).
    int createError = 0;
    auto file = NewFile::create(folder.fd.get(), &createError, 0644);
    if (!file)
        return Error::fromErrno(createError, "cannot write to the photo library's folder " + m_folder);
    if (!file->write(data.data(), data.size()))
        return Error::fromErrno(file->error(), "cannot write the asset");
    // Naming and indexing are one step for this store's users (the bytes were written
    // without holding the lookups up).
    std::lock_guard lock(m_mutex);
    asset.fileName = nextFileName(asset.extension);
    // Attempts 0 to 999 pass true and attempt 1000 passes false. Any error other than EEXIST, or
    // any failure on attempt 1000, ends the save; each retry takes a name made from 8 characters
    // of a fresh UUID.
    for (int attempt = 0;; ++attempt) {
        if (file->commit(asset.fileName, attempt < 1000))
            break;
        if (file->error() != EEXIST || attempt == 1000)
            return Error::fromErrno(file->error(), "cannot name the asset's file");
        asset.fileName = "IMG_" + randomUuidString().substr(0, 8) + "." + asset.extension;
    }

    StatementScope scope(m_insert);
    sqlite3_bind_text(m_insert, 1, asset.id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(m_insert, 2, asset.fileName.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(m_insert, 3, asset.extension.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(m_insert, 4, asset.mediaType.c_str(), -1, SQLITE_TRANSIENT);
    if (asset.date)
        sqlite3_bind_double(m_insert, 5, *asset.date);
    else
        sqlite3_bind_null(m_insert, 5);
    sqlite3_bind_int64(m_insert, 6, static_cast<sqlite3_int64>(asset.size));
    sqlite3_bind_int(m_insert, 7, asset.orientation);
    // The message is kept before the renamed file is removed, so the folder keeps no file the
    // index does not know.
    if (sqlite3_step(m_insert) != SQLITE_DONE) {
        const std::string why = sqlite3_errmsg(m_db);
        ::unlinkat(folder.fd.get(), asset.fileName.c_str(), 0);
        return Error::fromCode(AssetStoreError::Storage, "cannot index the asset: " + why);
    }
    return asset;
}

// --- lookups ---

std::optional<Asset> AssetStore::indexedAsset(const AssetURL& url)
{
    // Size is left at 0 here; openAsset() fills it from the file itself.
    StatementScope scope(m_select);
    sqlite3_bind_text(m_select, 1, url.id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(m_select, 2, url.extension.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(m_select) != SQLITE_ROW)
        return std::nullopt;
    Asset asset;
    asset.id = url.id;
    asset.extension = url.extension;
    asset.fileName = textColumn(m_select, 0);
    asset.mediaType = textColumn(m_select, 1);
    if (sqlite3_column_type(m_select, 2) != SQLITE_NULL)
        asset.date = sqlite3_column_double(m_select, 2);
    asset.orientation = sqlite3_column_int(m_select, 3);
    return asset;
}

AssetStore::Listing AssetStore::assets(std::optional<std::string> mediaType)
{
    // The whole listing runs under the lock. Sizes come from the index rather than from the files.
    std::lock_guard lock(m_mutex);
    if (auto refusedLookup = refusal())
        return Listing {{}, refusedLookup->error};
    Listing listing;
    StatementScope scope(m_list);
    if (mediaType)
        sqlite3_bind_text(m_list, 1, mediaType->c_str(), -1, SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(m_list, 1);
    int step;
    while ((step = sqlite3_step(m_list)) == SQLITE_ROW) {
        Asset asset;
        asset.id = textColumn(m_list, 0);
        asset.extension = textColumn(m_list, 1);
        asset.fileName = textColumn(m_list, 2);
        asset.mediaType = textColumn(m_list, 3);
        if (sqlite3_column_type(m_list, 4) != SQLITE_NULL)
            asset.date = sqlite3_column_double(m_list, 4);
        asset.size = static_cast<std::uint64_t>(sqlite3_column_int64(m_list, 5));
        asset.orientation = sqlite3_column_int(m_list, 6);
        listing.assets.push_back(std::move(asset));
    }
    // Any error other than the normal end discards the rows already read and returns only the
    // reason.
    if (step != SQLITE_DONE)
        return Listing {{}, std::string("cannot list the photo library: ") + sqlite3_errmsg(m_db)};
    return listing;
}

AssetStore::OpenedAsset AssetStore::openAsset(std::string_view assetURL)
{
    // Starts as NotFound with no descriptor; an unparsable URL or an unknown id returns it that
    // way.
    OpenedAsset opened;
    std::optional<Asset> asset;
    {
        std::lock_guard lock(m_mutex);
        if (auto refusedLookup = refusal()) {
            opened.lookup = std::move(*refusedLookup);
            return opened;
        }
        auto url = AssetURL::parse(assetURL);
        if (url)
            asset = indexedAsset(*url);
    }
    // An indexed asset whose file is gone (or is no longer a plain file) is not there.
    if (!asset || asset->fileName.find('/') != std::string::npos)
        return opened;
    // O_NONBLOCK keeps the open from waiting on a FIFO left under that name, which the S_ISREG
    // check then rejects.
    auto file = openBeneath(m_folder, asset->fileName, O_RDONLY | O_NONBLOCK);
    struct stat info {};
    if (!file || ::fstat(file.fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return opened;
    asset->size = static_cast<std::uint64_t>(info.st_size);
    opened.lookup = AssetLookup {AssetLookup::Status::Found, std::move(asset), {}};
    opened.fd = std::move(file.fd);
    return opened;
}

AssetLookup AssetStore::lookup(std::string_view assetURL) { return openAsset(assetURL).lookup; }

AssetStore::ReadResult AssetStore::read(std::string_view assetURL, std::uint64_t offset,
                                        std::optional<std::uint64_t> length)
{
    OpenedAsset opened = openAsset(assetURL);
    ReadResult result {std::move(opened.lookup), {}};
    if (!opened.fd)
        return result;
    // With size 100, offset 90 and length 50, available is 10 and 10 bytes are read. With offset
    // 120, available is 0: the lookup is still Found but no bytes come back.
    const std::uint64_t size = result.lookup.asset->size;
    const std::uint64_t available = offset < size ? size - offset : 0;
    const std::uint64_t wanted = length ? std::min(*length, available) : available;
    // An allocation that fails becomes a Refused answer with no asset, instead of an exception.
    try {
        result.bytes.resize(static_cast<std::size_t>(wanted));
    } catch (const std::bad_alloc&) {
        return ReadResult {refused("the asset is too large to read at once"), {}};
    } catch (const std::length_error&) {
        return ReadResult {refused("the asset is too large to read at once"), {}};
    }
    std::size_t filled = 0;
    // pread keeps each read at its own offset, so the descriptor's position does not matter. EINTR
    // retries; a read of 0 stops early and the bytes are cut to what arrived.
    while (filled < result.bytes.size()) {
        const ssize_t count = ::pread(opened.fd.get(), result.bytes.data() + filled, result.bytes.size() - filled,
                                      static_cast<off_t>(offset + filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return ReadResult {refused("cannot read the asset: " + std::string(std::strerror(errno))), {}};
        if (count == 0)  // the file got shorter meanwhile
            break;
        filled += static_cast<std::size_t>(count);
    }
    result.bytes.resize(filled);
    return result;
}

void AssetStore::lookupAsync(std::string assetURL, std::function<void(AssetLookup)> completion)
{
    // shared_from_this() keeps the store alive until the background work ends. The completion
    // always runs on the main queue, whether the answer is Found, NotFound or Refused.
    backgroundQueue().submit([self = shared_from_this(), assetURL = std::move(assetURL),
                              completion = std::move(completion)]() mutable {
        auto found = std::make_shared<AssetLookup>(self->lookup(assetURL));
        MainQueue::shared().post([found, completion = std::move(completion)] { completion(std::move(*found)); });
    });
}

void AssetStore::readAsync(std::string assetURL, std::uint64_t offset, std::optional<std::uint64_t> length,
                           std::function<void(ReadResult)> completion)
{
    backgroundQueue().submit([self = shared_from_this(), assetURL = std::move(assetURL), offset, length,
                              completion = std::move(completion)]() mutable {
        // The posted task holds the result through a shared pointer and moves it out only when the
        // completion runs.
        auto result = std::make_shared<ReadResult>(self->read(assetURL, offset, length));
        MainQueue::shared().post([result, completion = std::move(completion)] { completion(std::move(*result)); });
    });
}

// Static: the picture always goes to shared(), never to a particular store.
ErrorOr<Asset> AssetStore::savePicture(const Bytes& picture)
{
    const auto header = pictureHeader(picture);
    if (!header)
        return Error::fromCode(AssetStoreError::Unsupported, "the data is no picture");
    SaveOptions options;
    options.orientation = header->exifOrientation;
    // JPEG and PNG bytes are stored unchanged, with the EXIF orientation read from their header.
    if (header->type == ImageType::Jpeg || header->type == ImageType::Png)
        return shared()->saveAsset(picture, extensionOfPicture(header->type), options);
    options.orientation = 1;  // the JPEG carries its orientation itself
    // Any other picture type is re-encoded as JPEG at quality 1.0; saveAsset() uppercases "jpg" to
    // "JPG".
    const auto jpeg = pictureAsJpeg(picture, 1.0);
    if (!jpeg)
        return Error::fromCode(AssetStoreError::Unsupported, "the picture does not decode");
    return shared()->saveAsset(*jpeg, "jpg", options);
}

}  // namespace plat
