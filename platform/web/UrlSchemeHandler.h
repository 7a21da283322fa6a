#pragma once
// A custom URL scheme the app's own web views can load (hlnfile): the request a handler
// gets and the answer it gives. Handlers are registered on the process's WebSession
// before the first web view; the backend calls them on a worker thread, one request at a
// time each, so a handler keeps no per-request state and may block on file reads.
// Plain values; any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/UniqueFd.h"
#include "platform/foundation/Value.h"

namespace plat {

struct UrlSchemeRequest {
    std::string url;
    // The request's headers as WebKit hands them to the scheme handler. What it tells
    // (WebKitGTK 2.50): fetch and XHR carry "Origin" (a no-cors fetch only "Referer");
    // images, scripts, style sheets and media carry neither, and no load carries the
    // fetch metadata headers ("Sec-Fetch-*").
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

struct UrlSchemeResponse {
    int statusCode = 404;
    std::vector<std::pair<std::string, std::string>> headers;
    // The body: the bytes of `file` from its current offset, `fileLength` of them, when it
    // is open (streamed, never read whole); otherwise `body`.
    Bytes body;
    UniqueFd file;
    std::uint64_t fileLength = 0;

    std::optional<std::string> header(std::string_view name) const;
};

using UrlSchemeHandler = std::function<UrlSchemeResponse(const UrlSchemeRequest&)>;

}  // namespace plat
