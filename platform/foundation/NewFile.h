#pragma once
// A new file written whole before it appears: the bytes go to a hidden temporary file in
// the target folder, which commit() syncs and renames to its name without replacing
// anything there (renameat2 with RENAME_NOREPLACE). A writer that is not committed, or
// whose commit fails, leaves no file behind. Readers never see a partial file, and no
// existing file is ever overwritten.
//
// A movable owner of the temporary file; one thread at a time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <sys/types.h>

#include "platform/foundation/UniqueFd.h"

namespace plat {

class NewFile {
public:
    // A temporary file (permissions `mode`) in the folder open as `folderFd` (borrowed: it
    // must stay open until commit or destruction); none, with errno in `error`, when it
    // cannot be made.
    static std::optional<NewFile> create(int folderFd, int* error = nullptr, mode_t mode = 0600);

    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&&) = delete;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    // False (errno in error()) when the bytes could not be written.
    bool write(const void* data, std::size_t size);
    // Syncs (see setSyncOnCommit) and names the file `name` (one path component) in the folder. False when a
    // file of that name exists (error() is EEXIST) or the file could not be finished; the
    // temporary file is then removed, unless `keepOnExists` asks to keep it for another
    // name after EEXIST.
    bool commit(const std::string& name, bool keepOnExists = false);
    int error() const { return m_error; }
    // Whether commit() syncs the bytes to the disk first (the default). A file that need
    // not outlive a crash (a copy in the application's tmp, emptied at its end) skips it.
    void setSyncOnCommit(bool sync) { m_sync = sync; }
    // Removes the temporary file now; nothing can be committed afterwards.
    void discard();

private:
    NewFile(int folderFd, UniqueFd fd, std::string temporaryName);

    int m_folderFd = -1;
    UniqueFd m_fd;
    std::string m_temporaryName;
    bool m_done = false;
    bool m_sync = true;
    int m_error = 0;
};

}  // namespace plat
