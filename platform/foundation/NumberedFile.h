#pragma once
// Writes bytes to the next free numbered name in a folder: "<prefix>NNN.<ext>", NNN from
// 001 (four digits and more past 999). Nothing is ever replaced: the bytes go to a hidden
// sibling opened with O_EXCL | O_NOFOLLOW beneath the folder's descriptor, which is then
// renamed into place with RENAME_NOREPLACE; a name taken meanwhile moves on to the next
// number. A failed write removes only its own sibling. Any thread.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"

namespace plat {

// The whole path of the file written.
ErrorOr<std::string> writeNumberedFile(const std::string& folder, std::string_view prefix, std::string_view extension,
                                       std::span<const std::uint8_t> bytes);
// The same with the content written by `fill` to the open descriptor (a copy streamed
// from another file); its error ends the write.
ErrorOr<std::string> writeNumberedFileWith(const std::string& folder, std::string_view prefix,
                                           std::string_view extension,
                                           const std::function<ErrorOr<void>(int fd)>& fill);

}  // namespace plat
