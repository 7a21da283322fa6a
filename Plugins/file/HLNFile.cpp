#include "Plugins/file/HLNFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include <glib.h>

#include "HollinLib/HLNBase64.h"
#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNPluginHost.h"
#include "HollinLib/HLNPluginInstallation.h"
#include "HollinLib/HLNWebViewEngineProtocol.h"
#include "HollinLib/HollinPreferences.h"
#include "Plugins/file/HLNAssetLibraryFilesystem.h"
#include "Plugins/file/HLNFileError.h"
#include "Plugins/file/HLNFilesystemURLProtocol.h"
#include "Plugins/file/HLNLocalFilesystem.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"

namespace {

// Guards g_instance, which other threads read through filePlugin().
std::mutex g_instanceMutex;
// Set at the end of pluginInitialize, once m_fileSystems is complete.
std::shared_ptr<HLNFile> g_instance;

constexpr const char* kPersistentLocationError =
    "File plugin configuration error: Please set iosPersistentFileLocation in config.xml to one of \"library\" (for "
    "new applications) or \"compatibility\" (for compatibility with previous versions)";

// Roots compare with the canonical paths of resolved file URLs, so they are canonical too.
std::string canonical(const std::string& path)
{
    std::error_code ec;
    auto resolved = std::filesystem::weakly_canonical(path, ec);
    // On error the path is kept as given rather than lost; weakly_canonical resolves symlinks
    // along the part that exists.
    return ec ? path : resolved.string();
}

// True when the path is a directory afterwards, including one that already existed; otherwise the
// error's message, or "not a folder", goes to *error when asked.
bool makeDirectory(const std::string& path, std::string* error = nullptr)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (!ec && std::filesystem::is_directory(path, ec))
        return true;
    if (error)
        *error = ec ? ec.message() : "not a folder";
    return false;
}

HLNPluginResult fileError(HLNFileError code) { return HLNFileErrorResult(code); }

std::string fileURLOfDirectory(const std::string& path)
{
    auto url = plat::Url::fileUrl(path);
    std::string text = url ? url->absoluteString() : "file://" + path;
    if (text.empty() || text.back() != '/')
        text += '/';
    return text;
}

