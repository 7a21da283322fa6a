/*
 * Turns the page's attachment references into local file paths for sharing. The references can be
 * web URLs, bundle "www/" paths, file URLs and paths, base64 data URLs or asset-library
 * references. Local references pass the file gate and are used where they lie. Everything else
 * becomes a copy, each in its own fresh folder under the copies folder: downloads are streamed to
 * disk and data URLs for plain files are decoded piece by piece. Copies are recorded so
 * removeCopies can delete them and their folders. Picture loading checks a header before reading
 * or decoding whole. Downloads are remembered per reference, and refusals are logged once per
 * reference.
 */
#include "Plugins/social-sharing/SharingAttachments.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "HollinLib/HLNBase64.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MimeType.h"
#include "platform/foundation/NewFile.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/UrlRequest.h"
#include "platform/foundation/WholeFile.h"
#include "platform/media/AssetStore.h"
#include "platform/media/PictureFiles.h"
#include "platform/net/CappedDownload.h"
#include "platform/net/HttpClient.h"

namespace sharing {

namespace {

constexpr std::string_view kBase64Marker = ";base64,";

// The bytes of the regular file at `path`, up to the cap; none when it is no readable
// regular file or larger (logged).
std::optional<plat::Bytes> readRegularFile(const std::string& path)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO, O_NOCTTY keeps a terminal from becoming
    // the controlling one, and O_CLOEXEC keeps the descriptor out of executed children. A failed
    // open returns none without a log line.
    plat::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    // Reads at most kMaximumFetchedSize. A file over the cap, or one that is no regular file,
    // comes back as an error, which is logged with only the file's last path component.
    auto bytes = plat::readWholeRegularFile(fd.get(), plat::kMaximumFetchedSize);
    if (!bytes) {
        plat::log("SocialSharing: " + plat::lastPathComponent(path) + " is left out: " + bytes.error().reason());
        return std::nullopt;
    }
    return std::move(bytes).value();
}

bool isRegularFile(const std::string& path)
{
    struct stat status {};
    // stat follows symbolic links, so a link to a regular file passes; a failed stat gives false.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A picture from the regular file at `path`: its header is read first, so a file that is
// no picture is never read whole.
std::optional<LoadedPicture> pictureFromFile(const std::string& path)
{
    if (!isRegularFile(path) || !plat::pictureFileHeader(path))
        return std::nullopt;
    auto bytes = readRegularFile(path);
    if (!bytes || !plat::decodesAsPicture(*bytes))
        return std::nullopt;
    // The picture is used in place: its path is the file itself, not a copy.
    return LoadedPicture {std::move(*bytes), plat::lastPathComponent(path), path};
}

// For example, "www/img/a.png" becomes the bundle path, then "/", then "www/img/a.png"; callers
// still pass the result through localFile.
std::string bundleFile(const std::string& reference) { return plat::Bundle::main()->path() + "/" + reference; }

// Streams one download, up to the cap, into a new file of a fresh folder; the loader's
// thread waits.
class DownloadToFile final : public plat::CappedDownload {
public:
    DownloadToFile(plat::NewFile file)
        : m_file(std::move(file))
    {
    }

    plat::NewFile& file() { return m_file; }

private:
    // Each received piece goes straight to the file, and the write's result is the answer.
    bool take(const char* data, std::size_t size) override { return m_file.write(data, size); }

    plat::NewFile m_file;
};

// Whether the payload of the data URL `text` begins like a picture: only its first bytes
// are decoded, so a large file that is no picture is decoded once, as a file.
bool dataUrlHoldsPicture(std::string_view text)
{
    // Requires that the text contains the marker, as parseDataUrlHeader has already checked.
    const auto payload = text.substr(text.find(kBase64Marker) + kBase64Marker.size());
    // Integer division rounds down to whole 3-byte groups, so the prefix decodes to at most the
    // header length in bytes; were that length 12, 16 characters would decode to 12 bytes. A
    // shorter payload is decoded whole.
    constexpr std::size_t kPrefix = plat::kPictureHeaderLength / 3 * 4;
    const auto prefix = HLNBase64::decode(payload.size() <= kPrefix ? payload : payload.substr(0, kPrefix));
    return prefix && plat::pictureHeader(*prefix).has_value();
}

// The base64 payload of a data URL whose header parsed.
std::string_view payloadOf(std::string_view reference)
{
    // Requires a parsed header, so both "data:" and the marker are present.
    const auto text = reference.substr(reference.find("data:") + 5);
    return text.substr(text.find(kBase64Marker) + kBase64Marker.size());
}

// Decodes strict base64 into the file piece by piece, so that a large payload is never
// held whole; false when it does not decode (the file then holds a part) or a write failed.
bool decodeInto(plat::NewFile& file, std::string_view payload)
{
    // For example, a 100000-character payload goes in pieces of 65536 and 34464 characters.
    constexpr std::size_t kPiece = 64 * 1024;  // a multiple of 4: pieces end on whole groups
    for (std::size_t at = 0; at < payload.size(); at += kPiece) {
        const auto piece = payload.substr(at, kPiece);
        // Padding ends the text: only the last piece may end with it.
        if (at + kPiece < payload.size() && piece.back() == '=')
            return false;
        const auto bytes = HLNBase64::decode(piece);
        if (!bytes || !file.write(bytes->data(), bytes->size()))
            return false;
    }
    return true;
}

}  // namespace

std::optional<DataUrlHeader> parseDataUrlHeader(std::string_view reference)
{
    // "data:" may stand anywhere in the reference, not only at the start; any text before it is
    // ignored.
    const auto start = reference.find("data:");
    if (start == std::string_view::npos)
        return std::nullopt;
    const auto text = reference.substr(start + 5);
    const auto marker = text.find(kBase64Marker);
    // Only base64 data URLs are taken; one without the marker gives none.
    if (marker == std::string_view::npos)
        return std::nullopt;
    const auto head = text.substr(0, marker);
    DataUrlHeader header;
    // For example, "data:image/png;df:cat.png;base64,AAAA" gives mime type "image/png" and name
    // "cat.png". With no ";" the whole head is the mime type, and "data:;base64,..." gives an
    // empty one.
    header.mimeType = std::string(head.substr(0, head.find(';')));
    if (const auto df = head.find("df:"); df != std::string_view::npos) {
        const auto name = head.substr(df + 3);
        header.name = std::string(name.substr(0, name.find(';')));
    }
    return header;
}

std::optional<DataUrl> parseDataUrl(std::string_view reference)
{
    auto header = parseDataUrlHeader(reference);
    if (!header)
        return std::nullopt;
    // Decodes the whole payload into memory, whereas file() streams it instead.
    auto data = HLNBase64::decode(payloadOf(reference));
    if (!data)
        return std::nullopt;
    return DataUrl {std::move(header->mimeType), std::move(header->name), std::move(*data)};
}

std::string safeFileName(std::string_view name, std::string_view fallbackExtension)
{
    // Only "/" and NUL are removed, so a name stays a single component; for example, "../x"
    // becomes "..x".
    const auto reduce = [](std::string_view text) {
        std::string reduced;
        for (const char c : text) {
            if (c != '/' && c != '\0')
                reduced += c;
        }
        return reduced;
    };
    std::string reduced = reduce(name);
    // An empty result, "." or ".." falls back to "attachment." plus the reduced extension, or to
    // "attachment.bin" when that too is empty, "." or "..". For example, name "/" with extension
    // "png" gives "attachment.png".
    if (!reduced.empty() && reduced != "." && reduced != "..")
        return reduced;
    std::string extension = reduce(fallbackExtension);
    return "attachment." + (extension.empty() || extension == "." || extension == ".." ? std::string("bin") : extension);
}

std::string dataUrlFileName(const DataUrlHeader& header)
{
    // The mime subtype serves as the fallback extension, so "image/png" without a name gives
    // "attachment.png"; a type with no "/" is used whole.
    const auto slash = header.mimeType.rfind('/');
    return safeFileName(header.name.value_or(""),
                        slash == std::string::npos ? header.mimeType : header.mimeType.substr(slash + 1));
}

std::string remoteFileName(std::string_view reference)
{
    const auto slash = reference.rfind('/');
    auto name = slash == std::string_view::npos ? reference : reference.substr(slash + 1);
    return std::string(name.substr(0, name.find('?')));
}

std::string_view basenameFromAttachmentPath(std::string_view reference)
{
    // Cuts at the first "?" only and returns the text before it whole.
    return reference.substr(0, reference.find('?'));
}

std::optional<std::string> mimeTypeFromFileExtension(std::string_view extension)
{
    // An empty extension gives none without a lookup.
    if (extension.empty())
        return std::nullopt;
    return plat::mimeTypeForExtension(extension);
}

AttachmentLoader::AttachmentLoader(std::shared_ptr<plat::HttpClient> http, std::string copiesFolder,
                                   HLNFile::FileSystems fileSystems)
    : m_http(std::move(http))
    , m_folder(std::move(copiesFolder))
    , m_fileSystems(std::move(fileSystems))
{
}

std::optional<std::string> AttachmentLoader::localFile(const std::string& reference)
{
    // Local references are paths and file URLs; the gate's other forms are no sharing form.
    std::string why = "not a file URL or an absolute path";
    // Only text that localPathForText reads as a path or file URL reaches the gate; anything else
    // keeps the default reason.
    auto file = plat::Url::localPathForText(reference) ? HLNFile::openFileFromPage(reference, m_fileSystems, &why)
                                                       : std::nullopt;
    if (file)
        return file->localPath;
    // m_refused makes the log line appear once per distinct reference, but the refusal is returned
    // every time.
    if (m_refused.insert(reference).second)
        plat::log("SocialSharing: " + plat::urlForLog(reference) + " is no file the application may share: " + why);
    return std::nullopt;
}

AttachmentLoader::~AttachmentLoader() = default;

std::optional<int> AttachmentLoader::freshFolder(std::string* path)
{
    if (m_folder.empty()) {
        plat::log("SocialSharing: the application has no folder for copies");
        return std::nullopt;
    }
    std::error_code error;
    // The error is ignored here: if the folder cannot be made, mkdtemp below fails and is logged.
    // The chmod that follows limits the folder to its owner.
    std::filesystem::create_directories(m_folder, error);
    ::chmod(m_folder.c_str(), 0700);
    // mkdtemp replaces the six Xs in place, so `pattern` becomes the new folder's path.
    std::string pattern = m_folder + "/XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        plat::log("SocialSharing: cannot make a folder for a copy in " + m_folder + ": " + std::strerror(errno));
        return std::nullopt;
    }
    // O_PATH with O_DIRECTORY gives a handle to the folder itself, which serves as the base for
    // NewFile::create; O_NOFOLLOW refuses a symbolic link. On failure the empty folder is removed.
    const int fd = ::open(pattern.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::rmdir(pattern.c_str());
        return std::nullopt;
    }
    *path = pattern;
    // `*path` is set only on success, and the caller owns the returned descriptor.
    return fd;
}

