/*
 * Implements HLNFileSystem over one local folder, the root. Each URL's full path is mapped to a
 * path beneath the root with plat::mapBeneathRoot, and items are reached through descriptors
 * opened beneath the root. Most operations check a list of private folders: an item inside one
 * answers Security, and removals and copy or move destinations also refuse anything that contains
 * one. Copies from another kind of file system write a temporary file that is renamed over the
 * destination, and moves across devices fall back to copy, rename, then remove. Answers are plugin
 * results that carry the records of HLNFileSystem.h or HLNFileError codes.
 */
#include "Plugins/file/HLNLocalFilesystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "Plugins/file/HLNFileError.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MimeType.h"
#include "platform/foundation/OpenBeneath.h"
#include "platform/foundation/Url.h"

namespace {

// The metadata key whose number or boolean value sets the item's exclusion from backup (see
// setMetadataForURL).
constexpr const char* kBackupKey = "com.apple.MobileBackup";

// An item beneath the root: the folder holding it, opened beneath the root, and its name
// there. The root itself is its own folder with the name "" (examined with AT_EMPTY_PATH).
struct Located {
    // Opened with O_PATH, so it only serves as the base of the *at calls, never for reading.
    plat::UniqueFd folder;
    std::string name;
    // 0 when the folder opened, otherwise the errno that openBeneath reported.
    int error = 0;
};

// Splits the relative path at its last "/". "a/b/c.txt" gives the folder "a/b" and the name
// "c.txt"; "c.txt" gives the root and "c.txt"; the root "" gives "" and "". Only the parent is
// opened, so the item itself may be missing or be a link.
Located locate(const std::string& root, const plat::MappedPath& path)
{
    Located located;
    const std::size_t slash = path.relative.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : path.relative.substr(0, slash);
    located.name = slash == std::string::npos ? path.relative : path.relative.substr(slash + 1);
    auto opened = plat::openBeneath(root, parent, O_PATH | O_DIRECTORY);
    located.folder = std::move(opened.fd);
    located.error = opened.error;
    return located;
}

// stat of the item itself (a link as the link); 0 or an errno value.
int examine(const Located& located, struct stat& info)
{
    // A folder that could not be opened answers the opener's errno, such as ELOOP for a link on
    // the way.
    if (!located.folder)
        return located.error;
    // With the name "", AT_EMPTY_PATH examines the folder descriptor itself, which is how the root
    // is examined. AT_SYMLINK_NOFOLLOW reports a final link as a link and never looks at its
    // target.
    const int flags = AT_SYMLINK_NOFOLLOW | (located.name.empty() ? AT_EMPTY_PATH : 0);
    return ::fstatat(located.folder.get(), located.name.c_str(), &info, flags) == 0 ? 0 : errno;
}

int examine(const std::string& root, const plat::MappedPath& path, struct stat& info)
{
    return examine(locate(root, path), info);
}

// Answers false when the folder cannot be opened or listed, so an unreadable folder counts as not
// empty.
bool isEmptyFolder(const std::string& root, const plat::MappedPath& path)
{
    auto folder = plat::openBeneath(root, path.relative, O_RDONLY | O_DIRECTORY);
    if (!folder)
        return false;
    auto names = plat::FileManager::defaultManager()->contentsOfDirectoryAt(folder.fd.get());
    return !names.isError() && names->empty();
}

// A flag is set only by true or a non-zero number. A missing key, a string such as "1", null, or
// options that are not an object all count as false.
bool flagOption(const HLNValue& options, const char* key)
{
    if (!options.is_object())
        return false;
    auto found = options.find(key);
    if (found == options.end())
        return false;
    if (found->is_boolean())
        return found->get<bool>();
    if (found->is_number())
        return found->get<double>() != 0;
    return false;
}

// The full path with its path part normalised and kept absolute; a query stays.
std::string tidyFullPath(std::string_view fullPath)
{
    // Only the part before the query is normalised. The query is appended back afterwards,
    // unchanged, from the original text.
    std::string_view path = plat::stripQuery(fullPath);
    std::string tidy = plat::normalizePath(path);
    // A missing leading "/" is added, so "x/y" becomes "/x/y". The bare root "/" becomes "", the
    // root's full path.
    if (!tidy.empty() && tidy.front() != '/')
        tidy.insert(0, "/");
    if (tidy == "/")
        tidy.clear();
    return tidy + std::string(fullPath.substr(path.size()));
}

std::string joinFullPath(const std::string& folder, const std::string& name)
{
    // A "/" is added only when the folder does not already end in one. ("", "a") gives "/a" and
    // ("/d/", "a") gives "/d/a".
    return (folder.empty() || folder.back() != '/' ? folder + "/" : folder) + name;
}

// A name not yet used in the folder, for a temporary item beside a destination.
std::string temporaryName(int folder, const std::string& beside)
{
    // Shared by every call and thread; being atomic, concurrent callers draw distinct numbers.
    static std::atomic<unsigned> counter { 0 };
    for (;;) {
        // The name is the process id, a counter and the destination name, as in
        // ".hollin-412-7-photo.jpg". It is cut to NAME_MAX so that a long destination name still
        // fits in one path component.
        std::string name = ".hollin-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + beside;
        if (name.size() > NAME_MAX)
            name.resize(NAME_MAX);
        struct stat info {};
        // Only a name that examines as ENOENT is taken; an existing item under the name moves on
        // to the next number.
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            return name;
    }
}

// The answer for a URL mapURL() gave no local path: none (not found), or NUL (encoding).
HLNPluginResult unmapped(const HLNFilesystemURL& url)
{
    return HLNFileErrorResult(url.fullPath() ? HLNFileError::Encoding : HLNFileError::NotFound);
}

HLNPluginResult refusedAsPrivate() { return HLNFileErrorResult(HLNFileError::Security); }

HLNPluginResult okWithoutMessage() { return HLNPluginResult::resultWithStatus(HLNResultStatus::OK); }

HLNPluginResult writeFailed()
{
    // Writes and truncations fail with status Error instead of the IOError default, and with
    // InvalidModification (9) as the code.
    return HLNFileErrorResult(HLNFileError::InvalidModification, HLNResultStatus::Error);
}

HLNPluginResult copyMoveFailed(int error)
{
    // For example, ENOSPC gives QuotaExceeded (10), EACCES gives NoModificationAllowed (6) and
    // ENOENT gives InvalidModification (9).
    return HLNFileErrorResult(HLNFileErrorForErrno(error, HLNFileOperation::CopyMove));
}

// Fills a temporary file beside the destination (`fill` writes the content and answers 0
// or an errno value) and renames it over the destination, so a failure leaves what was
// there; 0 or an errno value.
int writeAtomically(const std::string& root, const plat::MappedPath& destination,
                    const std::function<int(int fd)>& fill)
{
    Located located = locate(root, destination);
    if (!located.folder)
        return located.error;
    // The root itself cannot be replaced by a file.
    if (located.name.empty())
        return EISDIR;
    auto files = plat::FileManager::defaultManager();
    const std::string temporary = temporaryName(located.folder.get(), located.name);
    // O_EXCL with O_NOFOLLOW only ever creates a fresh file, never opening an existing item or a
    // link found under the temporary name.
    plat::UniqueFd fd(::openat(located.folder.get(), temporary.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd)
        return errno;
    int code = fill(fd.get());
    // The content is flushed to disk before the rename, so the destination is never renamed onto a
    // file whose bytes are still unwritten.
    if (!code && ::fsync(fd.get()) != 0)
        code = errno;
    if (code) {
        ::unlinkat(located.folder.get(), temporary.c_str(), 0);
        return code;
    }
    fd.reset();
    // The same folder descriptor is used on both sides, so the temporary is renamed within its
    // folder onto the destination's name.
    if (auto moved = files->moveItemAt(located.folder.get(), temporary, located.folder.get(), located.name);
        moved.isError()) {
        ::unlinkat(located.folder.get(), temporary.c_str(), 0);
        return moved.error().code();
    }
    return 0;
}

}  // namespace

HLNLocalFilesystem::HLNLocalFilesystem(std::string name, std::string root, std::vector<std::string> privateFolders)
    : m_root(std::move(root))
    , m_privateFolders(std::move(privateFolders))
{
    setName(std::move(name));
    // Trailing slashes are dropped, but a lone "/" is kept: "/data/files//" becomes "/data/files"
    // and "/" stays "/".
    while (m_root.size() > 1 && m_root.back() == '/')
        m_root.pop_back();
}

std::optional<plat::MappedPath> HLNLocalFilesystem::mapFullPath(std::string_view fullPath) const
{
    return plat::mapBeneathRoot(m_root, fullPath);
}

std::optional<plat::MappedPath> HLNLocalFilesystem::mapURL(const HLNFilesystemURL& url) const
{
    // A URL without a full path maps to nothing.
    return url.fullPath() ? mapFullPath(*url.fullPath()) : std::nullopt;
}

std::optional<std::string> HLNLocalFilesystem::filesystemPathForFullPath(std::string_view fullPath) const
{
    auto mapped = mapFullPath(fullPath);
    return mapped ? std::optional<std::string>(mapped->local) : std::nullopt;
}

std::optional<std::string> HLNLocalFilesystem::fullPathForFileSystemPath(std::string_view localPath) const
{
    return plat::pathBelowRoot(m_root, localPath);
}

std::optional<HLNFilesystemURL> HLNLocalFilesystem::URLforFullPath(const std::optional<std::string>& fullPath) const
{
    if (!fullPath)
        return std::nullopt;
    std::string escaped = plat::Url::percentEncode(*fullPath, plat::Url::CharacterSet::LegacyUrlAllowed);
    std::string text = std::string(HLNFilesystemURL::kScheme) + "://localhost/" + name()
        + (fullPath->empty() || fullPath->front() == '/' ? "" : "/") + escaped;
    return HLNFilesystemURL::fileSystemURLWithString(text);
}

std::optional<std::string> HLNLocalFilesystem::getMimeTypeFromPath(std::string_view path)
{
    if (auto type = plat::mimeTypeForPath(path))
        return type;
    // The type database has no entry: fall back on what the extension holds.
    const std::string extension = plat::pathExtension(path);
    // The match is on any substring of the extension, so "wave" also gives audio/wav and "scss"
    // also gives text/css.
    if (extension.find("wav") != std::string::npos)
        return std::string("audio/wav");
    if (extension.find("css") != std::string::npos)
        return std::string("text/css");
    return std::nullopt;
}

std::optional<std::string> HLNLocalFilesystem::filesystemPathForURL(const HLNFilesystemURL& url)
{
    if (!url.fullPath())
        return std::nullopt;
    return filesystemPathForFullPath(*url.fullPath());
}

std::optional<HLNFilesystemURL> HLNLocalFilesystem::URLforFilesystemPath(const std::string& localPath)
{
    return URLforFullPath(fullPathForFileSystemPath(localPath));
}

std::string HLNLocalFilesystem::canonicalPath(const plat::MappedPath& path) const
{
    // openBeneath follows no link below the root, so only the root's own path has any.
    char* resolved = ::realpath(m_root.c_str(), nullptr);
    std::string root = resolved ? resolved : m_root;
    std::free(resolved);
    if (path.relative.empty())
        return root;
    // With the root "/data" and the relative path "a/b", the result is "/data/a/b"; with the root
    // "/" it is "/a/b".
    return (root == "/" ? "/" : root + "/") + path.relative;
}

bool HLNLocalFilesystem::isPrivate(const plat::MappedPath& path) const
{
    // Without private folders nothing is private, and realpath is never called.
    if (m_privateFolders.empty())
        return false;
    const std::string canonical = canonicalPath(path);
    return std::any_of(m_privateFolders.begin(), m_privateFolders.end(),
                       [&](const std::string& folder) { return plat::isPathWithinRoot(folder, canonical); });
}

bool HLNLocalFilesystem::touchesPrivateFolder(const plat::MappedPath& path) const
{
    if (m_privateFolders.empty())
        return false;
    const std::string canonical = canonicalPath(path);
    return std::any_of(m_privateFolders.begin(), m_privateFolders.end(), [&](const std::string& folder) {
        // Also true in the other direction, for a folder that contains a private folder, such as
        // the root itself. Removing or replacing such a folder would take the private folder with
        // it.
        return plat::isPathWithinRoot(folder, canonical) || plat::isPathWithinRoot(canonical, folder);
    });
}

HLNValue HLNLocalFilesystem::makeEntryForPath(const std::string& fullPath, bool isDirectory)
{
    // A full path that does not map falls back on the root's local path for the native URL, while
    // the record keeps the full path as given.
    const std::string local = filesystemPathForFullPath(fullPath).value_or(m_root);
    std::string nativeURL;
    if (auto url = plat::Url::fileUrl(local)) {
        // When set, the transformer rewrites the file URL before it is written out, and a
        // directory's native URL also gets a trailing "/".
        if (urlTransformer())
            url = urlTransformer()(*url);
        nativeURL = url->absoluteString();
        if (isDirectory && (nativeURL.empty() || nativeURL.back() != '/'))
            nativeURL += '/';
    }
    // The entry's name is the last component of the path without its query, so "/a/b.txt" with the
    // query "x" gives "b.txt".
    return HLNEntryRecord(isDirectory, fullPath, plat::lastPathComponent(plat::stripQuery(fullPath)), name(),
                          std::move(nativeURL));
}

std::optional<HLNValue> HLNLocalFilesystem::makeEntryForLocalURL(const HLNFilesystemURL& url)
{
    if (!url.fullPath())
        return std::nullopt;
    auto mapped = mapFullPath(*url.fullPath());
    struct stat info {};
    // Unmapped, private and missing items all give none. Because examine sees a final link as a
    // link, such an item is reported as a file.
    if (!mapped || isPrivate(*mapped) || examine(m_root, *mapped, info) != 0)
        return std::nullopt;
    return makeEntryForPath(tidyFullPath(*url.fullPath()), S_ISDIR(info.st_mode));
}

HLNPluginResult HLNLocalFilesystem::entryForLocalURI(const HLNFilesystemURL& url)
{
    // Privacy is checked first, so a private item answers Security (2) and not the NotFound that
    // makeEntryForLocalURL would give.
    if (auto mapped = mapURL(url); mapped && isPrivate(*mapped))
        return refusedAsPrivate();
    if (auto entry = makeEntryForLocalURL(url))
        return HLNPluginResult::resultWithStatusMessageAsDictionary(HLNResultStatus::OK, std::move(*entry));
    return HLNFileErrorResult(HLNFileError::NotFound);
}

HLNPluginResult HLNLocalFilesystem::getFileForURL(const HLNFilesystemURL& baseURL, const std::string& requestedPath,
                                                  const HLNValue& options)
{
    const bool create = flagOption(options, "create");
    const bool exclusive = flagOption(options, "exclusive");
    const bool getDir = flagOption(options, "getDir");
    // ":" is refused as a name; "?" and "#" would end the path of the entry's URL and
    // address another file; NUL ends a local path.
    if (requestedPath.find_first_of(std::string_view(":?#\0", 4)) != std::string::npos)
        return HLNFileErrorResult(HLNFileError::Encoding);
    if (!baseURL.fullPath())
        return HLNFileErrorResult(HLNFileError::NotFound);
    // The requested path is appended to the base's full path (without its query) and then tidied,
    // so "..", "." and doubled slashes are resolved within the name. A result that mapFullPath
    // refuses answers Encoding (5).
    const std::string fullPath = tidyFullPath(
        plat::appendingPathComponent(plat::stripQuery(*baseURL.fullPath()), requestedPath));
    auto mapped = mapFullPath(fullPath);
    if (!mapped)
        return HLNFileErrorResult(HLNFileError::Encoding);
    if (isPrivate(*mapped))
        return refusedAsPrivate();

    struct stat info {};
    const bool exists = examine(m_root, *mapped, info) == 0;
    const bool isDirectory = exists && S_ISDIR(info.st_mode);
    // Without create, an existing item whose kind differs from getDir is TypeMismatch (11) and a
    // missing one is NotFound (1). With create and exclusive, an existing item is PathExists (12).
    // With create alone, an existing item goes straight to the entry.
    if (!create && exists && isDirectory != getDir)
        return HLNFileErrorResult(HLNFileError::TypeMismatch);
    if (!create && !exists)
        return HLNFileErrorResult(HLNFileError::NotFound);
    if (create && exclusive && exists)
        return HLNFileErrorResult(HLNFileError::PathExists);
    if (create && !exists) {
        if (getDir) {
            Located located = locate(m_root, *mapped);
            int error = located.folder ? 0 : located.error;
            // EEXIST counts as success: an item that appeared under the name after the examine
            // above does not fail the call.
            if (!error && ::mkdirat(located.folder.get(), located.name.c_str(), 0777) != 0 && errno != EEXIST)
                error = errno;
            if (error) {
                plat::log("error creating directory: cannot create the folder " + mapped->local + ": "
                          + std::strerror(error));
                return HLNFileErrorResult(HLNFileError::Abort);
            }
        } else {
            // O_EXCL creates only a new file and O_NONBLOCK keeps the open from waiting. The
            // descriptor is closed when created leaves scope, leaving an empty file behind.
            auto created = plat::openBeneath(m_root, mapped->relative, O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK, 0666);
            if (!created && created.error != EEXIST)
                return HLNFileErrorResult(HLNFileError::Abort);
        }
    }
    // The entry's kind follows getDir, not what was found on disk.
    return HLNPluginResult::resultWithStatusMessageAsDictionary(HLNResultStatus::OK, makeEntryForPath(fullPath, getDir));
}

HLNPluginResult HLNLocalFilesystem::getParentForURL(const HLNFilesystemURL& url)
{
    if (!url.fullPath())
        return HLNFileErrorResult(HLNFileError::NotFound);
    if (auto item = mapURL(url); item && isPrivate(*item))
        return refusedAsPrivate();
    // The parent's full path joins every normalised component but the last, each behind a "/".
    // With fewer than two components it is "", the root.
    auto components = plat::pathComponents(plat::normalizePath(plat::stripQuery(*url.fullPath())));
    std::string parent;
    for (std::size_t i = 0; i + 1 < components.size(); ++i)
        parent += "/" + components[i];
    auto mapped = mapFullPath(parent);
    struct stat info {};
    if (!mapped || examine(m_root, *mapped, info) != 0)
        return HLNFileErrorResult(HLNFileError::NotFound);
    return HLNPluginResult::resultWithStatusMessageAsDictionary(HLNResultStatus::OK,
                                                                makeEntryForPath(parent, S_ISDIR(info.st_mode)));
}

HLNPluginResult HLNLocalFilesystem::setMetadataForURL(const HLNFilesystemURL& url, const HLNValue& metadata)
{
    // Every failure here answers a bare Error status without a file error code, except a private
    // item, which answers Security.
    const auto failed = HLNPluginResult::resultWithStatus(HLNResultStatus::Error);
    if (!metadata.is_object() || !url.fullPath())
        return failed;
    auto value = metadata.find(kBackupKey);
    if (value == metadata.end() || !(value->is_number() || value->is_boolean()))
        return failed;
    // true or any non-zero number excludes the item from backup; false or 0 includes it again.
    const bool excluded = value->is_boolean() ? value->get<bool>() : value->get<double>() != 0;
    auto mapped = mapFullPath(*url.fullPath());
    // Privacy is checked before existence, so a private item answers Security whether or not it
    // exists.
    if (mapped && isPrivate(*mapped))
        return refusedAsPrivate();
    struct stat info {};
    if (!mapped || examine(m_root, *mapped, info) != 0)
        return failed;
    // The exclusion is set through the local path, after the item was seen through the root's
    // descriptors.
    if (!plat::FileManager::defaultManager()->setExcludedFromBackup(mapped->local, excluded))
        return failed;
    return okWithoutMessage();
}

// An error from either step, opening the parent folder or removing the item, goes through the
// Remove mapping. For example, ELOOP from a link on the way gives NotFound (1) and EACCES gives
// NoModificationAllowed (6).
HLNPluginResult HLNLocalFilesystem::doRemove(const plat::MappedPath& path)
{
    Located located = locate(m_root, path);
    plat::FileManager::Error error;
    if (!located.folder) {
        error = plat::Error(plat::Error::kErrnoDomain, located.error, std::strerror(located.error));
    } else if (auto removed = plat::FileManager::defaultManager()->removeItemAt(located.folder.get(), located.name);
               removed.isError()) {
        error = removed.releaseError();
    } else {
        return okWithoutMessage();
    }
    plat::log("error removing filesystem entry at " + path.local + ": " + error.reason());
    return HLNFileErrorResult(HLNFileErrorForErrno(error.code(), HLNFileOperation::Remove));
}

HLNPluginResult HLNLocalFilesystem::removeFileAtURL(const HLNFilesystemURL& url)
{
    auto mapped = mapURL(url);
    if (!mapped)
        return unmapped(url);
    // An empty relative path is the root, which is never removed.
    if (mapped->relative.empty())
        return HLNFileErrorResult(HLNFileError::NoModificationAllowed);
    // touchesPrivateFolder is used rather than isPrivate, because removing a folder that holds a
    // private folder would remove that folder too.
    if (touchesPrivateFolder(*mapped))
        return refusedAsPrivate();
    struct stat info {};
    if (examine(m_root, *mapped, info) != 0)
        return HLNFileErrorResult(HLNFileError::NotFound);
    // Only a file or an empty folder reaches doRemove; a non-empty folder answers
    // InvalidModification (9).
    if (S_ISDIR(info.st_mode) && !isEmptyFolder(m_root, *mapped))
        return HLNFileErrorResult(HLNFileError::InvalidModification);
    return doRemove(*mapped);
}

HLNPluginResult HLNLocalFilesystem::recursiveRemoveFileAtURL(const HLNFilesystemURL& url)
{
    auto mapped = mapURL(url);
    if (!mapped)
        return unmapped(url);
    if (mapped->relative.empty())
        return HLNFileErrorResult(HLNFileError::NoModificationAllowed);
    if (touchesPrivateFolder(*mapped))
        return refusedAsPrivate();
    // Unlike removeFileAtURL, there is no existence or emptiness check before doRemove.
    return doRemove(*mapped);
}

HLNPluginResult HLNLocalFilesystem::readEntriesAtURL(const HLNFilesystemURL& url)
{
    auto mapped = mapURL(url);
    if (!mapped)
        return HLNFileErrorResult(HLNFileError::NotFound);
    if (isPrivate(*mapped))
        return refusedAsPrivate();
    // The folder is opened beneath the root. A failure to open or list it, including when the item
    // is a file, answers NotFound (1).
    auto folder = plat::openBeneath(m_root, mapped->relative, O_RDONLY | O_DIRECTORY);
    auto listed = folder ? plat::FileManager::defaultManager()->contentsOfDirectoryAt(folder.fd.get())
                         : plat::ErrorOr<std::vector<std::string>>(plat::Error::fromErrno(folder.error, "cannot open"));
    if (listed.isError())
        return HLNFileErrorResult(HLNFileError::NotFound);
    const std::vector<std::string>& names = listed.value();
    // Children's full paths are built from the mapped relative path: "" for the root and "/a/b"
    // for "a/b", so a child "c" becomes "/a/b/c".
    const std::string folderPath = mapped->relative.empty() ? std::string() : "/" + mapped->relative;
    HLNValue entries = HLNValue::array();
    for (const auto& entryName : names) {
        // Private children are left out of the listing rather than failing it.
        if (isPrivate(*mapFullPath(folderPath + "/" + entryName)))
            continue;
        struct stat info {};
        // A child that cannot be examined, or that is a link, is listed as a file.
        const bool isDirectory = ::fstatat(folder.fd.get(), entryName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISDIR(info.st_mode);
        entries.push_back(makeEntryForPath(folderPath + "/" + entryName, isDirectory));
    }
    return HLNPluginResult::resultWithStatusMessageAsArray(HLNResultStatus::OK, std::move(entries));
}

HLNPluginResult HLNLocalFilesystem::truncateFileAtURL(const HLNFilesystemURL& url, std::uint64_t position)
{
    auto mapped = mapURL(url);
    if (!mapped)
        return unmapped(url);
    if (isPrivate(*mapped))
        return refusedAsPrivate();
    auto file = plat::openBeneath(m_root, mapped->relative, O_WRONLY | O_NONBLOCK);
    if (!file && file.error == ENOENT)  // nothing to cut: the length is 0, nothing is created
        return HLNPluginResult::resultWithStatusMessageAsNSInteger(HLNResultStatus::OK, 0);
    // ELOOP, the opener's answer for a symbolic link, is reported as NotFound (1), the same as a
    // missing path.
    if (!file && file.error == ELOOP)
        return HLNFileErrorResult(HLNFileError::NotFound);
    struct stat info {};
    // Only a regular file is cut. A folder, FIFO or device, or a failed truncation, answers
    // InvalidModification (9) with status Error. On success the answer is the new length, which is
    // the position itself.
    if (!file || ::fstat(file.fd.get(), &info) != 0 || !S_ISREG(info.st_mode)
        || !plat::FileManager::defaultManager()->truncateFile(file.fd.get(), position))
        return writeFailed();
    return HLNPluginResult::resultWithStatusMessageAsNSInteger(HLNResultStatus::OK,
                                                               static_cast<std::int64_t>(position));
}

HLNPluginResult HLNLocalFilesystem::writeToFileAtURL(const HLNFilesystemURL& url, std::span<const std::uint8_t> data, bool append)
{
    auto mapped = mapURL(url);
    if (!mapped)
        return unmapped(url);
    if (isPrivate(*mapped))
        return refusedAsPrivate();
    if (data.empty())  // nothing is opened, so nothing is created
        return HLNPluginResult::resultWithStatusMessageAsNSInteger(HLNResultStatus::OK, 0);
    // Not blocking: a FIFO without a reader must not hold the caller; only regular files
    // are written.
    const int flags = O_WRONLY | O_CREAT | O_NONBLOCK | (append ? O_APPEND : O_TRUNC);
    // O_APPEND writes at the end and O_TRUNC empties the file first. A new file is created with
    // mode 0666, less the process umask.
    auto file = plat::openBeneath(m_root, mapped->relative, flags, 0666);
    struct stat info {};
    // The kind is checked on the open descriptor itself, so the file that was checked is the file
    // that gets written.
    if (!file || ::fstat(file.fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return writeFailed();
    if (!plat::FileManager::defaultManager()->writeAll(file.fd.get(), data.data(), data.size()))
        return writeFailed();
    // The answer is the byte count, and writeAll has written all of the bytes.
    return HLNPluginResult::resultWithStatusMessageAsNSInteger(HLNResultStatus::OK,
                                                               static_cast<std::int64_t>(data.size()));
}

std::optional<HLNLocalFilesystem::OpenedFile> HLNLocalFilesystem::openRegularFile(const HLNFilesystemURL& url) const
{
    // Used by openFileForReading and readFileAtURL. Unmapped, private, missing and non-regular
    // items all give none, without saying which.
    auto mapped = mapURL(url);
    if (!mapped || isPrivate(*mapped))
        return std::nullopt;
    // Not blocking on a FIFO; only a regular file is read, so a device never is.
    auto file = plat::openBeneath(m_root, mapped->relative, O_RDONLY | O_NONBLOCK);
    struct stat info {};
    if (!file || ::fstat(file.fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // The length is the size at open time, and it bounds what the callers read or stream.
    return OpenedFile {std::move(file.fd), static_cast<std::uint64_t>(info.st_size), mapped->local};
}

std::optional<HLNReadableFile> HLNLocalFilesystem::openFileForReading(const HLNFilesystemURL& url,
                                                                      std::int32_t& errorCode)
{
    auto opened = openRegularFile(url);
    if (!opened) {
        auto mapped = mapURL(url);
        // Any failure other than a private item answers NotFound (1), whether the item is missing,
        // a folder or a device.
        errorCode = static_cast<std::int32_t>(mapped && isPrivate(*mapped) ? HLNFileError::Security
                                                                           : HLNFileError::NotFound);
        return std::nullopt;
    }
    return HLNReadableFile {std::move(opened->fd), opened->length, getMimeTypeFromPath(opened->localPath)};
}

void HLNLocalFilesystem::readFileAtURL(const HLNFilesystemURL& url, std::int64_t start, std::int64_t end,
                                       HLNFileReadCallback callback)
{
    auto mapped = mapURL(url);
    const std::string mimeType =
        getMimeTypeFromPath(mapped ? mapped->local : url.fullPath().value_or("")).value_or("*/*");
    auto failed = [&] { callback(std::nullopt, mimeType, static_cast<std::int32_t>(HLNFileError::NotFound)); };
    if (mapped && isPrivate(*mapped))
        return callback(std::nullopt, mimeType, static_cast<std::int32_t>(HLNFileError::Security));
    auto file = openRegularFile(url);
    if (!file)
        return failed();
    const std::uint64_t size = file->length;
    // A negative start reads from 0. A negative end, or one below start, reads to the size, and an
    // end past the size is cut to it. For a 100-byte file, (10, 50) gives 40 bytes from offset 10;
    // (10, -1) gives 90; (-5, 20) gives 20; (150, -1) gives 0.
    const std::uint64_t from = start > 0 ? static_cast<std::uint64_t>(start) : 0;
    std::uint64_t to = end < 0 || end < start ? size : std::min(static_cast<std::uint64_t>(end), size);
    const std::uint64_t length = to > from ? to - from : 0;
    HLNBytes bytes;
    try {
        // A buffer that cannot be allocated answers NotFound, like any other read failure.
        bytes.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return failed();
    } catch (const std::length_error&) {
        return failed();
    }
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // pread reads at an explicit offset and may return fewer bytes than asked, hence the loop;
        // EINTR just retries.
        ssize_t count = ::pread(file->fd.get(), bytes.data() + filled, bytes.size() - filled,
                                static_cast<off_t>(from + filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return failed();
        if (count == 0)  // the file got shorter meanwhile
            break;
        filled += static_cast<std::size_t>(count);
    }
    // The buffer is trimmed to what was read, so a file that shrank gives fewer bytes, still with
    // code 0.
    bytes.resize(filled);
    callback(std::move(bytes), mimeType, 0);
}

void HLNLocalFilesystem::getFileMetadataForURL(const HLNFilesystemURL& url, HLNFileResultCallback callback)
{
    auto mapped = mapURL(url);
    if (mapped && isPrivate(*mapped))
        return callback(refusedAsPrivate());
    struct stat info {};
    // A URL that does not map is treated as ENOENT, which the Metadata mapping turns into NotFound
    // (1); any other errno gives Abort (3).
    const int error = mapped ? examine(m_root, *mapped, info) : ENOENT;
    if (error) {
        plat::log("error getting metadata: " + (mapped ? mapped->local : url.fullPath().value_or("")) + ": "
                  + std::strerror(error));
        callback(HLNFileErrorResult(HLNFileErrorForErrno(error, HLNFileOperation::Metadata), HLNResultStatus::Error));
        return;
    }
    // Only a regular file reports its size; a folder or a link reports 0.
    const std::uint64_t size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    // Seconds and nanoseconds become milliseconds, so 2 s and 500000000 ns give 2500.0.
    const double modified = static_cast<double>(info.st_mtim.tv_sec) * 1000.0
        + static_cast<double>(info.st_mtim.tv_nsec) / 1'000'000.0;
    callback(HLNPluginResult::resultWithStatusMessageAsDictionary(
        HLNResultStatus::OK,
        HLNMetadataRecord(size, plat::mimeTypeForPath(mapped->local).value_or("application/octet-stream"),
                          plat::lastPathComponent(mapped->local), *url.fullPath(), modified)));
}

void HLNLocalFilesystem::copyFileToURL(const HLNFilesystemURL& destinationDirectory, const std::string& newName,
                                       HLNFileSystem& sourceFileSystem, const HLNFilesystemURL& sourceURL, bool copy,
                                       HLNFileResultCallback callback)
{
    auto directory = destinationDirectory.fullPath() ? mapFullPath(*destinationDirectory.fullPath()) : std::nullopt;
    struct stat info {};
    // The destination folder must exist in this file system; a missing one answers NotFound (1).
    if (!directory || examine(m_root, *directory, info) != 0)
        return callback(HLNFileErrorResult(HLNFileError::NotFound));
    const std::string destinationFullPath =
        tidyFullPath(joinFullPath(plat::normalizePath(plat::stripQuery(*destinationDirectory.fullPath())), newName));
    auto destination = mapFullPath(destinationFullPath);
    // A NUL in newName answers Encoding (5), the same as a path that does not map.
    if (!destination || newName.find('\0') != std::string::npos)
        return callback(HLNFileErrorResult(HLNFileError::Encoding));
    if (touchesPrivateFolder(*destination))
        return callback(refusedAsPrivate());

    // A local source is copied or moved through descriptors; any other file system is only read
    // through openFileForReading.
    auto* localSource = dynamic_cast<HLNLocalFilesystem*>(&sourceFileSystem);
    if (!localSource) {
        // Another kind of file system (the photo library): its bytes, streamed into a new
        // file. A move copies.
        std::int32_t errorCode = static_cast<std::int32_t>(HLNFileError::NotFound);
        auto readable = sourceFileSystem.openFileForReading(sourceURL, errorCode);
        // errorCode starts as NotFound (1), which is what gets answered if the source leaves it
        // unchanged; the source's code goes out with status IOError.
        if (!readable)
            return callback(HLNPluginResult::resultWithStatusMessageAsInt(HLNResultStatus::IOError, errorCode));
        // The bytes go into a temporary file beside the destination, which is then renamed over
        // it, so an existing destination is replaced. Any failure answers Abort (3).
        const int error = writeAtomically(m_root, *destination, [&](int fd) {
            auto copied = plat::FileManager::defaultManager()->copyFileBytes(readable->fd.get(), fd);
            return copied.isError() ? copied.error().code() : 0;
        });
        if (error)
            return callback(HLNFileErrorResult(HLNFileError::Abort));
        // The entry is always a file.
        return callback(HLNPluginResult::resultWithStatusMessageAsDictionary(
            HLNResultStatus::OK, makeEntryForPath(destinationFullPath, false)));
    }
    auto source = sourceURL.fullPath() ? localSource->mapFullPath(*sourceURL.fullPath()) : std::nullopt;
    if (!source)
        return callback(HLNFileErrorResult(HLNFileError::NotFound));
    // The source is checked against its own file system's private folders, and the destination
    // against this one's.
    if (localSource->touchesPrivateFolder(*source))
        return callback(refusedAsPrivate());
    callback(copyOrMove(*destination, destinationFullPath, *localSource, *source, copy));
}

HLNPluginResult HLNLocalFilesystem::copyOrMove(const plat::MappedPath& destination,
                                               const std::string& destinationFullPath,
                                               const HLNLocalFilesystem& sourceFileSystem,
                                               const plat::MappedPath& source, bool copy)
{
    // Both sides are reached through their parent folders' descriptors. A missing or unreachable
    // source answers NotFound (1); an unreachable destination folder answers the CopyMove code of
    // its errno.
    Located from = locate(sourceFileSystem.m_root, source);
    Located to = locate(m_root, destination);
    struct stat sourceInfo {};
    if (examine(from, sourceInfo) != 0)
        return HLNFileErrorResult(HLNFileError::NotFound);
    if (!to.folder)
        return copyMoveFailed(to.error);
    struct stat destinationInfo {};
    // A destination that cannot be examined counts as absent.
    const bool destinationExists = examine(to, destinationInfo) == 0;
    const bool sourceIsDirectory = S_ISDIR(sourceInfo.st_mode);
    const bool destinationIsDirectory = destinationExists && S_ISDIR(destinationInfo.st_mode);

    // The same item, however it is written (".", "//", another root naming the same folder).
    if (destinationExists && sourceInfo.st_dev == destinationInfo.st_dev && sourceInfo.st_ino == destinationInfo.st_ino)
        return HLNFileErrorResult(HLNFileError::InvalidModification);
    // Neither may land inside itself. A root may be copied (its folder is read through
    // its own descriptor, as "."), never moved: its folder is not the page's to take away.
    const bool intoItself = sourceIsDirectory
        && plat::isPathWithinRoot(sourceFileSystem.canonicalPath(source), canonicalPath(destination));
    if ((source.relative.empty() && !copy) || destination.relative.empty() || intoItself)
        return HLNFileErrorResult(HLNFileError::InvalidModification);
    if (from.name.empty())
        from.name = ".";
    // A folder may not replace an existing file.
    if (destinationExists && sourceIsDirectory && !destinationIsDirectory)
        return HLNFileErrorResult(HLNFileError::InvalidModification);

    auto files = plat::FileManager::defaultManager();
    plat::FileManager::Error error;
    if (copy) {
        // A copy never replaces anything: any existing destination is PathExists (12).
        if (destinationExists)
            return HLNFileErrorResult(HLNFileError::PathExists);
        if (!plat::succeeded(files->copyItemAt(from.folder.get(), from.name, to.folder.get(), to.name), &error)) {
            (void)files->removeItemAt(to.folder.get(), to.name);
            return copyMoveFailed(error.code());
        }
    } else {
        // A move replaces an existing folder only with a folder, and only when the existing folder
        // is empty. A file onto a folder, or anything onto a non-empty folder, is
        // InvalidModification (9).
        if (destinationIsDirectory && (!sourceIsDirectory || !isEmptyFolder(m_root, destination)))
            return HLNFileErrorResult(HLNFileError::InvalidModification);
        // rename(2) replaces a file, or an empty folder with a folder, in one step.
        if (!plat::succeeded(files->moveItemAt(from.folder.get(), from.name, to.folder.get(), to.name), &error)) {
            // EXDEV means source and destination lie on different devices, where a rename cannot
            // work; any other error answers at once.
            if (error.code() != EXDEV)
                return copyMoveFailed(error.code());
            // Another device: a copy beside the destination, renamed over it, then the
            // source goes.
            const std::string temporary = temporaryName(to.folder.get(), to.name);
            if (!plat::succeeded(files->copyItemAt(from.folder.get(), from.name, to.folder.get(), temporary), &error)
                || !plat::succeeded(files->moveItemAt(to.folder.get(), temporary, to.folder.get(), to.name), &error)) {
                (void)files->removeItemAt(to.folder.get(), temporary);
                return copyMoveFailed(error.code());
            }
            (void)files->removeItemAt(from.folder.get(), from.name);
        }
    }
    // The answer is the destination's entry, with the source's kind.
    return HLNPluginResult::resultWithStatusMessageAsDictionary(
        HLNResultStatus::OK, makeEntryForPath(destinationFullPath, sourceIsDirectory));
}
