#pragma once
// HLNLocalFilesystem: the file system over one local folder (its root), for the roots the
// file plugin registers ("temporary", "persistent", "documents", "root", ...).
//
// Confinement: a full path becomes a local path only through plat::mapBeneathRoot (query
// stripped, NUL refused, "." and empty segments dropped, ".." clamped at the root), and
// every read, write, listing, creation, removal, copy and move opens what it works on with
// plat::openBeneath: nothing is reached through a symbolic link, so no operation touches
// anything outside the root, whatever the page sends. A link inside the root is itself an
// item: listed, examined and removed as the link, never followed.
//
// Private folders: the host's own (plat::hostPrivateFolders, read when the file system is
// made) are no part of any file system, whichever root holds them. Nothing inside one is
// looked up, created, listed, read, written, examined or changed, and nothing that is or
// holds one is removed, copied or moved; the answer is the security error (6/2). Listings
// leave them out. The test is on the item's canonical path (the root's links resolved; no
// link below the root is followed anyway).
//
// Copy and move decide "the same item" by device and inode and "inside the source" on
// canonical paths segment by segment; a move is rename(2), which replaces a file or an
// empty folder atomically, and across devices a copy to a temporary name beside the
// destination renamed over it.
//
// Holds only its name, root and URL transformer; any thread (see HLNFileSystem.h).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Plugins/file/HLNFileSystem.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/web/HostPrivateFolders.h"

class HLNLocalFilesystem : public HLNFileSystem {
public:
    // `root`: an absolute path; a final "/" is dropped (the root "/" stays).
    // `privateFolders`: canonical paths.
    HLNLocalFilesystem(std::string name, std::string root,
                       std::vector<std::string> privateFolders = plat::hostPrivateFolders());

    const std::string& fsRoot() const { return m_root; }

    // Path mapping.
    std::optional<plat::MappedPath> mapFullPath(std::string_view fullPath) const;
    // The local path of the URL's full path; none without one or for one holding NUL.
    std::optional<plat::MappedPath> mapURL(const HLNFilesystemURL& url) const;
    // The local path of a full path; none for one holding NUL.
    std::optional<std::string> filesystemPathForFullPath(std::string_view fullPath) const;
    // The full path of a local path inside the root: "" for the root, "/rest" below it
    // (also in a file system whose root is "/"); none outside.
    std::optional<std::string> fullPathForFileSystemPath(std::string_view localPath) const;
    // Whether the item lies in one of the host's private folders (or is one); and whether
    // it does or holds one (what a removal, copy or move would carry along).
    bool isPrivate(const plat::MappedPath& path) const;
    bool touchesPrivateFolder(const plat::MappedPath& path) const;
    // hlnfile://localhost/<name><full path>, the full path escaped the older way.
    std::optional<HLNFilesystemURL> URLforFullPath(const std::optional<std::string>& fullPath) const;

    // The MIME type of the path's extension, then the fallbacks "wav" → audio/wav and
    // "css" → text/css (substrings of the extension, case-sensitive); none otherwise.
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
    // The URL's regular file opened for reading beneath the root (never a folder, device,
    // FIFO or link), with its length and local path; none otherwise.
    struct OpenedFile {
        plat::UniqueFd fd;
        std::uint64_t length = 0;
        std::string localPath;
    };
    std::optional<OpenedFile> openRegularFile(const HLNFilesystemURL& url) const;
    // Calls back before it returns. Only regular files are read.
    void readFileAtURL(const HLNFilesystemURL& url, std::int64_t start, std::int64_t end,
                       HLNFileReadCallback callback) override;
    void getFileMetadataForURL(const HLNFilesystemURL& url, HLNFileResultCallback callback) override;
    std::optional<HLNReadableFile> openFileForReading(const HLNFilesystemURL& url, std::int32_t& errorCode) override;
    std::optional<HLNValue> makeEntryForLocalURL(const HLNFilesystemURL& url) override;
    HLNValue makeEntryForPath(const std::string& fullPath, bool isDirectory) override;

    bool implementsFilesystemPathForURL() const override { return true; }
    std::optional<std::string> filesystemPathForURL(const HLNFilesystemURL& url) override;
    bool implementsURLforFilesystemPath() const override { return true; }
    std::optional<HLNFilesystemURL> URLforFilesystemPath(const std::string& localPath) override;

private:
    HLNPluginResult copyOrMove(const plat::MappedPath& destination, const std::string& destinationFullPath,
                               const HLNLocalFilesystem& sourceFileSystem, const plat::MappedPath& source, bool copy);
    HLNPluginResult doRemove(const plat::MappedPath& path);
    std::string canonicalPath(const plat::MappedPath& path) const;

    std::string m_root;
    std::vector<std::string> m_privateFolders;
};
