/*
 * Checks one multi-byte UTF-8 sequence against the well-formed byte ranges. The lead byte fixes
 * the count of continuation bytes, and for E0, ED, F0 and F4 it narrows the range of the first
 * one. `at` must lie inside the text.
 */
#include "platform/foundation/Utf8.h"

namespace plat {

std::size_t utf8SequenceLength(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    unsigned char low = 0x80, high = 0xBF;
    std::size_t continuation;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation = 2;
        // E0 80 80 (an overlong form) and ED A0 80 (a surrogate) both fail here.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A lone "\xC3" gives size - at = 1, which is not more than 1, so the result is 0.
    if (text.size() - at <= continuation)
        return 0;
    for (std::size_t i = 1; i <= continuation; ++i) {
        const auto c = static_cast<unsigned char>(text[at + i]);
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF))
            return 0;
    }
    return continuation + 1;
}

}  // namespace plat
