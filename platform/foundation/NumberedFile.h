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
#include "platform/foundation/UniqueFd.h"

namespace plat {

// The whole path of the file written.
ErrorOr<std::string> writeNumberedFile(const std::string& folder, std::string_view prefix, std::string_view extension,
                                       std::span<const std::uint8_t> bytes);
// The same with the content written by `fill` to the open descriptor (a copy streamed
// from another file); its error ends the write.
ErrorOr<std::string> writeNumberedFileWith(const std::string& folder, std::string_view prefix,
                                           std::string_view extension,
                                           const std::function<ErrorOr<void>(int fd)>& fill);

// The same in two steps, for content written over time (a recording): the hidden sibling
// is open for writing from create() on; commit() names it. A draft destroyed without a
// commit removes its sibling. Move-only; one thread at a time.
class NumberedFileDraft {
public:
    static ErrorOr<NumberedFileDraft> create(const std::string& folder);
    NumberedFileDraft(NumberedFileDraft&&) noexcept = default;
    NumberedFileDraft& operator=(NumberedFileDraft&& other) noexcept;
    ~NumberedFileDraft();

    // The sibling's descriptor (open for writing and seeking) until the commit.
    int fd() const { return m_file.get(); }
    // Flushes, closes and names the file; its whole path. After a failure the sibling is gone.
    ErrorOr<std::string> commit(std::string_view prefix, std::string_view extension);

private:
    NumberedFileDraft() = default;
    void discard();

    std::string m_folder;
    UniqueFd m_directory;
    UniqueFd m_file;
    std::string m_sibling;  // empty once committed or discarded
};

}  // namespace plat
