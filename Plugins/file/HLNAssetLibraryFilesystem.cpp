/*
 * Implements the asset-library file system by turning each file-system URL into an asset URL with
 * assetLibraryURLForLocalURL, passing it to plat::AssetStore, and mapping the store's three-way
 * lookup status (found, not found, refused) onto plugin results or file-error codes. Entries are
 * built from the path text alone, and their native URL is passed through the URL transformer the
 * owning plugin installs. Each operation that would change anything returns its fixed refusal
 * without consulting the store. Reads and metadata go through the store asynchronously, while
 * openFileForReading asks it synchronously.
 */
#include "Plugins/file/HLNAssetLibraryFilesystem.h"

#include "Plugins/file/HLNFileError.h"
#include "Plugins/file/HLNLocalFilesystem.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Url.h"
#include "platform/media/AssetStore.h"

namespace {

constexpr const char* kAssetURLPrefix = "assets-library:/";

// These refusals carry a text under MalformedUrl status rather than a file-error code.
HLNPluginResult refusedWithText(const char* text)
{
    return HLNPluginResult::resultWithStatusMessageAsString(HLNResultStatus::MalformedUrl, text);
}

HLNPluginResult refusedWithCode(HLNFileError code) { return HLNFileErrorResult(code); }

// The photo library's refusal goes to the log and answers "security" to a reader.
std::int32_t readRefused(const plat::AssetLookup& lookup)
{
    // The reason is logged here because the read callback carries only a numeric code.
    plat::log("Error: " + lookup.error);
    return static_cast<std::int32_t>(HLNFileError::Security);
}

std::optional<std::string> assetMimeType(const plat::Asset& asset)
{
    // The type comes from the asset's file name, through the same lookup as local files.
    return HLNAssetLibraryFilesystem::getMimeTypeFromPath(asset.fileName);
}

}  // namespace

// The name is kept in the base class, which also holds the URL transformer.
HLNAssetLibraryFilesystem::HLNAssetLibraryFilesystem(std::string name) { setName(std::move(name)); }

std::optional<std::string> HLNAssetLibraryFilesystem::assetLibraryURLForLocalURL(const HLNFilesystemURL& url)
{
    // Both forms have the asset URL's text after "assets-library:/" as their full path.
    if (!url.fullPath())
        return std::nullopt;
    return kAssetURLPrefix + *url.fullPath();
}

std::optional<std::string> HLNAssetLibraryFilesystem::getMimeTypeFromPath(std::string_view path)
{
    return HLNLocalFilesystem::getMimeTypeFromPath(path);
}

// --- entries ---

HLNValue HLNAssetLibraryFilesystem::makeEntryForPath(const std::string& fullPath, bool isDirectory)
{
    std::string nativeURL = kAssetURLPrefix + fullPath;
    // Text that does not parse as a URL is kept untransformed as the native URL.
    if (auto url = plat::Url::parse(nativeURL)) {
        if (urlTransformer())
            url = urlTransformer()(*url);
        nativeURL = url->absoluteString();
    }
    // The name keeps the query: "asset.JPG?id=...&ext=JPG".
    return HLNEntryRecord(isDirectory, fullPath, plat::lastPathComponent(fullPath), name(), std::move(nativeURL));
}

std::optional<HLNValue> HLNAssetLibraryFilesystem::makeEntryForLocalURL(const HLNFilesystemURL& url)
{
    if (!url.fullPath())
        return std::nullopt;
    // Every local URL is taken as naming a file, not a directory.
    return makeEntryForPath(*url.fullPath(), false);
}

HLNPluginResult HLNAssetLibraryFilesystem::entryForLocalURI(const HLNFilesystemURL& url)
{
    // Whether the asset exists is not asked.
    auto entry = makeEntryForLocalURL(url);
    if (!entry)
        return HLNFileErrorResult(HLNFileError::NotFound);
    return HLNPluginResult::resultWithStatusMessageAsDictionary(HLNResultStatus::OK, std::move(*entry));
}

std::optional<std::string> HLNAssetLibraryFilesystem::filesystemPathForURL(const HLNFilesystemURL& url)
{
    std::optional<std::string> path;
    if (url.url() && url.url()->scheme() == HLNFilesystemURL::kAssetsLibraryScheme)
        path = url.url()->decodedPath();  // the host and the query are not part of it
    else
        path = url.fullPath();
    // A trailing slash is dropped, so "/asset/" becomes "/asset" and a lone "/" becomes empty.
    if (path && !path->empty() && path->back() == '/')
        path->pop_back();
    return path;
}

// --- refused changes ---

HLNPluginResult HLNAssetLibraryFilesystem::getFileForURL(const HLNFilesystemURL&, const std::string&, const HLNValue&)
{
    return refusedWithText("getFile not supported for assets-library URLs.");
}

HLNPluginResult HLNAssetLibraryFilesystem::getParentForURL(const HLNFilesystemURL&)
{
    return refusedWithCode(HLNFileError::NotReadable);
}

HLNPluginResult HLNAssetLibraryFilesystem::setMetadataForURL(const HLNFilesystemURL&, const HLNValue&)
{
    // A bare Error status, with no message or code.
    return HLNPluginResult::resultWithStatus(HLNResultStatus::Error);
}