// Each byte as the character of the same value (Latin-1), written as UTF-8.
std::string latin1ToUtf8(const HLNBytes& bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::uint8_t byte : bytes) {
        if (byte < 0x80) {
            text += static_cast<char>(byte);
        } else {
            // Two UTF-8 bytes for 0x80 to 0xFF: byte 0xE9 becomes 0xC3 0xA9.
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

// The file system of `fileSystems` that names the local path with the shortest full path
// (the earlier one on a tie); none outside every root.
std::optional<HLNFilesystemURL> urlForLocalPath(const HLNFile::FileSystems& fileSystems, const std::string& localPath)
{
    std::optional<HLNFilesystemURL> kept;
    for (const auto& fileSystem : fileSystems) {
        if (!fileSystem->implementsURLforFilesystemPath())
            continue;
        auto url = fileSystem->URLforFilesystemPath(localPath);
        if (!url || !url->fullPath())
            continue;
        // Strictly shorter, so a tie keeps the earlier file system. A file inside both "/" (root)
        // and the documents root gets the documents URL, whose full path is shorter.
        if (!kept || url->fullPath()->size() < kept->fullPath()->size())
            kept = std::move(url);
    }
    return kept;
}

std::shared_ptr<HLNFileSystem> fileSystemNamed(const HLNFile::FileSystems& fileSystems, std::string_view name)
{
    // The first file system with that name wins.
    for (const auto& fileSystem : fileSystems) {
        if (fileSystem->name() == name)
            return fileSystem;
    }
    return nullptr;
}

// The host's bundle, else the main one.
std::shared_ptr<const plat::Bundle> bundleOf(const HLNPlugin& plugin)
{
    auto host = plugin.viewController();
    auto bundle = host ? host->bundle() : nullptr;
    return bundle ? bundle : plat::Bundle::main();
}

// The canonical path of the host's bundle, or empty.
std::string bundlePathOf(const HLNPlugin& plugin)
{
    auto bundle = bundleOf(plugin);
    return bundle && !bundle->path().empty() ? canonical(bundle->path()) : std::string();
}

}  // namespace

// Maps each action name the page calls to the member that handles it.
HLNFile::HLNFile()
{
    addAction("requestFileSystem", &HLNFile::requestFileSystem);
    addAction("requestAllFileSystems", &HLNFile::requestAllFileSystems);
    addAction("requestAllPaths", &HLNFile::requestAllPaths);
    addAction("resolveLocalFileSystemURI", &HLNFile::resolveLocalFileSystemURI);
    addAction("getFile", &HLNFile::getFile);
    addAction("getDirectory", &HLNFile::getDirectory);
    addAction("getParent", &HLNFile::getParent);
    addAction("setMetadata", &HLNFile::setMetadata);
    addAction("remove", &HLNFile::remove);
    addAction("removeRecursively", &HLNFile::removeRecursively);
    addAction("copyTo", &HLNFile::copyTo);
    addAction("moveTo", &HLNFile::moveTo);
    addAction("getFileMetadata", &HLNFile::getFileMetadata);
    addAction("readEntries", &HLNFile::readEntries);
    addAction("readAsText", &HLNFile::readAsText);
    addAction("readAsDataURL", &HLNFile::readAsDataURL);
    addAction("readAsArrayBuffer", &HLNFile::readAsArrayBuffer);
    addAction("readAsBinaryString", &HLNFile::readAsBinaryString);
    addAction("write", &HLNFile::write);
    addAction("truncate", &HLNFile::truncate);
    addAction("testFileExists", &HLNFile::testFileExists);
    addAction("testDirectoryExists", &HLNFile::testDirectoryExists);
    addAction("getFreeDiskSpace", &HLNFile::getFreeDiskSpace);
    addAction("_getLocalFilesystemPath", &HLNFile::_getLocalFilesystemPath);
}

std::shared_ptr<HLNFile> HLNFile::filePlugin()
{
    // Null until pluginInitialize has finished, and again after resetForTesting.
    std::lock_guard lock(g_instanceMutex);
    return g_instance;
}

void HLNFile::resetForTesting()
{
    std::lock_guard lock(g_instanceMutex);
    g_instance.reset();
}

// --- initialisation ---

std::vector<HLNFile::PlannedFileSystem> HLNFile::plannedFileSystems(const HollinPreferences& preferences,
                                                                   const std::string& bundlePath,
                                                                   std::vector<std::string>* unrecognised)
{
    auto preference = [&](const char* key) -> std::optional<std::string> {
        auto value = preferences.hollinSettingForKey(key);
        // Values are lowercased, so "Library" and "library" match alike.
        return value ? std::optional<std::string>(plat::lowercase(*value)) : std::nullopt;
    };
    auto dirs = plat::AppDirs::current();
    std::string library, documents;
    // This order becomes the order of m_fileSystems, which requestFileSystem indexes by type: with
    // a container temporary is 0, persistent 1, the asset library 2 and the extras follow; without
    // one the asset library is 0.
    std::vector<PlannedFileSystem> planned;
    if (dirs) {
        library = canonical(dirs->libraryDirectory());
        documents = canonical(dirs->documentsDirectory());
        planned.push_back({"temporary", canonical(dirs->temporaryDirectory())});
        // Any other value, or none, puts persistent at the Documents root.
        const bool inLibrary = preference("iospersistentfilelocation") == "library";
        planned.push_back({"persistent", inLibrary ? library + "/files" : documents});
    }
    // The photo library, shared by every application (plat::AssetStore).
    planned.push_back({HLNAssetLibraryFilesystem::kName, {}});

    std::vector<std::string> requested;
    {
        // Split on every comma with no trimming, so "library, cache" asks for " cache", which is
        // reported as unrecognised; an empty setting yields one empty name, reported the same way.
        const std::string list = preference("iosextrafilesystems").value_or(kDefaultExtraFileSystems);
        std::size_t from = 0;
        for (;;) {
            const std::size_t comma = list.find(',', from);
            requested.push_back(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
    }
    // "root" and "bundle" need no application container; every other name gives none without one.
    auto rootOf = [&](const std::string& name) -> std::optional<std::string> {
        if (name == "root")
            return std::string("/");
        if (name == "bundle")
            return bundlePath.empty() ? std::nullopt : std::optional(bundlePath);
        if (!dirs)
            return std::nullopt;
        if (name == "library")
            return library;
        if (name == "library-nosync")
            return library + "/NoCloud";
        if (name == "documents")
            return documents;
        if (name == "documents-nosync")
            return documents + "/NoCloud";
        if (name == "cache")
            return canonical(dirs->cachesDirectory());
        return std::nullopt;
    };
    const std::vector<std::string> known = {"library", "library-nosync", "documents", "documents-nosync",
                                            "cache", "bundle", "root"};
    std::vector<std::string> seen;
    for (const std::string& name : requested) {
        // A repeated name is skipped silently, so the first occurrence keeps its place.
        if (std::find(seen.begin(), seen.end(), name) != seen.end())
            continue;
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            if (unrecognised)
                unrecognised->push_back(name);
            continue;
        }
        // Marked seen even when rootOf then gives none, so a repeat is not tried again.
        seen.push_back(name);
        if (auto root = rootOf(name))
            planned.push_back({name, *root});
    }
    return planned;
}

// The steps run in order: the persistent-location preference is checked (a bad value is fatal),
// the roots are recorded, the nosync folders are created and excluded from backup, the file
// systems are registered, and only then is the instance published.
void HLNFile::pluginInitialize()
{
    auto dirs = plat::AppDirs::current();
    if (!dirs)
        plat::log("File: there is no application container; only the bundle and root file systems exist");
    const auto preferences = this->preferences();
    const auto location = preferences->hollinSettingForKey("iospersistentfilelocation");
    // An absent setting is accepted; only a present, unknown value stops the application.
    if (location && plat::lowercase(*location) != "library" && plat::lowercase(*location) != "compatibility")
        plat::fatal(kPersistentLocationError);
    if (dirs) {
        m_appTempPath = canonical(dirs->temporaryDirectory());
        // "/files" is appended so that m_appLibraryPath equals the planned persistent root in
        // library mode, which the check below relies on.
        m_appLibraryPath = canonical(dirs->libraryDirectory()) + "/files";
        m_rootDocsPath = canonical(dirs->documentsDirectory());
    }

    std::vector<std::string> unrecognised;
    const auto planned = plannedFileSystems(*preferences, bundlePathOf(*this), &unrecognised);
    for (const auto& fileSystem : planned) {
        if (fileSystem.name == "library-nosync" || fileSystem.name == "documents-nosync") {
            if (makeDirectory(fileSystem.root))
                (void)plat::FileManager::defaultManager()->setExcludedFromBackup(fileSystem.root, true);
        }
    }
    std::string error;
    for (const auto& fileSystem : planned) {
        // An empty root marks the asset library, which has no folder on disk.
        if (fileSystem.root.empty()) {
            registerFilesystem(std::make_shared<HLNAssetLibraryFilesystem>(fileSystem.name));
            continue;
        }
        // The two the plugin makes itself; without them the later ones move up.
        const bool isTemporary = fileSystem.name == "temporary";
        // In documents mode the persistent root is not created here, only library mode's "files"
        // folder.
        if (isTemporary || (fileSystem.name == "persistent" && fileSystem.root == m_appLibraryPath)) {
            if (!makeDirectory(fileSystem.root, &error)) {
                plat::log(std::string(isTemporary ? "Unable to create temporary directory: "
                                      : "Unable to create library directory: ")
                          + error);
                continue;
            }
        }
        addFileSystem(fileSystem.name, fileSystem.root);
        if (fileSystem.name == "root")
            plat::log("File: the file system \"root\" gives the page the whole disk (\"/\"): config.xml asks for "
                      "it in iosextrafilesystems");
    }
    for (const auto& name : unrecognised)
        plat::log("Unrecognized extra filesystem identifier: " + name);

    // Only the complete list is published: the URL handler and other threads never see
    // one being built.
    std::lock_guard lock(g_instanceMutex);
    // Published as a shared pointer so other threads can keep the plugin alive while they use it.
    g_instance = std::static_pointer_cast<HLNFile>(shared_from_this());
}

void HLNFile::addFileSystem(const std::string& name, const std::string& root)
{
    registerFilesystem(std::make_shared<HLNLocalFilesystem>(name, root));
    // "root" and "bundle" are registered but not served as folders by the web view engine.
    if (name == "root" || name == "bundle")
        return;
    if (auto engine = webViewEngine())
        engine->serveFolder(root);
}

// The transformer holds the plugin weakly and asks the delegate for its transformer at each call,
// so a later change of delegate is seen and the file system does not keep the plugin alive.
// Without a plugin, delegate or transformer the URL passes through unchanged.
void HLNFile::registerFilesystem(std::shared_ptr<HLNFileSystem> fileSystem)
{
    auto weakSelf = weakFromThis(this);
    fileSystem->setUrlTransformer([weakSelf](const plat::Url& url) {
        auto self = weakSelf.lock();
        auto delegate = self ? self->commandDelegate() : nullptr;
        auto transformer = delegate ? delegate->urlTransformer() : nullptr;
        return transformer ? transformer(url) : url;
    });
    m_fileSystems.push_back(std::move(fileSystem));
}

// --- services ---

std::shared_ptr<HLNFileSystem> HLNFile::filesystemForURL(const HLNFilesystemURL& url) const
{
    if (!url.fileSystemName())
        return nullptr;
    return fileSystemByName(*url.fileSystemName());
}

std::shared_ptr<HLNFileSystem> HLNFile::fileSystemByName(std::string_view name) const
{
    return fileSystemNamed(m_fileSystems, name);
}

std::optional<HLNFilesystemURL> HLNFile::fileSystemURLforArg(std::string_view text) const
{
    if (!plat::startsWith(text, "file://"))
        return HLNFilesystemURL::fileSystemURLWithString(text);
    auto url = plat::Url::parse(text);
    auto path = url ? url->decodedPath() : std::nullopt;
    // An empty path, or one containing NUL, is refused before it reaches any filesystem call.
    if (!path || path->empty() || path->find('\0') != std::string::npos)
        return std::nullopt;
    // The decoded path is canonicalised so it compares with the canonical roots.
    return fileSystemURLforLocalPath(canonical(*path));
}

std::optional<HLNFilesystemURL> HLNFile::fileSystemURLforLocalPath(const std::string& localPath) const
{
    return urlForLocalPath(m_fileSystems, localPath);
}

// --- the gate for files the page names to other plugins ---

std::optional<HLNFile::PageFile> HLNFile::openFileFromPage(std::string_view text, const FileSystems& fileSystems,
                                                           std::string* why)
{
    // Every refusal stores its reason in *why, when given, and returns none.
    auto refuse = [why](std::string reason) -> std::optional<PageFile> {
        if (why)
            *why = std::move(reason);
        return std::nullopt;
    };
    std::optional<HLNFilesystemURL> url = HLNFilesystemURL::fileSystemURLWithString(text);
    if (!url->fileSystemName()) {
        // Text without a file-system name is taken as a file URL or an absolute path instead.
        const auto path = plat::Url::localPathForText(std::string(text));
        if (!path)
            return refuse("not a file URL or an absolute path");
        // realpath resolves symlinks and "..", so the file system chosen is the one where the file
        // really lies, not where the text points.
        char* resolved = ::realpath(path->c_str(), nullptr);
        if (!resolved)
            return refuse(std::string("no such file (") + std::strerror(errno) + ")");
        url = urlForLocalPath(fileSystems, resolved);
        std::free(resolved);
        if (!url)
            return refuse("outside the application's file systems");
    }
    auto fileSystem = fileSystemNamed(fileSystems, *url->fileSystemName());
    if (!fileSystem)
        return refuse("no file system \"" + *url->fileSystemName() + "\"");
    // A local file system adds its own checks: a path inside a private folder is refused, and only
    // a regular file is opened, which also yields its local path.
    if (auto* local = dynamic_cast<HLNLocalFilesystem*>(fileSystem.get())) {
        if (auto mapped = local->mapURL(*url); mapped && local->isPrivate(*mapped))
            return refuse("inside a folder the host keeps for itself");
        auto opened = local->openRegularFile(*url);
        if (!opened)
            return refuse("no regular file there");
        return PageFile {std::move(*url), std::move(opened->fd), opened->length, std::move(opened->localPath)};
    }
    std::int32_t errorCode = 0;
    // Other file systems, such as the asset library, open through openFileForReading and give no
    // local path.
    auto readable = fileSystem->openFileForReading(*url, errorCode);
    if (!readable)
        return refuse("it cannot be read (file error " + std::to_string(errorCode) + ")");
    return PageFile {std::move(*url), std::move(readable->fd), readable->length, {}};
}

HLNFile::FileSystems HLNFile::pageFileSystems(const HLNPlugin& asking)
{
    // Before the plugin has initialised, a fresh list is planned from the asking plugin's
    // preferences, without creating or serving folders, so a page file can still be resolved.
    if (auto published = filePlugin())
        return published->fileSystems();
    FileSystems fileSystems;
    for (const auto& planned : plannedFileSystems(*asking.preferences(), bundlePathOf(asking))) {
        if (planned.root.empty())
            fileSystems.push_back(std::make_shared<HLNAssetLibraryFilesystem>(planned.name));
        else
            fileSystems.push_back(std::make_shared<HLNLocalFilesystem>(planned.name, planned.root));
    }
    return fileSystems;
}

std::optional<HLNValue> HLNFile::makeEntryForLocalURL(const HLNFilesystemURL& url) const
{
    auto fileSystem = filesystemForURL(url);
    return fileSystem ? fileSystem->makeEntryForLocalURL(url) : std::nullopt;
}

std::optional<HLNValue> HLNFile::makeEntryForURL(const plat::Url& url) const
{
    auto fileSystemURL = fileSystemURLforArg(url.absoluteString());
    return fileSystemURL ? makeEntryForLocalURL(*fileSystemURL) : std::nullopt;
}

std::optional<HLNValue> HLNFile::makeEntryForPath(const std::string& fullPath, std::string_view fileSystemName,
                                                  bool isDirectory) const
{
    auto fileSystem = fileSystemByName(fileSystemName);
    return fileSystem ? std::optional(fileSystem->makeEntryForPath(fullPath, isDirectory)) : std::nullopt;
}

std::optional<HLNValue> HLNFile::getDirectoryEntry(const std::string& localPath, bool isDirectory) const
{
    auto url = fileSystemURLforLocalPath(localPath);
    // None when the local path lies under no root.
    if (!url || !url->fileSystemName() || !url->fullPath())
        return std::nullopt;
    return makeEntryForPath(*url->fullPath(), *url->fileSystemName(), isDirectory);
}

std::optional<std::string> HLNFile::filesystemPathForURL(const HLNFilesystemURL& url) const
{
    // The first file system with the URL's name that implements the lookup answers; none if no
    // such file system does.
    for (const auto& fileSystem : m_fileSystems) {
        if (url.fileSystemName() && fileSystem->name() == *url.fileSystemName()
            && fileSystem->implementsFilesystemPathForURL())
            return fileSystem->filesystemPathForURL(url);
    }
    return std::nullopt;
}

std::optional<std::string> HLNFile::getMimeTypeFromPath(std::string_view path)
{
    return HLNLocalFilesystem::getMimeTypeFromPath(path);
}

std::optional<std::uint64_t> HLNFile::checkFreeDiskSpace(const std::string& path)
{
    return plat::FileManager::defaultManager()->freeSpace(path);
}

std::optional<std::string> HLNFile::encodePath(std::string_view text)
{
    // Decoded then re-encoded, so raw and encoded text give the same result, for example "a b" and
    // "a%20b" both give "a%20b"; text that cannot be decoded gives none.
    auto decoded = plat::Url::percentDecode(text);
    if (!decoded)
        return std::nullopt;
    return plat::Url::percentEncode(*decoded, plat::Url::CharacterSet::LegacyUrlAllowed);
}

bool HLNFile::isAcceptableName(std::string_view name)
{
    // Refuses empty, ".", ".." and any name containing '/', ':', '?', '#' or NUL; the explicit
    // length 5 keeps the NUL in the set.
    return !name.empty() && name != "." && name != ".."
        && name.find_first_of(std::string_view("/:?#\0", 5)) == std::string_view::npos;
}

// --- helpers of the actions ---

void HLNFile::send(const HLNPluginResult& result, const HLNInvokedUrlCommand& command) const
{
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, command.callbackId());
}

std::optional<HLNFile::Target> HLNFile::targetOf(const HLNInvokedUrlCommand& command, std::size_t index) const
{
    // None when the argument is missing, does not parse, or names no registered file system.
    auto text = command.stringArgumentAtIndex(index);
    auto url = text ? fileSystemURLforArg(*text) : std::nullopt;
    auto fileSystem = url ? filesystemForURL(*url) : nullptr;
    if (!fileSystem)
        return std::nullopt;
    return Target {*url, std::move(fileSystem)};
}

// --- discovery ---

void HLNFile::requestFileSystem(const HLNInvokedUrlCommand& command)
{
    // type indexes m_fileSystems in registration order (see plannedFileSystems).
    const auto type = static_cast<std::int32_t>(command.integerArgumentAtIndex(0));
    const auto size = static_cast<std::uint64_t>(command.integerArgumentAtIndex(1));
    if (type < 0 || static_cast<std::size_t>(type) >= m_fileSystems.size()) {
        plat::log("No filesystem of type requested");
        return send(HLNPluginResult::resultWithStatusMessageAsInt(HLNResultStatus::Error,
                                                                  static_cast<int>(HLNFileError::NotFound)),
                    command);
    }
    // The quota is checked against free space at the Documents root whatever the type; with no
    // container or no known free space the check passes.
    auto free = m_rootDocsPath.empty() ? std::nullopt : checkFreeDiskSpace(m_rootDocsPath);
    if (free && *free < size)
        return send(fileError(HLNFileError::QuotaExceeded), command);
    const auto& fileSystem = m_fileSystems[static_cast<std::size_t>(type)];
    send(HLNPluginResult::resultWithStatusMessageAsDictionary(
             HLNResultStatus::OK, HLNFileSystemRecord(fileSystem->name(), fileSystem->makeEntryForPath("/", true))),
         command);
}

void HLNFile::requestAllFileSystems(const HLNInvokedUrlCommand& command)
{
    HLNValue entries = HLNValue::array();
    // One root entry per registered file system, in registration order.
    for (const auto& fileSystem : m_fileSystems)
        entries.push_back(fileSystem->makeEntryForPath("/", true));
    send(HLNPluginResult::resultWithStatusMessageAsArray(HLNResultStatus::OK, std::move(entries)), command);
}

void HLNFile::requestAllPaths(const HLNInvokedUrlCommand& command)
{
    auto dirs = plat::AppDirs::current();
    auto bundle = bundleOf(*this);
    HLNValue paths = HLNValue::object();
    // The bundle path is used as given here, not canonicalised.
    paths["applicationDirectory"] = fileURLOfDirectory(bundle && !bundle->path().empty() ? bundle->path() : "/");
    if (dirs) {
        const std::string library = dirs->libraryDirectory();
        // Both folders are made on each call; only NoCloud is excluded from backup, and a failure
        // to make Cloud is not reported.
        makeDirectory(library + "/Cloud");
        if (makeDirectory(library + "/NoCloud"))
            (void)plat::FileManager::defaultManager()->setExcludedFromBackup(library + "/NoCloud", true);
        paths["applicationStorageDirectory"] = fileURLOfDirectory(dirs->root());
        paths["dataDirectory"] = fileURLOfDirectory(library + "/NoCloud");
        paths["syncedDataDirectory"] = fileURLOfDirectory(library + "/Cloud");
        paths["documentsDirectory"] = fileURLOfDirectory(dirs->documentsDirectory());
        paths["cacheDirectory"] = fileURLOfDirectory(dirs->cachesDirectory());
        paths["tempDirectory"] = fileURLOfDirectory(dirs->temporaryDirectory());
    }
    send(HLNPluginResult::resultWithStatusMessageAsDictionary(HLNResultStatus::OK, std::move(paths)), command);
}

void HLNFile::resolveLocalFileSystemURI(const HLNInvokedUrlCommand& command)
{
    auto text = command.stringArgumentAtIndex(0);
    // The text is normalised by encodePath before it is parsed.
    auto encoded = text ? encodePath(*text) : std::nullopt;
    auto url = encoded ? fileSystemURLforArg(*encoded) : std::nullopt;
    auto fileSystem = url ? filesystemForURL(*url) : nullptr;
    // Every failure to resolve is reported as Encoding, not NotFound.
    if (!fileSystem)
        return send(HLNPluginResult::resultWithStatusMessageAsInt(HLNResultStatus::Error,
                                                                  static_cast<int>(HLNFileError::Encoding)),
                    command);
    send(fileSystem->entryForLocalURI(*url), command);
}

// --- entries ---

void HLNFile::getFile(const HLNInvokedUrlCommand& command)
{
    auto target = targetOf(command, 0);
    if (!target)
        return send(fileError(HLNFileError::NotFound), command);
    auto path = command.stringArgumentAtIndex(1);
    if (!path)  // a missing path is no name
        return send(fileError(HLNFileError::Encoding), command);
    HLNValue options = command.argumentAtIndex(2);
    // Options that are not an object are replaced by an empty one.
    send(target->fileSystem->getFileForURL(target->url, *path, options.is_object() ? options : HLNValue::object()),
         command);
}

void HLNFile::getDirectory(const HLNInvokedUrlCommand& command)
{
    // Forwards to getFile with options["getDir"] set to 1 and the same callback: [url, "d"]
    // becomes [url, "d", {"getDir": 1}], missing arguments are padded with null, and non-object
    // options are replaced.
    HLNValue arguments = command.arguments().is_array() ? command.arguments() : HLNValue::array();
    HLNValue options = arguments.size() > 2 && arguments[2].is_object() ? arguments[2] : HLNValue::object();
    options["getDir"] = 1;
    while (arguments.size() < 2)
        arguments.push_back(nullptr);
    if (arguments.size() > 2)
        arguments[2] = std::move(options);
    else
        arguments.push_back(std::move(options));
    getFile(HLNInvokedUrlCommand(std::move(arguments), command.callbackId(), command.className(),
                                 command.methodName()));
}

void HLNFile::getParent(const HLNInvokedUrlCommand& command)
{
    auto target = targetOf(command, 0);
    send(target ? target->fileSystem->getParentForURL(target->url) : fileError(HLNFileError::NotFound), command);
}

void HLNFile::setMetadata(const HLNInvokedUrlCommand& command)
{
    auto target = targetOf(command, 0);
    send(target ? target->fileSystem->setMetadataForURL(target->url, command.argumentAtIndex(1))
                : fileError(HLNFileError::NotFound),
         command);
}

void HLNFile::remove(const HLNInvokedUrlCommand& command) { doRemove(command, false); }

void HLNFile::removeRecursively(const HLNInvokedUrlCommand& command) { doRemove(command, true); }

void HLNFile::doRemove(const HLNInvokedUrlCommand& command, bool recursive)
{
    auto text = command.stringArgumentAtIndex(0);
    auto url = text ? fileSystemURLforArg(*text) : std::nullopt;
    // The root in any spelling: what its path names once "." and ".." are taken as the
    // local file system takes them. (A path that names nothing goes on and fails there.)
    if (url && url->fullPath()) {
        // mapBeneathRoot takes "." and ".." into account, so "/a/.." maps to an empty relative
        // path and is refused like "/".
        auto mapped = plat::mapBeneathRoot("/", *url->fullPath());
        if (mapped && mapped->relative.empty())
            return send(fileError(HLNFileError::NoModificationAllowed), command);
    }
    auto fileSystem = url ? filesystemForURL(*url) : nullptr;
    if (!fileSystem)
        return send(fileError(HLNFileError::NotFound), command);
    send(recursive ? fileSystem->recursiveRemoveFileAtURL(*url) : fileSystem->removeFileAtURL(*url), command);
}

void HLNFile::copyTo(const HLNInvokedUrlCommand& command) { doCopyMove(command, true); }

void HLNFile::moveTo(const HLNInvokedUrlCommand& command) { doCopyMove(command, false); }

void HLNFile::doCopyMove(const HLNInvokedUrlCommand& command, bool isCopy)
{
    auto sourceText = command.stringArgumentAtIndex(0);
    auto destinationText = command.stringArgumentAtIndex(1);
    if (!sourceText || !destinationText)
        return send(fileError(HLNFileError::NotFound), command);
    auto sourceURL = fileSystemURLforArg(*sourceText);
    auto destinationURL = fileSystemURLforArg(*destinationText);
    std::optional<std::string> newName;
    // A name is derived only when no third argument is given: "/dir/photo.jpg" gives "photo.jpg",
    // and a root gives its file system's name, e.g. "persistent".
    if (command.arguments().size() < 3) {
        if (sourceURL && sourceURL->fullPath()) {
            const std::string path = plat::normalizePath(plat::stripQuery(*sourceURL->fullPath()));
            // A root's URL ends with its file system's name, which names its copy.
            const bool isRoot = path.empty() || path == "/";
            newName = isRoot ? sourceURL->fileSystemName() : plat::lastPathComponent(path);
        }
    } else {
        newName = command.stringArgumentAtIndex(2);
    }
    // A name that is missing or unacceptable is refused before any work is queued.
    if (!newName || !isAcceptableName(*newName))
        return send(fileError(HLNFileError::Encoding), command);
    auto sourceFileSystem = sourceURL ? filesystemForURL(*sourceURL) : nullptr;
    auto destinationFileSystem = destinationURL ? filesystemForURL(*destinationURL) : nullptr;
    auto delegate = commandDelegate();
    // Without a delegate nothing is run and no answer is sent, since answers go through the
    // delegate too.
    if (!delegate)
        return;
    auto weakSelf = weakFromThis(this);
    // The file systems are resolved on the calling thread and captured; a missing one is reported
    // from the background task.
    delegate->runInBackground([weakSelf, command, sourceURL, destinationURL, sourceFileSystem, destinationFileSystem,
                               name = *newName, isCopy] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (!sourceFileSystem || !destinationFileSystem)
            return self->send(fileError(HLNFileError::NotFound), command);
        destinationFileSystem->copyFileToURL(*destinationURL, name, *sourceFileSystem, *sourceURL, isCopy,
                                             [weakSelf, command](HLNPluginResult result) {
                                                 if (auto plugin = weakSelf.lock())
                                                     plugin->send(result, command);
                                             });
    });
}

