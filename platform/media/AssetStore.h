#pragma once
// AssetStore: the device's photo library. Pictures and videos that the camera, media
// capture and sharing save, shared by every application of the user (on the desktop a
// folder in the user's data, $XDG_DATA_HOME/hollin/photos/), each named by an asset URL:
//
//   assets-library://asset/asset.<EXT>?id=<id>&ext=<EXT>
//
// The store is a folder of the asset files plus an SQLite index (index.sqlite3 in the same
// folder: id, file name, extension, media type, date, size, orientation), so an asset's id
// stays the same whatever its file is called. Every statement is prepared once and bound;
// the index is in WAL mode with a busy time-out, as several applications may use it at
// once. Files are opened beneath the folder (plat::openBeneath): a link put in the folder
// is never followed.
//
// Access: the store keeps a switch that stands for the person's permission. On the desktop
// access is granted; a test refuses it, and then every lookup answers Refused. A store
// that cannot open its folder or index answers Refused too, with the reason.
//
// Lookups (lookup, openAsset, read) are synchronous and thread-safe; the asynchronous forms
// do the work on the background queue and answer on the main queue, never before they
// have returned. Reads take only the range asked for from the file, never the whole file.
//
// The process-wide store (shared()) is opened on first use in the folder the desktop start
// names (setSharedFolder); tests point it at a temporary folder or install their own. With
// no folder named, it is a store that refuses every lookup.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/foundation/Service.h"
#include "platform/foundation/Value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace plat {

// The parts of an asset URL. parse() takes only the form above: scheme "assets-library",
// host "asset", the path "/asset.<EXT>", a non-empty "id" and an "ext" equal to the path's
// extension (letters and digits, compared without case). Query values are percent-decoded;
// other query parameters are ignored.
// Why an asset was not saved, or the store not opened.
enum class AssetStoreError {
    Unavailable = 1,  // the store has no folder or index it can use
    Refused,  // the person has not allowed access, or the store did not open
    Unsupported,  // an extension, media type or picture the store does not take
    Storage,  // the index refused the asset
};
constexpr const char* errorDomain(AssetStoreError) { return "asset-store"; }

struct AssetURL {
    std::string id;
    std::string extension;

    static std::optional<AssetURL> parse(std::string_view text);
    // The URL of an id and an extension (the id escaped where a query value needs it).
    std::string absoluteString() const;
};

struct Asset {
    std::string id;
    std::string extension;  // upper case, as in the asset's URL ("JPG")
    std::string fileName;   // the file's name in the library's folder ("IMG_0001.JPG")
    std::string mediaType;  // "photo" or "video"
    std::uint64_t size = 0;  // the file's current length
    std::optional<double> date;  // seconds since 1970; none when the asset has none
    int orientation = 1;         // the EXIF orientation, 1 to 8

    std::string url() const { return AssetURL {id, extension}.absoluteString(); }
};

struct AssetLookup {
    enum class Status { Found, NotFound, Refused };
    Status status = Status::NotFound;
    std::optional<Asset> asset;  // when found
    std::string error;           // when refused: why
};

class AssetStore : public std::enable_shared_from_this<AssetStore> {
public:
    static constexpr const char* kIndexFileName = "index.sqlite3";

    // Opens (creating them when needed) the folder and its index.
    static std::shared_ptr<AssetStore> open(const std::string& folder);

    // $XDG_DATA_HOME/hollin/photos (~/.local/share when XDG_DATA_HOME is unset or relative).
    static std::string userLibraryFolder();
    // The process-wide store (see above); any thread.
    static Service<AssetStore>& service();
    static std::shared_ptr<AssetStore> shared();
    static void setShared(std::shared_ptr<AssetStore> store);
    static void setSharedFolder(std::string folder);

    ~AssetStore();
    AssetStore(const AssetStore&) = delete;
    AssetStore& operator=(const AssetStore&) = delete;

    const std::string& folder() const { return m_folder; }
    // None when the store opened.
    const std::optional<Error>& openError() const { return m_openError; }

    // The person's permission (granted unless a test refuses it).
    bool accessGranted() const;
    void setAccessGranted(bool granted);

    struct SaveOptions {
        std::string mediaType = "photo";
        std::optional<double> date;  // seconds since 1970
        int orientation = 1;
    };
    // Saves the bytes as a new asset with the extension given (1 to 10 letters or digits),
    // written to a temporary file, then renamed into place and indexed. Refused access or
    // a failure: the error (errno values for the file's own failures).
    ErrorOr<Asset> saveAsset(const Bytes& data, std::string_view extension, const SaveOptions& options);

    // Saves a picture to the shared store: JPEG and PNG bytes as they are, with the EXIF
    // orientation of their header; any other picture that decodes as JPEG. The error when
    // it is no picture or was not saved. Any thread.
    static ErrorOr<Asset> savePicture(const Bytes& picture);

    // The assets of one media type ("photo", "video"; none: all), newest first (by date;
    // undated ones last, latest added first). Refused access or a failure: no assets and
    // the reason. Any thread.
    struct Listing {
        std::vector<Asset> assets;
        std::string error;
    };
    Listing assets(std::optional<std::string> mediaType = std::nullopt);

    AssetLookup lookup(std::string_view assetURL);
    // The asset's file opened for reading, to stream from (fd is open only when found).
    struct OpenedAsset {
        AssetLookup lookup;
        UniqueFd fd;
    };
    OpenedAsset openAsset(std::string_view assetURL);
    // Up to `length` bytes from `offset` (all the rest when none); an offset at or past the
    // end gives no bytes.
    struct ReadResult {
        AssetLookup lookup;
        Bytes bytes;
    };
    ReadResult read(std::string_view assetURL, std::uint64_t offset, std::optional<std::uint64_t> length);

    // The same off the main thread, answered on the main queue.
    void lookupAsync(std::string assetURL, std::function<void(AssetLookup)> completion);
    void readAsync(std::string assetURL, std::uint64_t offset, std::optional<std::uint64_t> length,
                   std::function<void(ReadResult)> completion);

private:
    explicit AssetStore(std::string folder);
    ErrorOr<void> openIndex();
    std::optional<AssetLookup> refusal() const;
    // Under m_mutex: the indexed asset of an id and extension, or none.
    std::optional<Asset> indexedAsset(const AssetURL& url);
    std::string nextFileName(std::string_view extension);

    std::string m_folder;
    std::optional<Error> m_openError;
    mutable std::mutex m_mutex;
    bool m_accessGranted = true;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_select = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_count = nullptr;
    sqlite3_stmt* m_list = nullptr;
};

}  // namespace plat
