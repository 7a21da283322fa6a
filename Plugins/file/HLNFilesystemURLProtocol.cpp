/*
 * Serves hlnfile loads for the web session. registerClass installs serve as the scheme's handler,
 * and serve resolves the URL to a file system through the published file plugin. It then opens the
 * item for reading and returns a response that streams from the item's descriptor, either whole or
 * as one byte range. Every early return leaves the preset 404 with only the no-cache header.
 */
#include "Plugins/file/HLNFilesystemURLProtocol.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "Plugins/file/HLNFile.h"
#include "Plugins/file/HLNFilesystemURL.h"
#include "platform/net/HttpRequestHead.h"
#include "platform/web/WebSession.h"

void HLNFilesystemURLProtocol::registerClass()
{
    auto& session = plat::WebSession::shared();
    const auto schemes = session.urlSchemes();
    // Registering only when the session does not list the scheme yet keeps a second call from
    // installing a second handler.
    if (std::find(schemes.begin(), schemes.end(), HLNFilesystemURL::kScheme) == schemes.end())
        session.registerUrlScheme(HLNFilesystemURL::kScheme, serve);
}

plat::UrlSchemeResponse HLNFilesystemURLProtocol::serve(const plat::UrlSchemeRequest& request)
{
    plat::UrlSchemeResponse response;
    response.statusCode = 404;
    response.headers = {{"Cache-Control", "no-cache"}};
    auto plugin = HLNFile::filePlugin();
    const auto url = HLNFilesystemURL::fileSystemURLWithString(request.url);
    // The scheme is checked again because an assets-library URL also parses to a file-system name.
    if (!plugin || url.url() == std::nullopt || url.url()->scheme() != HLNFilesystemURL::kScheme)
        return response;
    auto fileSystem = plugin->filesystemForURL(url);
    if (!fileSystem)
        return response;
    // Streamed from the open file: a local file or a photo-library asset.
    std::int32_t errorCode = 0;
    auto opened = fileSystem->openFileForReading(url, errorCode);
    // Any failure to open answers the same 404, whatever code the file system gave.
    if (!opened)
        return response;
    if (opened->mimeType)
        response.headers.emplace_back("Content-Type", *opened->mimeType);
    response.headers.emplace_back("Accept-Ranges", "bytes");
    // One range (a media element seeking, a script's Range header) is answered from its
    // offset; a range past the end is 416; several or a malformed one get the whole file.
    const std::uint64_t total = opened->length;
    // A request without a Range header is passed as an empty text.
    const auto range = plat::http::selectRange(request.header("Range").value_or(""), total);
    switch (range.kind) {
    case plat::http::RangeSelection::Kind::Unsatisfiable:
        response.statusCode = 416;
        response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(total));
        return response;
    case plat::http::RangeSelection::Kind::Partial:
        // The descriptor is moved to the range's first byte so the body streams from there. With
        // first 100 and last 199 of a 1000-byte file, the body is 100 bytes and the header is
        // "bytes 100-199/1000".
        if (::lseek(opened->fd.get(), static_cast<off_t>(range.first), SEEK_SET) < 0)
            return response;
        response.statusCode = 206;
        response.fileLength = range.last - range.first + 1;
        response.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-"
                                                           + std::to_string(range.last) + "/" + std::to_string(total));
        break;
    case plat::http::RangeSelection::Kind::Whole:
        response.statusCode = 200;
        response.fileLength = total;
        break;
    }
    // The descriptor moves into the response, which streams fileLength bytes from its current
    // position.
    response.file = std::move(opened->fd);
    return response;
}