std::optional<std::string> AttachmentLoader::storeCopy(std::string_view name, const plat::Bytes& data)
{
    return storeCopyFrom(name, [&](plat::NewFile& file) { return file.write(data.data(), data.size()); });
}

std::optional<std::string> AttachmentLoader::storeCopyFrom(std::string_view name,
                                                           const std::function<bool(plat::NewFile&)>& fill)
{
    std::string folder;
    const auto folderFd = freshFolder(&folder);
    if (!folderFd)
        return std::nullopt;
    // Owns the folder descriptor, so it is closed on every return.
    plat::UniqueFd owner(*folderFd);
    const std::string fileName = safeFileName(name, "bin");
    int error = 0;
    auto file = plat::NewFile::create(owner.get(), &error);
    if (file)
        file->setSyncOnCommit(false);  // tmp is emptied when the application ends
    // The file appears under its name only at commit. Any failure discards it and removes the
    // then-empty folder, so a failed copy leaves nothing behind; when no error number is known,
    // the log blames the data for not decoding.
    if (!file || !fill(*file) || !file->commit(fileName)) {
        if (file) {
            error = file->error();
            file->discard();
        }
        plat::log("SocialSharing: cannot store a copy of " + fileName
                  + (error ? std::string(": ") + std::strerror(error) : std::string(": the data does not decode")));
        ::rmdir(folder.c_str());
        return std::nullopt;
    }
    const std::string path = folder + "/" + fileName;
    // Recorded for removeCopies. Each copy sits alone in its folder, so equal names never clash.
    m_copies.push_back(path);
    return path;
}

