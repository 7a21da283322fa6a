#pragma once
// HLNFile (service "File"): the page's named file systems and the actions on their files.
//
// Registry. pluginInitialize() builds the ordered list of file systems once: 0
// "temporary" (the container's tmp), 1 "persistent" (Documents, or Library/files with
// "iospersistentfilelocation" = "library"), 2 "assets-library" (the photo library,
// HLNAssetLibraryFilesystem), then the extras of "iosextrafilesystems" (by default the
// container's: library, library-nosync, documents, documents-nosync, cache, bundle;
// "root", the whole disk, only when config.xml names it, and then a line in the log). The
// position is the type number of requestFileSystem; a root that cannot be made is left
// out and later ones move up. Only when the list is complete is the instance published as the process-wide
// file plugin (filePlugin()), which the hlnfile URL handler and other plugins read; the
// list never changes afterwards, so it is read without a lock from any thread.
//
// Every container root the page is given is also offered to the engine's served folders
// (serveFolder), so that entry records' native URLs load on the loopback origin; "root"
// and "bundle" are never served that way.
//
// Actions answer exactly once through the command delegate; file failures are the bare
// HLNFileError code (HLNFileError.h). Reads, writes, copies and moves run through
// runInBackground with a weak link to the plugin; the others run on the main thread.
// Sound forms of the checks that guard the files:
// - remove / removeRecursively refuse (6/6) every spelling of a file system's root ("",
//   "/", "/.", "/x/..", "//");
// - a copy / move name is a name: empty, ".", "..", or holding "/", NUL, ":", "?" or "#"
//   is refused (6/5);
// - write checks its data before it cuts the file, so a refused write changes nothing.
//
// Owned by the host; the process-wide reference keeps it for the life of the process.
// Actions and pluginInitialize on the main thread; the services below on any thread once
// published.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HollinLib/HLNPlugin.h"
#include "HollinLib/HLNPluginResult.h"
#include "HollinLib/HLNValue.h"
#include "Plugins/file/HLNFileSystem.h"
#include "Plugins/file/HLNFilesystemURL.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/foundation/Url.h"

namespace plat {
class Bundle;
}

class HLNPluginInstallation;
class HollinPreferences;

class HLNFile : public HLNPlugin {
public:
    static constexpr const char* kClassName = "HLNFile";
    // The class and the hlnfile URL scheme, answered from the first web view on
    // (HLNPluginInstallation.h).
    static void install(HLNPluginInstallation& installation);
    static constexpr const char* kDefaultExtraFileSystems =
        "library,library-nosync,documents,documents-nosync,cache,bundle";

    HLNFile();
    std::string className() const override { return kClassName; }
    void pluginInitialize() override;

    // The published file plugin (none before the first one has initialised); any thread.
    static std::shared_ptr<HLNFile> filePlugin();
    static void resetForTesting();

    using FileSystems = std::vector<std::shared_ptr<HLNFileSystem>>;
    // The list in registration order (complete once published).
    const FileSystems& fileSystems() const { return m_fileSystems; }
    const std::string& rootDocsPath() const { return m_rootDocsPath; }

    // --- services for other plugins (any thread once published) ---
    std::shared_ptr<HLNFileSystem> filesystemForURL(const HLNFilesystemURL& url) const;
    std::shared_ptr<HLNFileSystem> fileSystemByName(std::string_view name) const;
    // A "file://" text: its path with links resolved, then fileSystemURLforLocalPath;
    // anything else parsed as a file-system URL.
    std::optional<HLNFilesystemURL> fileSystemURLforArg(std::string_view text) const;
    // The file system holding the path that names it with the shortest full path (the
    // earlier one on a tie); none outside every root.
    std::optional<HLNFilesystemURL> fileSystemURLforLocalPath(const std::string& localPath) const;
    std::optional<HLNValue> makeEntryForLocalURL(const HLNFilesystemURL& url) const;
    std::optional<HLNValue> makeEntryForURL(const plat::Url& url) const;
    std::optional<HLNValue> makeEntryForPath(const std::string& fullPath, std::string_view fileSystemName,
                                             bool isDirectory) const;
    std::optional<HLNValue> getDirectoryEntry(const std::string& localPath, bool isDirectory) const;
    std::optional<std::string> filesystemPathForURL(const HLNFilesystemURL& url) const;
    static std::optional<std::string> getMimeTypeFromPath(std::string_view path);
    static std::optional<std::uint64_t> checkFreeDiskSpace(const std::string& path);
    // Percent-decoded, then escaped again the older way; none when it does not decode.
    static std::optional<std::string> encodePath(std::string_view text);
    // During pluginInitialize only: gives the file system its URL transformer and appends it.
    void registerFilesystem(std::shared_ptr<HLNFileSystem> fileSystem);