void HLNFile::getFileMetadata(const HLNInvokedUrlCommand& command)
{
    auto target = targetOf(command, 0);
    if (!target)
        return send(fileError(HLNFileError::NotFound), command);
    auto weakSelf = weakFromThis(this);
    // The file system may answer later and from another thread, hence the weak capture.
    target->fileSystem->getFileMetadataForURL(target->url, [weakSelf, command](HLNPluginResult result) {
        if (auto self = weakSelf.lock())
            self->send(result, command);
    });
}

void HLNFile::readEntries(const HLNInvokedUrlCommand& command)
{
    auto target = targetOf(command, 0);
    send(target ? target->fileSystem->readEntriesAtURL(target->url) : fileError(HLNFileError::NotFound), command);
}

// --- reads ---

void HLNFile::readAsText(const HLNInvokedUrlCommand& command)
{
    if (!targetOf(command, 0))
        return send(fileError(HLNFileError::NotFound), command);
    auto encoding = command.stringArgumentAtIndex(1);
    // Only "utf-8" in any letter case is accepted; "utf8" is refused.
    if (!encoding || plat::lowercase(*encoding) != "utf-8") {
        plat::log("Only UTF-8 encodings are currently supported by readAsText");
        return send(fileError(HLNFileError::Encoding), command);
    }
    // The range starts at argument 2, since argument 1 is the encoding.
    readAs(command, ReadForm::Text, 2);
}

