/*
 * Decides whether a local file may be shown and, if so, launches an application on it through the
 * catalog. preview and openIn both go through typeToOpen, which needs a file URL and a claimed
 * type, and needs that type and the type GIO sniffs from the file's first bytes to be document
 * types. preview launches the default application; openIn presents an action sheet and launches
 * the pick from its answer callback. Every call appends a Request.
 */
#include "platform/ui/DocumentInteraction.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/foundation/GUniquePtr.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/ui/AlertPresenter.h"
#include "platform/ui/ScriptedApplicationCatalog.h"
#include "platform/ui/View.h"

namespace plat {

namespace {

// Documents: what a viewer, player or editor shows and nothing runs. Exact types (a
// subtype runs elsewhere: a script is a kind of text/plain, a .jar a kind of zip), the
// raster pictures below, and every audio and video type.
constexpr std::array kDocumentTypes {
    "application/pdf",
    "text/plain",
    "application/rtf",
    "text/rtf",
    "application/msword",
    "application/vnd.ms-excel",
    "application/vnd.ms-powerpoint",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    "application/vnd.openxmlformats-officedocument.presentationml.presentation",
    "application/vnd.oasis.opendocument.text",
    "application/vnd.oasis.opendocument.spreadsheet",
    "application/vnd.oasis.opendocument.presentation",
    "application/vnd.oasis.opendocument.graphics",
    "application/zip",
    "application/x-tar",
    "application/gzip",
    "application/x-compressed-tar",
    "application/x-bzip",
    "application/x-bzip2",
    "application/x-xz",
    "application/x-xz-compressed-tar",
    "application/x-7z-compressed",
    "application/vnd.rar",
};
// Pictures that are pixels only; their aliases and kinds count too (camera raw files and
// multi-page TIFF are kinds of TIFF, the PNM types kinds of one another). Not every image/
// type: SVG may hold script, and EPS is PostScript, a program its viewer runs.
constexpr std::array kRasterPictureTypes {
    "image/png",
    "image/apng",
    "image/jpeg",
    "image/gif",
    "image/webp",
    "image/bmp",
    "image/tiff",
    "image/heif",
    "image/avif",
    "image/jxl",
    "image/jp2",
    "image/vnd.microsoft.icon",
    "image/x-tga",
    "image/x-portable-anymap",
    "image/x-portable-bitmap",
    "image/x-portable-graymap",
    "image/x-portable-pixmap",
};
// A media type counts only with a subtype after the prefix: "video/mp4" does, a bare "video/" does
// not.
constexpr std::array kDocumentMediaPrefixes {"audio/", "video/"};
// What the content of an empty file is: nothing to run.
constexpr std::string_view kEmptyContent = "application/x-zerosize";
// How much of the file the content is sniffed from (what GIO's own sniffing reads).
constexpr std::size_t kSniffLength = 4096;

// Returns the part after the last '/', or the whole path when there is none: "/tmp/b.pdf" gives
// "b.pdf".
std::string fileName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

namespace {
constinit Service<DocumentInteraction> g_service("DocumentInteraction", ServiceThreads::Main, service_order::kUi + 70);
}

Service<DocumentInteraction>& DocumentInteraction::service() { return g_service; }
std::shared_ptr<DocumentInteraction> DocumentInteraction::shared() { return g_service.get(); }

void DocumentInteraction::setShared(std::shared_ptr<DocumentInteraction> interaction)
{
    g_service.replace(std::move(interaction));
}

DocumentInteraction::DocumentInteraction()
    : DocumentInteraction(std::make_shared<ScriptedApplicationCatalog>())
{
}

DocumentInteraction::DocumentInteraction(std::shared_ptr<ApplicationCatalog> catalog)
    : m_catalog(std::move(catalog))
{
}

bool DocumentInteraction::isDocumentType(std::string_view type)
{
    // Three tests in turn: exact membership of the document list, GIO's is-a relation against each
    // raster type (so aliases and subtypes of those count), then the audio and video prefixes.
    if (std::find(kDocumentTypes.begin(), kDocumentTypes.end(), type) != kDocumentTypes.end())
        return true;
    // g_content_type_is_a takes a NUL-terminated string, which a string_view need not be.
    const std::string text(type);
    if (std::any_of(kRasterPictureTypes.begin(), kRasterPictureTypes.end(),
                    [&](const char* raster) { return g_content_type_is_a(text.c_str(), raster); }))
        return true;
    return std::any_of(kDocumentMediaPrefixes.begin(), kDocumentMediaPrefixes.end(),
                       [&](const char* prefix) { return type.starts_with(prefix) && type.size() > std::strlen(prefix); });
}

std::optional<std::string> DocumentInteraction::sniffedType(const std::string& path)
{
    // O_NONBLOCK keeps open from waiting on a FIFO, and O_NOCTTY stops a terminal from becoming
    // the controlling one. fstat on the open descriptor checks the very file that is then read.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    // Any one execute bit, for owner, group or others, is enough to refuse.
    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)
        || (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
        return std::nullopt;
    // Up to 4096 bytes are read; a shorter file passes only the bytes it filled, so the zero
    // padding is never sniffed.
    std::string head(kSniffLength, '\0');
    const auto got = readFully(fd.get(), head.data(), head.size());
    if (!got)
        return std::nullopt;
    const std::size_t filled = *got;
    if (filled == 0)
        return std::string(kEmptyContent);
    // No file name is passed, so the guess rests on content alone; GIO returns a newly allocated
    // string, which GUniquePtr frees.
    GUniquePtr<char> type(g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(head.data()), filled, nullptr));
    if (!type)
        return std::nullopt;
    GUniquePtr<char> mime(g_content_type_get_mime_type(type.get()));
    // When GIO gives no MIME type for the content type, the content type itself is returned.
    return std::string(mime ? mime.get() : type.get());
}

bool DocumentInteraction::isDocument(const std::string& path, const std::optional<std::string>& contentType)
{
    // The claimed type is checked first, so a file whose claimed type already fails is never
    // opened or read.
    if (!contentType || !isDocumentType(*contentType))
        return false;
    const auto content = sniffedType(path);
    // An empty file passes on its claimed type alone.
    return content && (*content == kEmptyContent || isDocumentType(*content));
}

std::optional<std::string> DocumentInteraction::typeToOpen(const Url& file, const std::optional<std::string>& contentType)
{
    // A URL that is not a file URL, or whose path does not decode, gives no path.
    const auto path = file.isFileUrl() ? file.decodedPath() : std::nullopt;
    if (!path) {
        log("DocumentInteraction: not a local file: " + urlForLog(file.absoluteString()));
        return std::nullopt;
    }
    if (!contentType) {
        log("DocumentInteraction: no known content type for " + *path);
        return std::nullopt;
    }
    if (!isDocument(*path, contentType)) {
        log("DocumentInteraction: will not open " + *path + " (" + *contentType
            + "): only documents are opened, and this may be something else");
        return std::nullopt;
    }
    // The claimed type, not the sniffed one, chooses the application.
    return contentType;
}

bool DocumentInteraction::record(Kind kind, const Url& file, const std::optional<std::string>& contentType,
                                 const Rect& rect, const std::shared_ptr<View>& view, bool shown)
{
    // Every request is appended whatever its outcome; returning `shown` lets each caller end with
    // this call.
    m_requests.push_back({kind, file, contentType, rect, view, shown});
    return shown;
}

bool DocumentInteraction::preview(const Url& file, const std::optional<std::string>& contentType)
{
    bool shown = false;
    if (const auto type = typeToOpen(file, contentType)) {
        // The request counts as shown only when a default application exists and its launch
        // succeeds.
        if (const auto application = m_catalog->defaultApplicationForType(*type))
            shown = m_catalog->launch(*application, file);
        else
            log("DocumentInteraction: no application opens " + *type);
    }
    return record(Kind::Preview, file, contentType, {}, nullptr, shown);
}

bool DocumentInteraction::openIn(const Url& file, const std::optional<std::string>& contentType, const Rect& rect,
                                 const std::shared_ptr<View>& view, OpenInCompletion completion)
{
    bool shown = false;
    if (const auto type = typeToOpen(file, contentType)) {
        auto applications = m_catalog->applicationsForType(*type);
        if (applications.empty()) {
            log("DocumentInteraction: no application opens " + *type);
        } else {
            Alert sheet {"Open With", fileName(*file.decodedPath()), {}, std::nullopt, AlertStyle::ActionSheet};
            // Application buttons come first in catalog order and Cancel comes last, so button i
            // names applications[i]; with two applications Cancel is button 2 and fails the bound
            // check below.
            for (const auto& application : applications)
                sheet.buttons.push_back(application.name);
            sheet.buttons.push_back({"Cancel", AlertButtonStyle::Cancel});
            // A pick that comes after this object has gone starts nothing.
            std::weak_ptr<ApplicationCatalog> catalog = m_catalog;
            // The callback copies the applications, the file and the completion, so it uses
            // nothing of this object.
            auto answer = [catalog, applications, file, completion = std::move(completion)](
                              std::optional<std::size_t> button, std::optional<std::string>) {
                std::optional<DesktopApplicationInfo> picked;
                auto live = catalog.lock();
                // No button index, Cancel, a catalog that is gone or a failed launch all leave
                // `picked` empty; the second argument is ignored.
                if (live && button && *button < applications.size() && live->launch(applications[*button], file))
                    picked = applications[*button];
                if (completion)
                    completion(picked);
            };
            // A zero result from the presenter counts as not shown.
            shown = AlertPresenter::shared()->present(sheet, std::move(answer)) != 0;
        }
    }
    return record(Kind::OpenIn, file, contentType, rect, view, shown);
}

}  // namespace plat