std::optional<std::string> AttachmentLoader::download(const std::string& reference)
{
    // Failures are remembered too, so this loader never tries a failed reference again.
    if (const auto known = m_downloads.find(reference); known != m_downloads.end())
        return known->second;
    std::optional<std::string> result;
    const auto url = plat::Url::parse(reference);
    std::string folder;
    // Text that does not parse as a URL, or a loader without an HTTP client, makes no folder and
    // gives none.
    const auto folderFd = url && m_http ? freshFolder(&folder) : std::nullopt;
    if (folderFd) {
        plat::UniqueFd owner(*folderFd);
        const std::string fileName = safeFileName(remoteFileName(reference), "bin");
        int error = 0;
        if (auto file = plat::NewFile::create(owner.get(), &error)) {
            file->setSyncOnCommit(false);  // tmp is emptied when the application ends
            auto delegate = std::make_shared<DownloadToFile>(std::move(*file));
            m_http->start(plat::UrlRequest(*url), {}, delegate);
            // Blocks this thread until the download ends.
            const auto answer = delegate->wait();
            using Outcome = plat::CappedDownload::Result::Outcome;
            // Only a complete load is committed, and a failed commit also ends in a discard.
            if (answer.outcome == Outcome::Loaded && delegate->file().commit(fileName)) {
                result = folder + "/" + fileName;
                m_copies.push_back(*result);
            } else {
                delegate->file().discard();
                // Adds "larger than" the cap for an oversized download, otherwise the HTTP status
                // when it is nonzero, otherwise nothing.
                plat::log("SocialSharing: the download of " + plat::urlForLog(reference) + " failed"
                          + (answer.outcome == Outcome::TooLarge
                                 ? ": larger than " + std::to_string(plat::kMaximumFetchedSize) + " bytes"
                                 : answer.httpStatus ? " (HTTP " + std::to_string(answer.httpStatus) + ")" : ""));
            }
        }
        // Removes the folder whenever there is no copy, including when the file could not be
        // created.
        if (!result)
            ::rmdir(folder.c_str());
    }
    m_downloads[reference] = result;
    return result;
}

