/*
 * Large payloads travel in sealed anonymous memory files. The sender's createPayloadFile fills and
 * seals a file, and payloadFileNode appends it to a message's descriptor list as a node naming its
 * index. The receiver's ReceivedPayloadFiles::map checks that index against the list and a
 * per-message bitmask. MappedPayload::map then checks seals, file type and holes before mapping it
 * read-only. MappedPayload owns the mapping and unmaps it on destruction or move-assignment.
 */
#include "platform/web/PayloadFile.h"
#include "platform/web/WebProcessExtensionProtocol.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace plat::webprocess {

int createPayloadFile(const void* data, std::size_t size)
{
#ifndef MFD_NOEXEC_SEAL
// Lets the code build against headers that lack the flag.
#define MFD_NOEXEC_SEAL 0x0008U
#endif
    // Never executable, where the kernel knows the flag (and may insist on it).
    int fd = memfd_create("hollin-payload", MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_NOEXEC_SEAL);
    // A kernel that does not know the flag rejects the call with EINVAL, so the file is made again
    // without it.
    if (fd < 0 && errno == EINVAL)
        fd = memfd_create("hollin-payload", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    const auto* bytes = static_cast<const char*>(data);
    std::size_t written = 0;
    // Writes may be partial, so this loops until every byte is in. An interrupted write is
    // retried, and an error or a zero-byte write fails the whole file. A size of 0 skips the loop
    // and seals an empty file.
    while (written < size) {
        const ssize_t count = ::write(fd, bytes + written, size - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            ::close(fd);
            return -1;
        }
        written += static_cast<std::size_t>(count);
    }
    // Seals come after the writes, since a write seal would block filling the file. The seal seal
    // keeps anyone from changing them later.
    if (::fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<MappedPayload> MappedPayload::map(int fd)
{
    // Growth is not required to be sealed, because growing cannot change or remove bytes already
    // mapped.
    constexpr int kRequiredSeals = F_SEAL_WRITE | F_SEAL_SHRINK;
    const int seals = ::fcntl(fd, F_GET_SEALS);
    struct stat info {};
    if (seals < 0 || (seals & kRequiredSeals) != kRequiredSeals || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)
        || info.st_size < 0)
        return std::nullopt;
    const auto size = static_cast<std::size_t>(info.st_size);
    // A zero size skips mmap, which refuses a zero length.
    if (size == 0)
        return MappedPayload(nullptr, 0);
    // Whole in memory too: a file with holes would make its reader pay for bytes its
    // sender never wrote. The first hole is the end in a file without any (memory files
    // report holes exactly); a block count would also count blocks allocated past the end.
    if (::lseek(fd, 0, SEEK_HOLE) != info.st_size)
        return std::nullopt;
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED)
        return std::nullopt;
    return MappedPayload(data, size);
}

MappedPayload::MappedPayload(MappedPayload&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
}

MappedPayload& MappedPayload::operator=(MappedPayload&& other) noexcept
{
    // Without the self-check, moving into itself would unmap its own data and then keep the
    // dangling pointer.
    if (this != &other) {
        if (m_data)
            ::munmap(m_data, m_size);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

MappedPayload::~MappedPayload()
{
    if (m_data)
        ::munmap(m_data, m_size);
}

GVariant* payloadFileNode(GUnixFDList* files, const void* data, std::size_t size, bool isText)
{
    if (!files || size < kPayloadFileBytes || g_unix_fd_list_get_length(files) >= static_cast<gint>(kMaxPayloadFiles))
        return nullptr;
    const int fd = createPayloadFile(data, size);
    if (fd < 0)
        return nullptr;
    // The list stores a duplicate of the descriptor, so ours is closed whether or not the append
    // worked.
    const int index = g_unix_fd_list_append(files, fd, nullptr);
    ::close(fd);
    return index < 0 ? nullptr : g_variant_new(kFileNode, index, isText);
}

std::optional<MappedPayload> ReceivedPayloadFiles::map(GVariant* node, bool& isText)
{
    static_assert(kMaxPayloadFiles <= sizeof(m_mapped) * 8);
    gint32 index = -1;
    gboolean text = FALSE;
    g_variant_get(node, kFileNode, &index, &text);
    isText = text;
    const gint count = m_files ? g_unix_fd_list_get_length(m_files) : 0;
    // Because index is below count, and count is at most kMaxPayloadFiles (itself at most 32), the
    // shift stays in range: index 3 gives bit 0x8.
    if (count > static_cast<gint>(kMaxPayloadFiles) || index < 0 || index >= count)
        return std::nullopt;
    const auto bit = std::uint32_t(1) << index;
    if (m_mapped & bit)
        return std::nullopt;
    // The bit is set before any check of the file, so a descriptor that fails to map still cannot
    // be tried again.
    m_mapped |= bit;
    // The list hands back a duplicate, which can be closed once mapped, because a mapping outlives
    // its descriptor.
    const int fd = g_unix_fd_list_get(m_files, index, nullptr);
    if (fd < 0)
        return std::nullopt;
    auto payload = MappedPayload::map(fd);
    ::close(fd);
    return payload;
}

}  // namespace plat::webprocess
