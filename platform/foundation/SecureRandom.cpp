/*
 * Fills a buffer from getrandom(), retrying short reads and EINTR, then writes each byte as two
 * lower-case hex digits, high nibble first.
 */
#include "platform/foundation/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace plat {

std::string randomHexSecret(std::size_t byteCount)
{
    std::vector<unsigned char> bytes(byteCount);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // Flags 0 read the kernel's main pool and block until it is initialised.
        ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0)
            filled += static_cast<std::size_t>(got);
        else if (errno != EINTR)
            std::abort();  // no kernel randomness: no secret can be made
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        // Byte 0xa7 becomes "a7".
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xf];
    }
    return hex;
}

}  // namespace plat
