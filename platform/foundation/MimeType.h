#pragma once
// The MIME type of a file name's extension: one table of the types that must come out
// exactly (web content, common media and documents; case-insensitive on the extension),
// then GIO's shared MIME database. A type GIO is only guessing at (its "uncertain" answer,
// or application/octet-stream) counts as none. Bare types, without parameters: callers
// that serve text add their charset. Thread-safe.
#include <optional>
#include <string>
#include <string_view>

namespace plat {

std::optional<std::string> mimeTypeForExtension(std::string_view extension);
// The type of the path's extension (the text after the last "." of its last component).
std::optional<std::string> mimeTypeForPath(std::string_view path);

}  // namespace plat