std::optional<LoadedPicture> AttachmentLoader::picture(const std::optional<std::string>& reference)
{
    if (!reference)
        return std::nullopt;
    const std::string& text = *reference;
    if (plat::startsWith(text, "http")) {
        const auto copy = download(text);
        return copy ? pictureFromFile(*copy) : std::nullopt;
    }
    if (plat::startsWith(text, "www/") || plat::startsWith(text, "file://")) {
        const auto path = localFile(plat::startsWith(text, "www/") ? bundleFile(text) : text);
        return path ? pictureFromFile(*path) : std::nullopt;
    }
    if (plat::startsWith(text, "data:")) {
        const auto header = parseDataUrlHeader(text);
        // The cheap prefix check comes before the whole payload is decoded, and the full decode is
        // then checked again as a picture.
        auto data = header && dataUrlHoldsPicture(text) ? parseDataUrl(text) : std::nullopt;
        if (!data || !plat::decodesAsPicture(data->data))
            return std::nullopt;
        const std::string name = dataUrlFileName(*header);
        auto path = storeCopy(name, data->data);
        if (!path)
            return std::nullopt;
        return LoadedPicture {std::move(data->data), name, *path};
    }
    if (plat::startsWith(text, "assets-library://")) {
        auto read = plat::AssetStore::shared()->read(text, 0, std::nullopt);
        if (read.lookup.status != plat::AssetLookup::Status::Found || !plat::decodesAsPicture(read.bytes))
            return std::nullopt;
        // "image.jpg" names the copy when the lookup carries no asset.
        const std::string name = read.lookup.asset ? read.lookup.asset->fileName : "image.jpg";
        auto path = storeCopy(name, read.bytes);
        if (!path)
            return std::nullopt;
        return LoadedPicture {std::move(read.bytes), name, *path};
    }
    const auto path = localFile(text);
    return path ? pictureFromFile(*path) : std::nullopt;
}

std::optional<std::string> AttachmentLoader::file(std::optional<std::string_view> reference)
{
    if (!reference)
        return std::nullopt;
    const std::string_view text = *reference;
    std::optional<std::string> path;
    // Unlike picture(), nothing is checked as a picture. Any text containing "data:" counts as a
    // data URL, tested only after "http" and "www/".
    if (plat::startsWith(text, "http")) {
        return download(std::string(text));
    } else if (plat::startsWith(text, "www/")) {
        path = localFile(bundleFile(std::string(text)));
    } else if (text.find("data:") == std::string_view::npos) {
        path = localFile(std::string(text));
    } else {
        const auto header = parseDataUrlHeader(text);
        // Decodes piece by piece into the copy, so a large payload is never held whole.
        const auto copy = header ? storeCopyFrom(dataUrlFileName(*header),
                                                 [&](plat::NewFile& file) { return decodeInto(file, payloadOf(text)); })
                                 : std::nullopt;
        if (!copy)
            plat::log("SocialSharing: a data URL that does not decode is left out");
        return copy;
    }
    return path;
}

void AttachmentLoader::removeCopies()
{
    for (const auto& copy : m_copies) {
        // A file that is already missing (ENOENT) is not logged.
        if (::unlink(copy.c_str()) != 0 && errno != ENOENT)
            plat::log("SocialSharing: cannot remove the copy " + copy + ": " + std::strerror(errno));
        // The copy's fresh folder goes once empty (rmdir never removes anything else).
        ::rmdir(copy.substr(0, copy.rfind('/')).c_str());
    }
    m_copies.clear();
}

}  // namespace sharing
