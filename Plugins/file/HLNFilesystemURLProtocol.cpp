#include "Plugins/file/HLNFilesystemURLProtocol.h"

#include <algorithm>

#include "Plugins/file/HLNFile.h"
#include "Plugins/file/HLNFilesystemURL.h"
#include "platform/web/WebSession.h"

void HLNFilesystemURLProtocol::registerClass()
{
    auto& session = plat::WebSession::shared();
    const auto schemes = session.urlSchemes();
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
    if (!plugin || url.url() == std::nullopt || url.url()->scheme() != HLNFilesystemURL::kScheme)
        return response;
    auto fileSystem = plugin->filesystemForURL(url);
    if (!fileSystem)
        return response;
    // Streamed from the open file: a local file or a photo-library asset.
    std::int32_t errorCode = 0;
    auto opened = fileSystem->openFileForReading(url, errorCode);
    if (!opened)
        return response;
    response.file = std::move(opened->fd);
    response.fileLength = opened->length;
    response.statusCode = 200;
    if (opened->mimeType)
        response.headers.emplace_back("Content-Type", *opened->mimeType);
    return response;
}
