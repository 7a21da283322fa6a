/*
 * Encodes and decodes standard base64 through tables built at compile time. One table maps each
 * byte to its 6-bit value, or -1 outside the alphabet; a second maps each 12-bit value to its two
 * letters. decode is strict. decodeLeniently skips foreign characters, and decodeDataUrl picks
 * between it and percent-decoding.
 */
#include "HollinLib/HLNBase64.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet, '=' included, stays -1, which is what makes decode reject
// padding found anywhere but the end.
constexpr std::array<std::int8_t, 256> makeDecodeTable()
{
    std::array<std::int8_t, 256> table {};
    for (auto& entry : table)
        entry = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto kDecode = makeDecodeTable();

// Each 12 bits of input as its two letters: two look-ups per three bytes.
struct PairTable {
    char letters[4096][2];
};

// Index i gives letters kAlphabet[i >> 6] and kAlphabet[i & 63]; e.g. i = 65 gives 'B','B'.
constexpr PairTable makePairTable()
{
    PairTable table {};
    for (int i = 0; i < 4096; ++i) {
        table.letters[i][0] = kAlphabet[i >> 6];
        table.letters[i][1] = kAlphabet[i & 63];
    }
    return table;
}

constexpr PairTable kPairs = makePairTable();

template <typename Byte>
std::string encodeBytes(const Byte* data, std::size_t size)
{
    // The output is sized and pre-filled with '=', so the padding is never written: 4 bytes give
    // (6 / 3) * 4 = 8 characters, the last two left as "==".
    std::string out((size + 2) / 3 * 4, '=');
    char* to = out.data();
    const auto* from = reinterpret_cast<const std::uint8_t*>(data);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3, to += 4) {
        // Three bytes make 24 bits, split into two 12-bit table indexes; e.g. 0x00 0x00 0x01 gives
        // v = 1, so "AA" then "AB".
        const std::uint32_t v = (std::uint32_t(from[i]) << 16) | (std::uint32_t(from[i + 1]) << 8) | from[i + 2];
        std::memcpy(to, kPairs.letters[v >> 12], 2);
        std::memcpy(to + 2, kPairs.letters[v & 0xFFF], 2);
    }
    // One left-over byte writes two letters and keeps "=="; two write three and keep "=". E.g. the
    // single byte 0xFF gives v = 0xFF0000, letters 63 and 48: "/w==".
    const std::size_t rest = size - i;
    if (rest > 0) {
        std::uint32_t v = std::uint32_t(from[i]) << 16;
        if (rest == 2)
            v |= std::uint32_t(from[i + 1]) << 8;
        to[0] = kAlphabet[(v >> 18) & 63];
        to[1] = kAlphabet[(v >> 12) & 63];
        if (rest == 2)
            to[2] = kAlphabet[(v >> 6) & 63];
    }
    return out;
}

}  // namespace

std::string HLNBase64::encode(const HLNBytes& bytes) { return encodeBytes(bytes.data(), bytes.size()); }

std::string HLNBase64::encode(std::string_view bytes) { return encodeBytes(bytes.data(), bytes.size()); }

std::optional<HLNBytes> HLNBase64::decode(std::string_view text)
{
    // A length not a multiple of four (missing padding, stray white space) is rejected before any
    // look-up.
    if (text.size() % 4 != 0)
        return std::nullopt;
    // Past this point the text has at least four characters, so reading the last two for padding
    // stays in range.
    if (text.empty())
        return HLNBytes();
    // Padding counts only at the very end. E.g. "QQ==" gives padding 2 and an output of 4 / 4 * 3
    // - 2 = 1 byte.
    const std::size_t padding = text[text.size() - 1] == '=' ? (text[text.size() - 2] == '=' ? 2 : 1) : 0;
    HLNBytes out(text.size() / 4 * 3 - padding);
    std::uint8_t* to = out.data();
    const auto* from = reinterpret_cast<const unsigned char*>(text.data());
    // Every group but the last has four letters; a look-up outside the alphabet is -1,
    // which the OR of the four keeps negative.
    const std::size_t whole = text.size() - 4;
    for (std::size_t i = 0; i < whole; i += 4, to += 3) {
        const std::int32_t a = kDecode[from[i]], b = kDecode[from[i + 1]], c = kDecode[from[i + 2]],
                           d = kDecode[from[i + 3]];
        if ((a | b | c | d) < 0)
            return std::nullopt;
        const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6)
                                | std::uint32_t(d);
        to[0] = std::uint8_t(v >> 16);
        to[1] = std::uint8_t(v >> 8);
        to[2] = std::uint8_t(v);
    }
    std::uint32_t v = 0;
    // Only the non-padding letters of the last group are looked up, so a '=' before the final
    // padding hits -1 and fails.
    for (std::size_t k = 0; k < 4 - padding; ++k) {
        const std::int8_t d = kDecode[from[whole + k]];
        if (d < 0)
            return std::nullopt;
        v |= std::uint32_t(d) << (18 - 6 * k);
    }
    // Bits below the last full byte must be zero in canonical text ("QR==" is not "QQ==").
    if ((padding == 1 && (v & 0xFF) != 0) || (padding == 2 && (v & 0xFFFF) != 0))
        return std::nullopt;
    // Writes exactly as many bytes as the size computed from the padding left room for: 1, 2 or 3.
    to[0] = std::uint8_t(v >> 16);
    if (padding < 2)
        to[1] = std::uint8_t(v >> 8);
    if (padding < 1)
        to[2] = std::uint8_t(v);
    return out;
}

std::optional<std::string> HLNBase64::decodeLeniently(std::string_view text)
{
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    // Padding, white space and any other character outside the alphabet are skipped, so text of
    // any length is read.
    for (const char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else
            continue;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            bytes += static_cast<char>((bits >> 16) & 0xFF);
            bytes += static_cast<char>((bits >> 8) & 0xFF);
            bytes += static_cast<char>(bits & 0xFF);
            bits = 0;
            count = 0;
        }
    }
    // One left-over letter holds 6 bits, less than a byte, so the text is refused.
    if (count == 1)
        return std::nullopt;
    // Two letters hold 12 bits and three hold 18; the top 8 or 16 are the bytes. The low bits left
    // over are not checked, unlike in decode.
    if (count == 2)
        bytes += static_cast<char>((bits >> 4) & 0xFF);
    if (count == 3) {
        bytes += static_cast<char>((bits >> 10) & 0xFF);
        bytes += static_cast<char>((bits >> 2) & 0xFF);
    }
    return bytes;
}

std::optional<std::string> HLNBase64::decodeDataUrl(std::string_view url)
{
    // A comma before index 5 leaves no room for a header and gives nullopt.
    const std::size_t comma = url.find(',');
    if (comma == std::string_view::npos || comma < 5)
        return std::nullopt;
    // The header is the text from index 5 up to the first comma, lower-cased. E.g.
    // "data:text/plain;BASE64,QQ==" gives "text/plain;base64", so "QQ==" is read leniently into
    // the single byte 65.
    const std::string header = plat::lowercase(std::string(url.substr(5, comma - 5)));
    const std::string_view payload = url.substr(comma + 1);
    if (plat::endsWith(header, ";base64"))
        return decodeLeniently(payload);
    // A header without ";base64" means the payload is percent-encoded text.
    return plat::Url::percentDecode(payload);
}
