#pragma once
// Secrets: random bytes from the kernel's generator (getrandom), written as lower-case
// hexadecimal. For anything that must not be guessed (the loopback origin's cookie, the
// push client's registration token); plain identifiers use randomUuidString(). Aborts
// when the kernel has no randomness to give: nothing safe can be made without it.
// Any thread.
#include <cstddef>
#include <string>

namespace plat {

// `byteCount` random bytes as 2 * byteCount hexadecimal digits.
std::string randomHexSecret(std::size_t byteCount);

}  // namespace plat