HLNPluginResult HLNAssetLibraryFilesystem::removeFileAtURL(const HLNFilesystemURL&)
{
    return refusedWithCode(HLNFileError::InvalidModification);
}

HLNPluginResult HLNAssetLibraryFilesystem::recursiveRemoveFileAtURL(const HLNFilesystemURL&)
{
    return refusedWithText("removeRecursively not supported for assets-library URLs.");
}

HLNPluginResult HLNAssetLibraryFilesystem::readEntriesAtURL(const HLNFilesystemURL&)
{
    return refusedWithText("readEntries not supported for assets-library URLs.");
}

HLNPluginResult HLNAssetLibraryFilesystem::truncateFileAtURL(const HLNFilesystemURL&, std::uint64_t)
{
    return refusedWithCode(HLNFileError::NoModificationAllowed);
}

HLNPluginResult HLNAssetLibraryFilesystem::writeToFileAtURL(const HLNFilesystemURL&, std::span<const std::uint8_t>, bool)
{
    return refusedWithCode(HLNFileError::NoModificationAllowed);
}

void HLNAssetLibraryFilesystem::copyFileToURL(const HLNFilesystemURL&, const std::string&, HLNFileSystem&,
                                              const HLNFilesystemURL&, bool, HLNFileResultCallback callback)
{
    // The refusal is delivered through the callback before this call returns.
    callback(refusedWithCode(HLNFileError::InvalidModification));
}

// --- reads ---

void HLNAssetLibraryFilesystem::readFileAtURL(const HLNFilesystemURL& url, std::int64_t start, std::int64_t end,
                                              HLNFileReadCallback callback)
{
    // A start before the asset is its beginning; an end not above the start reads to the end.
    const std::uint64_t offset = start > 0 ? static_cast<std::uint64_t>(start) : 0;
    std::optional<std::uint64_t> length;
    // Examples: start -5, end 10 gives offset 0 and length 10; start 5, end 15 gives offset 5 and
    // length 10; start 20, end 10 gives offset 20 and no length, reading to the end.
    if (end > start && end > 0)
        length = static_cast<std::uint64_t>(end) - offset;
    plat::AssetStore::shared()->readAsync(
        assetLibraryURLForLocalURL(url).value_or(""), offset, length,
        [callback = std::move(callback)](plat::AssetStore::ReadResult result) {
            switch (result.lookup.status) {
            case plat::AssetLookup::Status::Found:
                return callback(std::move(result.bytes), assetMimeType(*result.lookup.asset).value_or("*/*"), 0);
            case plat::AssetLookup::Status::NotFound:
                return callback(std::nullopt, std::nullopt, static_cast<std::int32_t>(HLNFileError::NotFound));
            case plat::AssetLookup::Status::Refused:
                return callback(std::nullopt, std::nullopt, readRefused(result.lookup));
            }
        });
}

void HLNAssetLibraryFilesystem::getFileMetadataForURL(const HLNFilesystemURL& url, HLNFileResultCallback callback)
{
    plat::AssetStore::shared()->lookupAsync(
        assetLibraryURLForLocalURL(url).value_or(""),
        [callback = std::move(callback), fullPath = url.fullPath().value_or("")](plat::AssetLookup lookup) {
            switch (lookup.status) {
            case plat::AssetLookup::Status::Found: {
                const plat::Asset& asset = *lookup.asset;
                // An asset without a date says 0.
                const double date = asset.date ? *asset.date * 1000.0 : 0.0;
                return callback(HLNPluginResult::resultWithStatusMessageAsDictionary(
                    HLNResultStatus::OK,
                    HLNMetadataRecord(asset.size, assetMimeType(asset).value_or("application/octet-stream"),
                                      asset.fileName, fullPath, date)));
            }
            case plat::AssetLookup::Status::NotFound:
                return callback(HLNFileErrorResult(HLNFileError::NotFound));
            case plat::AssetLookup::Status::Refused:
                // Unlike a read, a refused lookup reports the store's reason as text under IOError
                // and logs nothing.
                return callback(HLNPluginResult::resultWithStatusMessageAsString(HLNResultStatus::IOError,
                                                                                 lookup.error));
            }
        });
}

// Asks the store synchronously. On success errorCode is left as it was; on failure it gets
// NotFound or the Security code from readRefused.
std::optional<HLNReadableFile> HLNAssetLibraryFilesystem::openFileForReading(const HLNFilesystemURL& url,
                                                                             std::int32_t& errorCode)
{
    auto opened = plat::AssetStore::shared()->openAsset(assetLibraryURLForLocalURL(url).value_or(""));
    switch (opened.lookup.status) {
    case plat::AssetLookup::Status::Found:
        // The length is the size the store records for the asset, and the MIME type may be none.
        return HLNReadableFile {std::move(opened.fd), opened.lookup.asset->size, assetMimeType(*opened.lookup.asset)};
    case plat::AssetLookup::Status::NotFound:
        errorCode = static_cast<std::int32_t>(HLNFileError::NotFound);
        break;
    case plat::AssetLookup::Status::Refused:
        errorCode = readRefused(opened.lookup);
        break;
    }
    return std::nullopt;
}
