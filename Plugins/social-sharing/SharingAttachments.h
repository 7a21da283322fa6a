#pragma once
// The attachments a page names for sharing, and the copies made of them.
//
// Reference forms (strings): "http…" (https too) a remote file; "www/…" a file of the web
// content folder; "file://…" a file URL; "data:MIME[;df:NAME];base64,DATA" a data URL
// (for files, "data:" may stand anywhere in the text); "assets-library://…" a picture of
// the photo library (pictures only); anything else a local path.
//
// Local files ("www/…", file URLs, paths) are reached only through the file plugin's gate
// (HLNFile::openFileFromPage): a regular file of the page's file systems, links resolved,
// never a private folder. Anything else is no file (one log line per reference), so it
// is an invalid attachment or no picture; what is handed on is the file's resolved path.
//
// Copies (downloads, data URLs, pictures that must become files) go into a private
// folder, one fresh folder per copy under <container>/tmp/SocialSharing/, under the name
// reduced to one safe component; written whole before they appear, never replacing a
// file. Local files are handed over as they are, never copied. Each loader remembers the
// copies it made, so that a flow removes exactly its own.
//
// Downloads and the pictures read from files hold at most plat::kMaximumFetchedSize bytes:
// a longer answer or file gives none (a download's partial copy is removed), so the page
// sees the flow's answer for a missing attachment or picture.
//
// The pure helpers are any thread; a loader is used by one flow at a time, on the
// background queue (downloads wait for their answer there).
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Plugins/file/HLNFile.h"
#include "platform/foundation/Value.h"

namespace plat {
class HttpClient;
class NewFile;
}

namespace sharing {

// A data URL: the MIME type before the first ";", the optional "df:" name up to the next
// ";", the strict base64 of the payload after ";base64,". None when the text holds no
// "data:", no ";base64," marker, or a payload that does not decode.
struct DataUrl {
    std::string mimeType;
    std::optional<std::string> name;
    plat::Bytes data;
};
std::optional<DataUrl> parseDataUrl(std::string_view reference);

// The data URL's header only (MIME type and df: name), without decoding the payload.
struct DataUrlHeader {
    std::string mimeType;
    std::optional<std::string> name;
};
std::optional<DataUrlHeader> parseDataUrlHeader(std::string_view reference);

// The name a copy is stored under: `name` reduced to one path component ("/" and NUL
// removed; "", "." and ".." rejected), else "attachment.<fallbackExtension>".
std::string safeFileName(std::string_view name, std::string_view fallbackExtension);
// The name a data URL's copy carries: its df: name, else "attachment.<MIME subtype>".
std::string dataUrlFileName(const DataUrlHeader& header);
// The name of a remote reference: after the last "/", cut before the first "?".
std::string remoteFileName(std::string_view reference);
// The text before the first "?" (a view into `reference`).
std::string_view basenameFromAttachmentPath(std::string_view reference);
// The MIME type of a file-name extension; none when unknown or none given.
std::optional<std::string> mimeTypeFromFileExtension(std::string_view extension);

// A picture loaded for sharing: its encoded bytes, the name a recipient sees, and the
// local file holding it (the original file, or a copy).
struct LoadedPicture {
    plat::Bytes bytes;
    std::string name;
    std::string path;
};

class AttachmentLoader {
public:
    // `copiesFolder`: the private folder (created 0700 when missing). `fileSystems`: the
    // page's (HLNFile::pageFileSystems), the only places local references reach.
    AttachmentLoader(std::shared_ptr<plat::HttpClient> http, std::string copiesFolder,
                     HLNFile::FileSystems fileSystems);
    ~AttachmentLoader();
    AttachmentLoader(const AttachmentLoader&) = delete;
    AttachmentLoader& operator=(const AttachmentLoader&) = delete;

    // getImage: the picture a reference names; none when it names none.
    std::optional<LoadedPicture> picture(const std::optional<std::string>& reference);
    // getFile: the local file a reference names (a copy for remote files and data URLs);
    // none when there is none. A data URL's text is read where it is, never copied.
    std::optional<std::string> file(std::optional<std::string_view> reference);

    // Stores `data` as a new copy named after `name`; its path, or none (logged).
    std::optional<std::string> storeCopy(std::string_view name, const plat::Bytes& data);

    // The copies this loader made, in order.
    const std::vector<std::string>& copies() const { return m_copies; }
    // Removes exactly those copies (and their fresh folders once empty); forgets them.
    void removeCopies();
    // Forgets the copies without removing them (another program reads them later).
    void keepCopies() { m_copies.clear(); }

private:
    std::optional<std::string> download(const std::string& reference);
    // The resolved path of the regular file a local reference names, through the gate;
    // none (logged once per reference) otherwise.
    std::optional<std::string> localFile(const std::string& reference);
    std::optional<int> freshFolder(std::string* path);
    // Stores what `fill` writes to the new file as a copy named after `name`; its path, or
    // none (logged, nothing left) when `fill` or the write fails.
    std::optional<std::string> storeCopyFrom(std::string_view name, const std::function<bool(plat::NewFile&)>& fill);

    std::shared_ptr<plat::HttpClient> m_http;
    std::string m_folder;
    HLNFile::FileSystems m_fileSystems;
    std::set<std::string> m_refused;
    std::map<std::string, std::optional<std::string>> m_downloads;  // reference -> copy
    std::vector<std::string> m_copies;
};

}  // namespace sharing
