#pragma once
// HLNAssetLibraryFilesystem: the read-only file system "assets-library" over the photo
// library (plat::AssetStore). An asset is named by its asset URL,
//   assets-library://asset/asset.JPG?id=<id>&ext=JPG
// or by the same text under the file-system scheme,
//   hlnfile://localhost/assets-library/asset/asset.JPG?id=<id>&ext=JPG;
// both have the full path "/asset/asset.JPG?id=<id>&ext=JPG".
//
// - Entries are made without asking the library whether the asset exists; the name is the
//   full path's last component, query included.
// - Reads and metadata ask the library off the main thread and answer on the main thread,
//   always after the call has returned. A read takes only the range asked for: found →
//   the bytes, the MIME type of the asset's file name ("*/*" when it has none) and code 0;
//   no such asset → code 1; the library refuses (no permission, no library) → code 2 and
//   the log line "Error: <why>". Metadata: status 1 with the record ("lastModifiedDate"
//   is 0 for an asset without a date, "type" "application/octet-stream" for a name
//   without a type), 6/1, or 6 with the library's reason as text.
// - Every change is refused at once with its fixed answer (getFile, removeRecursively and
//   readEntries: status 5 with a text; remove 6/9; write and truncate 6/6; getParent 6/4;
//   setMetadata status 9; a copy into it 6/9 through its callback).
// - filesystemPathForURL: the asset URL's own path ("/asset.JPG": host and query are not
//   part of it) or, for the hlnfile form, the full path; no local path names an asset.
//
// Keeps only its name and URL transformer; any thread (see HLNFileSystem.h).
#include <optional>
#include <string>

#include "Plugins/file/HLNFileSystem.h"

class HLNAssetLibraryFilesystem : public HLNFileSystem {
public:
    static constexpr const char* kName = "assets-library";

    explicit HLNAssetLibraryFilesystem(std::string name = kName);

    // The asset URL that the library is asked for: "assets-library:/" + the full path.
    static std::optional<std::string> assetLibraryURLForLocalURL(const HLNFilesystemURL& url);
    // As the local file system's.
    static std::optional<std::string> getMimeTypeFromPath(std::string_view path);

    HLNPluginResult entryForLocalURI(const HLNFilesystemURL& url) override;
    HLNPluginResult getFileForURL(const HLNFilesystemURL& baseURL, const std::string& requestedPath,
                                  const HLNValue& options) override;
    HLNPluginResult getParentForURL(const HLNFilesystemURL& url) override;
    HLNPluginResult setMetadataForURL(const HLNFilesystemURL& url, const HLNValue& metadata) override;
    HLNPluginResult removeFileAtURL(const HLNFilesystemURL& url) override;
    HLNPluginResult recursiveRemoveFileAtURL(const HLNFilesystemURL& url) override;
    HLNPluginResult readEntriesAtURL(const HLNFilesystemURL& url) override;
    HLNPluginResult truncateFileAtURL(const HLNFilesystemURL& url, std::uint64_t position) override;
    HLNPluginResult writeToFileAtURL(const HLNFilesystemURL& url, std::span<const std::uint8_t> data, bool append) override;
    void copyFileToURL(const HLNFilesystemURL& destinationDirectory, const std::string& newName,
                       HLNFileSystem& sourceFileSystem, const HLNFilesystemURL& sourceURL, bool copy,
                       HLNFileResultCallback callback) override;
    void readFileAtURL(const HLNFilesystemURL& url, std::int64_t start, std::int64_t end,
                       HLNFileReadCallback callback) override;
    void getFileMetadataForURL(const HLNFilesystemURL& url, HLNFileResultCallback callback) override;
    std::optional<HLNReadableFile> openFileForReading(const HLNFilesystemURL& url, std::int32_t& errorCode) override;
    std::optional<HLNValue> makeEntryForLocalURL(const HLNFilesystemURL& url) override;
    HLNValue makeEntryForPath(const std::string& fullPath, bool isDirectory) override;

    bool implementsFilesystemPathForURL() const override { return true; }
    std::optional<std::string> filesystemPathForURL(const HLNFilesystemURL& url) override;
};