    // What pluginInitialize registers, in order, for the current container, `preferences`
    // and the bundle at `bundlePath` (canonical; empty: none). Nothing is made or logged
    // here. An empty root is the photo library; names of "iosextrafilesystems" it does not
    // know go to `unrecognised`.
    struct PlannedFileSystem {
        std::string name;
        std::string root;
    };
    static std::vector<PlannedFileSystem> plannedFileSystems(const HollinPreferences& preferences,
                                                             const std::string& bundlePath,
                                                             std::vector<std::string>* unrecognised = nullptr);

    // --- the one gate for files the page names to other plugins ---
    // An upload's source, a contact's photo, a shared attachment or picture: an hlnfile (or
    // assets-library) URL, a "file://" URL (no host, or "localhost") or an absolute path.
    // A path is resolved as fileSystemURLforArg resolves a file URL: every link resolved,
    // then the file system of `fileSystems` that names it with the shortest full path. The
    // file is then opened read-only beneath that file system's root
    // (HLNLocalFilesystem::openRegularFile; the photo library's own reader for an asset).
    // So only what a file system the page has holds is reached: the container's, the
    // bundle, and the whole disk only when config.xml asks for "root"; never a private
    // folder, never anything but a regular file. None otherwise, with the reason in `why`.
    // Any thread.
    struct PageFile {
        HLNFilesystemURL url;
        plat::UniqueFd fd;
        std::uint64_t length = 0;
        std::string localPath;  // canonical; empty for a photo-library asset
    };
    static std::optional<PageFile> openFileFromPage(std::string_view text, const FileSystems& fileSystems,
                                                    std::string* why = nullptr);
    // The file systems the page has, for `asking`'s host: the published file plugin's, or,
    // in an application whose config.xml does not name the File plugin, the ones it would
    // register (made afresh: no folder is made, nothing is served). Main thread; the list
    // may then go to any thread.
    static FileSystems pageFileSystems(const HLNPlugin& asking);

    // --- discovery ---
    void requestFileSystem(const HLNInvokedUrlCommand& command);
    void requestAllFileSystems(const HLNInvokedUrlCommand& command);
    void requestAllPaths(const HLNInvokedUrlCommand& command);
    void resolveLocalFileSystemURI(const HLNInvokedUrlCommand& command);

    // --- files ---
    void getFile(const HLNInvokedUrlCommand& command);
    void getDirectory(const HLNInvokedUrlCommand& command);
    void getParent(const HLNInvokedUrlCommand& command);
    void setMetadata(const HLNInvokedUrlCommand& command);
    void remove(const HLNInvokedUrlCommand& command);
    void removeRecursively(const HLNInvokedUrlCommand& command);
    void copyTo(const HLNInvokedUrlCommand& command);
    void moveTo(const HLNInvokedUrlCommand& command);
    void getFileMetadata(const HLNInvokedUrlCommand& command);
    void readEntries(const HLNInvokedUrlCommand& command);
    void readAsText(const HLNInvokedUrlCommand& command);
    void readAsDataURL(const HLNInvokedUrlCommand& command);
    void readAsArrayBuffer(const HLNInvokedUrlCommand& command);
    void readAsBinaryString(const HLNInvokedUrlCommand& command);
    void write(const HLNInvokedUrlCommand& command);
    void truncate(const HLNInvokedUrlCommand& command);
    void testFileExists(const HLNInvokedUrlCommand& command);
    void testDirectoryExists(const HLNInvokedUrlCommand& command);
    void getFreeDiskSpace(const HLNInvokedUrlCommand& command);
    void _getLocalFilesystemPath(const HLNInvokedUrlCommand& command);

    // Whether a copy or move may use `name` as the new item's name.
    static bool isAcceptableName(std::string_view name);

private:
    enum class ReadForm { Text, DataURL, ArrayBuffer, BinaryString };
    void send(const HLNPluginResult& result, const HLNInvokedUrlCommand& command) const;
    // The file-system URL and file system of argument `index` (a string), or none.
    struct Target {
        HLNFilesystemURL url;
        std::shared_ptr<HLNFileSystem> fileSystem;
    };
    std::optional<Target> targetOf(const HLNInvokedUrlCommand& command, std::size_t index) const;
    void doRemove(const HLNInvokedUrlCommand& command, bool recursive);
    void doCopyMove(const HLNInvokedUrlCommand& command, bool isCopy);
    void readAs(const HLNInvokedUrlCommand& command, ReadForm form, std::size_t startIndex);
    void addFileSystem(const std::string& name, const std::string& root);

    std::vector<std::shared_ptr<HLNFileSystem>> m_fileSystems;
    std::string m_appLibraryPath;
    std::string m_appTempPath;
    std::string m_rootDocsPath;
};
