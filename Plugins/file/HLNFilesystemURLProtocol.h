#pragma once
// HLNFilesystemURLProtocol: answers the host's web views' loads of hlnfile URLs, so a page
// can use them as image sources, scripts or links, and read them by script from the
// loopback origin (CORS, see plat::WebSession).
//
// - registerClass() registers the scheme on the web session once, before the first web
//   view (the host's start does it with its plugin list), and with the URL loading so the
//   file-URL engine's tracker lets it through. Until a file plugin has published itself
//   every load answers 404.
// - A hit answers 200 with "Cache-Control: no-cache", the file's MIME type as
//   "Content-Type" (none when its extension has no type) and the whole file, streamed
//   from the open file (HLNFileSystem::openFileForReading): a local file, or a
//   photo-library asset named hlnfile://localhost/assets-library/asset/asset.JPG?id=... Anything else answers 404 with only "Cache-Control: no-cache" and
//   no body: an unknown file system, a path that is not a regular file beneath the file
//   system's root (folders, devices, FIFOs, links, ".." above the root), an asset that is
//   not there or a photo library that refuses access, a load from a web view that is not
//   the host's own.
//
// No state; serve() runs on any thread.
#include "platform/web/UrlSchemeHandler.h"

class HLNFilesystemURLProtocol {
public:
    static void registerClass();
    static plat::UrlSchemeResponse serve(const plat::UrlSchemeRequest& request);
};
