/*
 * Reads an open descriptor whole once fstat shows a regular file no larger than the cap. It
 * returns the bytes or a WholeFileError.
 */
#include "platform/foundation/WholeFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/foundation/UniqueFd.h"

namespace plat {

ErrorOr<Bytes> readWholeRegularFile(int fd, std::size_t cap)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return Error::fromCode(WholeFileError::NotRegular, "not a regular file");
    if (static_cast<std::uint64_t>(status.st_size) > cap)
        return Error::fromCode(WholeFileError::TooLarge, "larger than " + std::to_string(cap) + " bytes");
    // The size found: a file that grows meanwhile is read as it was.
    Bytes bytes(static_cast<std::size_t>(status.st_size));
    const auto filled = readFully(fd, bytes.data(), bytes.size());
    if (!filled)
        return Error::fromCode(WholeFileError::Unreadable, std::string("cannot be read: ") + std::strerror(errno));
    // Keeps only the count that readFully reports, in case it is below the size fstat gave.
    bytes.resize(*filled);
    return bytes;
}

}  // namespace plat
