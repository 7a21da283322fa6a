#pragma once
// Reading UTF-8 as the JSON reader and writer check it.
#include <cstddef>
#include <string_view>

namespace plat {

// The length (2 to 4) of the well-formed UTF-8 sequence of more than one byte that starts
// at `at` (no overlong form, no surrogate, nothing past U+10FFFF); 0 when there is none.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

}  // namespace plat
