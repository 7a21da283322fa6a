#pragma once
// HLNBase64: the strict base64 codec of the bridge (standard alphabet, '=' padding).
// Decoding ignores nothing: white space, line breaks, URL-safe letters, missing or
// misplaced padding and non-zero trailing bits all make the text invalid.
// Stateless; callable from any thread.
#include <optional>
#include <string>
#include <string_view>

#include "HollinLib/HLNValue.h"

class HLNBase64 {
public:
    static std::string encode(const HLNBytes& bytes);
    static std::string encode(std::string_view bytes);
    // The decoded bytes, or nullopt when the text is not strict base64.
    static std::optional<HLNBytes> decode(std::string_view text);
    // The lenient base64 of data URLs: characters outside the alphabet are skipped. None
    // when a single character is left over (no whole byte).
    static std::optional<std::string> decodeLeniently(std::string_view text);
    // The bytes of a "data:" URL: the payload after the first ",", read leniently as
    // base64 when the header before it ends in ";base64" (any case), else percent-decoded.
    // None without a "," or for a payload that does not decode.
    static std::optional<std::string> decodeDataUrl(std::string_view url);
};
