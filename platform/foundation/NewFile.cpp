/*
 * Creates a hidden ".<uuid>.new" file in a borrowed folder fd, collects writes, then commit()
 * optionally syncs it and renames it with RENAME_NOREPLACE. m_done marks the object finished after
 * a commit, discard or move, so the destructor unlinks only a temporary file that is still
 * pending.
 */
#include "platform/foundation/NewFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/foundation/Uuid.h"

namespace plat {

std::optional<NewFile> NewFile::create(int folderFd, int* error, mode_t mode)
{
    // Only a name collision (EEXIST) leads to another random name, up to 100 tries; any other
    // errno returns at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "." + randomUuidString() + ".new";
        UniqueFd fd(::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd)
            return NewFile(folderFd, std::move(fd), std::move(name));
        if (errno != EEXIST) {
            if (error)
                *error = errno;
            return std::nullopt;
        }
    }
    if (error)
        *error = EEXIST;
    return std::nullopt;
}

NewFile::NewFile(int folderFd, UniqueFd fd, std::string temporaryName)
    : m_folderFd(folderFd)
    , m_fd(std::move(fd))
    , m_temporaryName(std::move(temporaryName))
{
}

NewFile::NewFile(NewFile&& other) noexcept
    : m_folderFd(other.m_folderFd)
    , m_fd(std::move(other.m_fd))
    , m_temporaryName(std::move(other.m_temporaryName))
    , m_done(other.m_done)
    , m_sync(other.m_sync)
    , m_error(other.m_error)
{
    // The moved-from object is marked done so its destructor leaves the file now owned by this one
    // alone.
    other.m_done = true;
}

NewFile::~NewFile() { discard(); }

void NewFile::discard()
{
    if (m_done)
        return;
    m_done = true;
    // Closes before unlinking; a failed unlink is ignored.
    m_fd.reset();
    ::unlinkat(m_folderFd, m_temporaryName.c_str(), 0);
}

bool NewFile::write(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Loops over short writes and retries EINTR. A zero-byte write leaves errno unset, so it is
    // reported as EIO.
    while (size > 0 && !m_done) {
        const ssize_t count = ::write(m_fd.get(), bytes, size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            m_error = count < 0 ? errno : EIO;
            return false;
        }
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
    return !m_done;
}

bool NewFile::commit(const std::string& name, bool keepOnExists)
{
    if (m_done)
        return false;
    // A failed fsync discards the file, so nothing half-synced gets the final name.
    if (m_sync && ::fsync(m_fd.get()) != 0) {
        m_error = errno;
        discard();
        return false;
    }
    if (::renameat2(m_folderFd, m_temporaryName.c_str(), m_folderFd, name.c_str(), RENAME_NOREPLACE) == 0) {
        m_done = true;
        m_fd.reset();
        return true;
    }
    m_error = errno;
    // With keepOnExists and EEXIST, the file and fd stay and m_done stays false, so commit can be
    // called again with another name.
    if (!(keepOnExists && m_error == EEXIST))
        discard();
    return false;
}

}  // namespace plat
