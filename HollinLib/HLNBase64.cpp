#include "HollinLib/HLNBase64.h"

#include <array>
#include <cstdint>

#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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

template <typename Byte>
std::string encodeBytes(const Byte* data, std::size_t size)
{
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        std::uint32_t v = (std::uint32_t(std::uint8_t(data[i])) << 16) | (std::uint32_t(std::uint8_t(data[i + 1])) << 8)
                          | std::uint32_t(std::uint8_t(data[i + 2]));
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    std::size_t rest = size - i;
    if (rest > 0) {
        std::uint32_t v = std::uint32_t(std::uint8_t(data[i])) << 16;
        if (rest == 2)
            v |= std::uint32_t(std::uint8_t(data[i + 1])) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace

std::string HLNBase64::encode(const HLNBytes& bytes) { return encodeBytes(bytes.data(), bytes.size()); }

std::string HLNBase64::encode(std::string_view bytes) { return encodeBytes(bytes.data(), bytes.size()); }

std::optional<HLNBytes> HLNBase64::decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    HLNBytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::size_t padding = 0;
        if (last) {
            if (text[i + 3] == '=')
                padding = text[i + 2] == '=' ? 2 : 1;
        }
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4 - padding; ++k) {
            std::int8_t d = kDecode[static_cast<unsigned char>(text[i + k])];
            if (d < 0)
                return std::nullopt;
            v |= std::uint32_t(d) << (18 - 6 * k);
        }
        // Bits below the last full byte must be zero in canonical text ("QR==" is not "QQ==").
        if ((padding == 1 && (v & 0xFF) != 0) || (padding == 2 && (v & 0xFFFF) != 0))
            return std::nullopt;
        out.push_back(std::uint8_t(v >> 16));
        if (padding < 2)
            out.push_back(std::uint8_t(v >> 8));
        if (padding < 1)
            out.push_back(std::uint8_t(v));
    }
    return out;
}

std::optional<std::string> HLNBase64::decodeLeniently(std::string_view text)
{
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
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
    if (count == 1)
        return std::nullopt;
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
    const std::size_t comma = url.find(',');
    if (comma == std::string_view::npos || comma < 5)
        return std::nullopt;
    const std::string header = plat::lowercase(std::string(url.substr(5, comma - 5)));
    const std::string_view payload = url.substr(comma + 1);
    if (plat::endsWith(header, ";base64"))
        return decodeLeniently(payload);
    return plat::Url::percentDecode(payload);
}