void HLNFile::readAsDataURL(const HLNInvokedUrlCommand& command) { readAs(command, ReadForm::DataURL, 1); }

void HLNFile::readAsArrayBuffer(const HLNInvokedUrlCommand& command) { readAs(command, ReadForm::ArrayBuffer, 1); }

void HLNFile::readAsBinaryString(const HLNInvokedUrlCommand& command)
{
    readAs(command, ReadForm::BinaryString, 1);
}

void HLNFile::readAs(const HLNInvokedUrlCommand& command, ReadForm form, std::size_t startIndex)
{
    auto target = targetOf(command, 0);
    if (!target)
        return send(fileError(HLNFileError::NotFound), command);
    // How start and end bound the read is up to the file system, as in the asset library's
    // readFileAtURL.
    const std::int64_t start = command.integerArgumentAtIndex(startIndex);
    const std::int64_t end = command.integerArgumentAtIndex(startIndex + 1);
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    auto weakSelf = weakFromThis(this);
    delegate->runInBackground([weakSelf, command, target = std::move(*target), form, start, end] {
        // A plugin already gone skips the read entirely.
        if (weakSelf.expired())
            return;
        target.fileSystem->readFileAtURL(
            target.url, start, end,
            // Another kind of file system may answer later, from another thread.
            [weakSelf, command, form](std::optional<HLNBytes> data, std::optional<std::string> mimeType,
                                      std::int32_t errorCode) {
                HLNPluginResult result;
                if (!data) {
                    result = HLNPluginResult::resultWithStatusMessageAsInt(HLNResultStatus::IOError, errorCode);
                } else if (form == ReadForm::Text) {
                    // Bytes that are not valid UTF-8 give an Encoding error rather than replaced
                    // characters.
                    const bool valid =
                        g_utf8_validate_len(reinterpret_cast<const char*>(data->data()), data->size(), nullptr);
                    result = valid ? HLNPluginResult::resultWithStatusMessageAsString(
                                         HLNResultStatus::OK, std::string(data->begin(), data->end()))
                                   : fileError(HLNFileError::Encoding);
                } else if (form == ReadForm::DataURL) {
                    // An unknown type gives "data:;base64,...".
                    result = HLNPluginResult::resultWithStatusMessageAsString(
                        HLNResultStatus::OK,
                        "data:" + mimeType.value_or("") + ";base64," + HLNBase64::encode(*data));
                } else if (form == ReadForm::ArrayBuffer) {
                    // The bytes as they are: the bridge carries a large buffer to the page
                    // without base64 where it can, and writes the array-buffer object where not.
                    result = HLNPluginResult(HLNResultStatus::OK, HLNValue::binary(std::move(*data)));
                } else {
                    // Each byte becomes one character of the same value, so the text round-trips
                    // in the page.
                    result = HLNPluginResult::resultWithStatusMessageAsString(HLNResultStatus::OK, latin1ToUtf8(*data));
                }
                if (auto self = weakSelf.lock())
                    self->send(result, command);
            });
    });
}

