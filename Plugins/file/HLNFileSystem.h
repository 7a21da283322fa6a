#pragma once
// HLNFileSystem: what every file system of the file plugin does (the local file system
// over one folder, the photo library), and the records that travel to the page.
//
// Operations answer with an HLNPluginResult: status 1 with a record, or a failure whose
// message is an HLNFileError code (HLNFileError.h). The three asynchronous ones call their
// callback exactly once, on the caller's thread unless a file system says otherwise.
//
// Threads: the file plugin sets the name and URL transformer when it registers the file
// system, before anything else can reach it; afterwards a file system is read from the
// main thread, background file work and the hlnfile URL handler at once, so the
// operations keep no mutable state of their own.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNPluginResult.h"
#include "HollinLib/HLNValue.h"
#include "Plugins/file/HLNFilesystemURL.h"
#include "platform/foundation/UniqueFd.h"

using HLNFileResultCallback = std::function<void(HLNPluginResult)>;
// (the bytes or none, the MIME type or none, 0 or an HLNFileError code)
using HLNFileReadCallback =
    std::function<void(std::optional<HLNBytes> data, std::optional<std::string> mimeType, std::int32_t errorCode)>;

// An item's bytes as an open regular file, to stream from: `length` bytes from the start,
// and the MIME type of the item's name (none when it has none).
struct HLNReadableFile {
    plat::UniqueFd fd;
    std::uint64_t length = 0;
    std::optional<std::string> mimeType;
};

class HLNFileSystem {
public:
    virtual ~HLNFileSystem() = default;

    virtual HLNPluginResult entryForLocalURI(const HLNFilesystemURL& url) = 0;
    // `options`: "create", "exclusive", "getDir", each counted only when it is a number or
    // a boolean.
    virtual HLNPluginResult getFileForURL(const HLNFilesystemURL& baseURL, const std::string& requestedPath,
                                          const HLNValue& options) = 0;
    virtual HLNPluginResult getParentForURL(const HLNFilesystemURL& url) = 0;
    virtual HLNPluginResult setMetadataForURL(const HLNFilesystemURL& url, const HLNValue& metadata) = 0;
    virtual HLNPluginResult removeFileAtURL(const HLNFilesystemURL& url) = 0;
    virtual HLNPluginResult recursiveRemoveFileAtURL(const HLNFilesystemURL& url) = 0;
    virtual HLNPluginResult readEntriesAtURL(const HLNFilesystemURL& url) = 0;
    virtual HLNPluginResult truncateFileAtURL(const HLNFilesystemURL& url, std::uint64_t position) = 0;
    virtual HLNPluginResult writeToFileAtURL(const HLNFilesystemURL& url, std::span<const std::uint8_t> data, bool append) = 0;
    // This file system is the destination; `copy` false moves.
    virtual void copyFileToURL(const HLNFilesystemURL& destinationDirectory, const std::string& newName,
                               HLNFileSystem& sourceFileSystem, const HLNFilesystemURL& sourceURL, bool copy,
                               HLNFileResultCallback callback) = 0;
    // Bytes [start, end); a negative end (or one below start) reads to the end.
    virtual void readFileAtURL(const HLNFilesystemURL& url, std::int64_t start, std::int64_t end,
                               HLNFileReadCallback callback) = 0;
    virtual void getFileMetadataForURL(const HLNFilesystemURL& url, HLNFileResultCallback callback) = 0;
    // The item opened for reading, for those who stream it (the hlnfile URL handler, a copy
    // into another file system): only a regular file; otherwise none with an HLNFileError
    // code in `errorCode`. Synchronous, on the caller's thread (never the main thread's
    // business: it may wait for the disk).
    virtual std::optional<HLNReadableFile> openFileForReading(const HLNFilesystemURL& url,
                                                              std::int32_t& errorCode) = 0;
    virtual std::optional<HLNValue> makeEntryForLocalURL(const HLNFilesystemURL& url) = 0;
    virtual HLNValue makeEntryForPath(const std::string& fullPath, bool isDirectory) = 0;

    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }
    // Applied to the native URLs of entry records.
    const HLNUrlTransformer& urlTransformer() const { return m_urlTransformer; }
    void setUrlTransformer(HLNUrlTransformer transformer) { m_urlTransformer = std::move(transformer); }

    // Optional operations: a file system that has them says so, so callers can tell "does
    // not do this" from "no answer".
    virtual bool implementsFilesystemPathForURL() const { return false; }
    virtual std::optional<std::string> filesystemPathForURL(const HLNFilesystemURL&) { return std::nullopt; }
    virtual bool implementsURLforFilesystemPath() const { return false; }
    // None when the local path lies outside the file system.
    virtual std::optional<HLNFilesystemURL> URLforFilesystemPath(const std::string&) { return std::nullopt; }

private:
    std::string m_name;
    HLNUrlTransformer m_urlTransformer;
};

// The records. An entry: "isFile", "isDirectory", "fullPath" (a directory's ends with
// "/"), "name" ("/" for a root), "filesystemName", "nativeURL".
HLNValue HLNEntryRecord(bool isDirectory, std::string fullPath, std::string name, std::string fileSystemName,
                        std::string nativeURL);
// Metadata: "size", "type", "name", "fullPath", and "lastModifiedDate" (milliseconds since
// 1970 as a double) only when the date is known.
HLNValue HLNMetadataRecord(std::uint64_t size, std::string type, std::string name, std::string fullPath,
                           std::optional<double> lastModifiedDate);
// A file system: "name" and "root" (the root's entry record).
HLNValue HLNFileSystemRecord(const std::string& name, HLNValue rootEntry);
