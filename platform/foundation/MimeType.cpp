/*
 * Maps a file extension to a MIME type. Empty or NUL-containing input is rejected; otherwise the
 * lowercased extension is looked up in a fixed table. If the table has no match, GIO guesses from
 * the made-up name "file.<extension>" with no content, and only a certain answer other than
 * application/octet-stream is kept. mimeTypeForPath only extracts the extension and delegates.
 */
#include "platform/foundation/MimeType.h"

#include <gio/gio.h>

#include "platform/foundation/FilePath.h"
#include "platform/foundation/GUniquePtr.h"
#include "platform/foundation/Text.h"

namespace plat {

namespace {

struct ExtensionType {
    std::string_view extension;
    const char* type;
};

// Types the web view must get exactly (module scripts and streaming wasm compile check
// them) and those whose database names differ between systems.
constexpr ExtensionType extensionTypes[] = {
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "application/javascript"},
    {"mjs", "application/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"wasm", "application/wasm"},
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"mov", "video/quicktime"},
    {"3gp", "video/3gpp"},
    {"webm", "video/webm"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"aac", "audio/aac"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"txt", "text/plain"},
    {"xml", "application/xml"},
    {"pdf", "application/pdf"},
    {"zip", "application/zip"},
};

}  // namespace

std::optional<std::string> mimeTypeForExtension(std::string_view extension)
{
    // A NUL would cut the c_str() passed to GIO short, so GIO would judge a different name than
    // the table.
    if (extension.empty() || extension.find('\0') != std::string_view::npos)
        return std::nullopt;
    // Lowercasing applies only to the table lookup; GIO gets the extension as given.
    const std::string lower = lowercase(extension);
    for (const auto& entry : extensionTypes) {
        if (entry.extension == lower)
            return std::string(entry.type);
    }
    const std::string name = "file." + std::string(extension);
    // Starts as TRUE so that an answer is discarded unless GIO reports it as certain.
    gboolean uncertain = TRUE;
    // No content bytes are passed, so GIO judges by name alone; for example, "xcf" becomes
    // "file.xcf".
    GUniquePtr<char> contentType(g_content_type_guess(name.c_str(), nullptr, 0, &uncertain));
    std::optional<std::string> result;
    if (contentType && !uncertain) {
        if (GUniquePtr<char> mime {g_content_type_get_mime_type(contentType.get())}) {
            if (std::string_view(mime.get()) != "application/octet-stream")
                result = mime.get();
        }
    }
    return result;
}

std::optional<std::string> mimeTypeForPath(std::string_view path) { return mimeTypeForExtension(pathExtension(path)); }

}  // namespace plat