// --- writes ---

void HLNFile::write(const HLNInvokedUrlCommand& command)
{
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    auto weakSelf = weakFromThis(this);
    delegate->runInBackground([weakSelf, command] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        // The target is resolved in the background, unlike the other actions.
        auto target = self->targetOf(command, 0);
        if (!target)
            return self->send(fileError(HLNFileError::NotFound), command);
        // The data is checked before the file is cut, so a refused write changes nothing.
        // Written from where it is (the command's arguments, which the capture shares):
        // the data can be large.
        static const HLNValue kNoData;
        const HLNValue& arguments = command.arguments();
        const HLNValue& data = arguments.size() > 1 ? arguments[1] : kNoData;
        std::span<const std::uint8_t> bytes;
        if (data.is_string()) {
            const auto& text = data.get_ref<const std::string&>();
            bytes = {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
        } else if (data.is_binary()) {
            bytes = data.get_binary();
        } else {
            return self->send(HLNPluginResult::resultWithStatusMessageAsString(HLNResultStatus::Error,
                                                                               "Invalid parameter type"),
                              command);
        }
        // Truncate then append writes the data at `position`: a 100-byte file, position 40 and 10
        // bytes give a 50-byte file. The truncate's own answer is ignored; the write's answer is
        // what is sent.
        const auto position = static_cast<std::uint64_t>(command.integerArgumentAtIndex(2));
        (void)target->fileSystem->truncateFileAtURL(target->url, position);
        self->send(target->fileSystem->writeToFileAtURL(target->url, bytes, true), command);
    });
}

