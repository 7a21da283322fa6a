#include "platform/foundation/NumberedFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/SecureRandom.h"
#include "platform/foundation/UniqueFd.h"

namespace plat {

namespace {

constexpr int kMaxNumber = 1'000'000;

std::string numberedName(std::string_view prefix, int number, std::string_view extension)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", number);
    return std::string(prefix) + digits + "." + std::string(extension);
}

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

ErrorOr<std::string> writeNumberedFileWith(const std::string& folder, std::string_view prefix,
                                           std::string_view extension,
                                           const std::function<ErrorOr<void>(int fd)>& fill)
{
    UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0)
        return Error::fromErrno("cannot open the folder " + folder);
    const std::string sibling = ".hln-" + randomHexSecret(8) + ".part";
    UniqueFd file(::openat(directory.get(), sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0)
        return Error::fromErrno("cannot create a file in " + folder);
    auto discard = [&](Error error) -> ErrorOr<std::string> {
        ::unlinkat(directory.get(), sibling.c_str(), 0);
        return error;
    };
    if (auto filled = fill(file.get()); filled.isError())
        return discard(std::move(filled).error());
    if (::fsync(file.get()) != 0 || ::close(file.release()) != 0)
        return discard(Error::fromErrno("cannot write the file in " + folder));
    for (int number = 1; number < kMaxNumber; ++number) {
        const std::string name = numberedName(prefix, number, extension);
        struct stat existing;
        if (::fstatat(directory.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        if (::renameat2(directory.get(), sibling.c_str(), directory.get(), name.c_str(), RENAME_NOREPLACE) == 0)
            return folder + "/" + name;
        if (errno != EEXIST)
            return discard(Error::fromErrno("cannot name the file " + name + " in " + folder));
    }
    return discard(Error::fromErrno(EEXIST, "no free file name in " + folder));
}

ErrorOr<std::string> writeNumberedFile(const std::string& folder, std::string_view prefix, std::string_view extension,
                                       std::span<const std::uint8_t> bytes)
{
    return writeNumberedFileWith(folder, prefix, extension, [&](int fd) { return writeAll(fd, bytes); });
}

}  // namespace plat
