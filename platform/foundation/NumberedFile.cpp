/*
 * Writes content to a hidden, randomly named sibling file beneath an open folder descriptor, then
 * renames it to the lowest free "<prefix>NNN.<ext>" name without replacing anything.
 * NumberedFileDraft holds the folder's descriptor, the sibling's descriptor and the sibling's
 * name. create() makes them, the caller writes through fd(), and commit() flushes, closes and
 * renames. discard() runs from the destructor, from move assignment and on every failed commit,
 * and unlinks the sibling while its name is still held. writeNumberedFileWith() and
 * writeNumberedFile() run these steps in one call.
 */
#include "platform/foundation/NumberedFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/SecureRandom.h"
#include <utility>

#include "platform/foundation/UniqueFd.h"

namespace plat {

namespace {

// Numbers tried run from 1 to 999,999; once all of them are taken, commit fails with EEXIST.
constexpr int kMaxNumber = 1'000'000;

std::string numberedName(std::string_view prefix, int number, std::string_view extension)
{
    // "%03d" pads to at least three digits, so prefix "shot", number 7 and extension "png" give
    // "shot007.png", and 1234 stays "shot1234.png"; 16 bytes hold any int.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", number);
    return std::string(prefix) + digits + "." + std::string(extension);
}

// write() may take fewer bytes than offered, so the span is advanced past what was written and the
// rest retried; EINTR retries, and any other error returns at once.
ErrorOr<void> writeAll(int fd, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return Error::fromErrno("cannot write the file");
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace

ErrorOr<NumberedFileDraft> NumberedFileDraft::create(const std::string& folder)
{
    NumberedFileDraft draft;
    draft.m_folder = folder;
    // Every later create, stat, rename and unlink is relative to this descriptor, so they all act
    // on the same folder even if its path changes meanwhile.
    draft.m_directory = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!draft.m_directory)
        return Error::fromErrno("cannot open the folder " + folder);
    // Eight random bytes give 16 hex digits; O_EXCL fails rather than open an existing file of
    // that name, and O_NOFOLLOW refuses a symbolic link there.
    const std::string sibling = ".hln-" + randomHexSecret(8) + ".part";
    draft.m_file = UniqueFd(::openat(draft.m_directory.get(), sibling.c_str(),
                                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!draft.m_file)
        return Error::fromErrno("cannot create a file in " + folder);
    // Set only after the create succeeds, so a failed create leaves discard() nothing to unlink.
    draft.m_sibling = sibling;
    return draft;
}

NumberedFileDraft& NumberedFileDraft::operator=(NumberedFileDraft&& other) noexcept
{
    if (this != &other) {
        // Removes this draft's own sibling before its name is overwritten by the other's.
        discard();
        m_folder = std::move(other.m_folder);
        m_directory = std::move(other.m_directory);
        m_file = std::move(other.m_file);
        // Emptying the other's name keeps its destructor from unlinking the sibling that now
        // belongs here.
        m_sibling = std::exchange(other.m_sibling, {});
    }
    return *this;
}

NumberedFileDraft::~NumberedFileDraft()
{
    discard();
}

void NumberedFileDraft::discard()
{
    m_file.reset();
    // The unlink needs both the name and the folder descriptor; the name is cleared afterwards so
    // a second discard does nothing.
    if (!m_sibling.empty() && m_directory)
        ::unlinkat(m_directory.get(), m_sibling.c_str(), 0);
    m_sibling.clear();
}

ErrorOr<std::string> NumberedFileDraft::commit(std::string_view prefix, std::string_view extension)
{
    // After a commit or a discard the name is empty, so a repeated commit lands here.
    if (m_sibling.empty() || !m_file)
        return Error::fromErrno(EBADF, "the file in " + m_folder + " is no longer open");
    auto fail = [&](Error error) -> ErrorOr<std::string> {
        discard();
        return error;
    };
    // fsync runs before naming so the content is on disk before it appears under its final name;
    // release() passes the descriptor to close() so UniqueFd will not close it again.
    if (::fsync(m_file.get()) != 0 || ::close(m_file.release()) != 0)
        return fail(Error::fromErrno("cannot write the file in " + m_folder));
    for (int number = 1; number < kMaxNumber; ++number) {
        const std::string name = numberedName(prefix, number, extension);
        struct stat existing;
        // A cheap skip over taken names; AT_SYMLINK_NOFOLLOW makes a symbolic link count as taken
        // rather than be followed.
        if (::fstatat(m_directory.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        // A file created between the stat and this rename makes RENAME_NOREPLACE fail with EEXIST,
        // and the loop moves on to the next number; any other error ends the commit.
        if (::renameat2(m_directory.get(), m_sibling.c_str(), m_directory.get(), name.c_str(), RENAME_NOREPLACE) == 0) {
            // With the name cleared, the destructor no longer unlinks the file now living under
            // its numbered name.
            m_sibling.clear();
            return m_folder + "/" + name;
        }
        if (errno != EEXIST)
            return fail(Error::fromErrno("cannot name the file " + name + " in " + m_folder));
    }
    return fail(Error::fromErrno(EEXIST, "no free file name in " + m_folder));
}

ErrorOr<std::string> writeNumberedFileWith(const std::string& folder, std::string_view prefix,
                                           std::string_view extension,
                                           const std::function<ErrorOr<void>(int fd)>& fill)
{
    // When fill fails, TRY returns early and the draft's destructor removes the sibling.
    NumberedFileDraft draft = TRY(NumberedFileDraft::create(folder));
    TRY(fill(draft.fd()));
    return draft.commit(prefix, extension);
}

ErrorOr<std::string> writeNumberedFile(const std::string& folder, std::string_view prefix, std::string_view extension,
                                       std::span<const std::uint8_t> bytes)
{
    return writeNumberedFileWith(folder, prefix, extension, [&](int fd) { return writeAll(fd, bytes); });
}

}  // namespace plat