void HLNFile::truncate(const HLNInvokedUrlCommand& command)
{
    auto target = targetOf(command, 0);
    if (!target)
        return send(fileError(HLNFileError::NotFound), command);
    const auto size = static_cast<std::uint64_t>(command.integerArgumentAtIndex(1));
    send(target->fileSystem->truncateFileAtURL(target->url, size), command);
}

// --- plain paths ---

void HLNFile::testFileExists(const HLNInvokedUrlCommand& command)
{
    auto path = command.stringArgumentAtIndex(0);
    // A plain path, given to stat as it is, not a file-system URL.
    struct stat info {};
    const bool exists = path && ::stat(path->c_str(), &info) == 0;
    send(HLNPluginResult::resultWithStatusMessageAsInt(HLNResultStatus::OK, exists ? 1 : 0), command);
}

void HLNFile::testDirectoryExists(const HLNInvokedUrlCommand& command)
{
    auto path = command.stringArgumentAtIndex(0);
    struct stat info {};
    // True only for an existing directory, after symlinks are followed.
    const bool exists = path && ::stat(path->c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    send(HLNPluginResult::resultWithStatusMessageAsInt(HLNResultStatus::OK, exists ? 1 : 0), command);
}

void HLNFile::getFreeDiskSpace(const HLNInvokedUrlCommand& command)
{
    // Free space at the Documents root as decimal text, "0" when unknown.
    auto free = m_rootDocsPath.empty() ? std::nullopt : checkFreeDiskSpace(m_rootDocsPath);
    send(HLNPluginResult::resultWithStatusMessageAsString(HLNResultStatus::OK, std::to_string(free.value_or(0))),
         command);
}

void HLNFile::_getLocalFilesystemPath(const HLNInvokedUrlCommand& command)
{
    auto text = command.stringArgumentAtIndex(0);
    auto url = text ? fileSystemURLforArg(*text) : std::nullopt;
    // The first matching file system that can name a local path answers, e.g. the asset library
    // gives its asset path.
    auto path = url ? filesystemPathForURL(*url) : std::nullopt;
    send(path ? HLNPluginResult::resultWithStatusMessageAsString(HLNResultStatus::OK, *path)
              : HLNPluginResult::resultWithStatusMessageAsString(HLNResultStatus::Error, "Cannot resolve URL to a file"),
         command);
}

void HLNFile::install(HLNPluginInstallation& installation)
{
    if (auto* registry = installation.registry()) {
        // The URL protocol is registered together with the class, so file-system URLs resolve once
        // the plugin exists.
        registry->registerClass<HLNFile>(kClassName);
        HLNFilesystemURLProtocol::registerClass();
    }
}
