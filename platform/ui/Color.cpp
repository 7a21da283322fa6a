/*
 * Parses colours from names and from hex text: named() searches a fixed table by exact name, and
 * fromHexString scans the digits after the first character and splits the low 24 bits into bytes.
 */
#include "platform/ui/Color.h"

#include <array>
#include <cctype>
#include <limits>
#include <utility>

namespace plat {

namespace {

// The value of one hex digit in either case, or -1 for any other character, which ends a scan.
int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<Color> Color::named(std::string_view name)
{
    static constexpr std::array<std::pair<std::string_view, Color>, 15> kNamed{{
        {"black", {0, 0, 0, 1}},
        {"darkGray", {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}},
        {"lightGray", {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}},
        {"white", {1, 1, 1, 1}},
        {"gray", {0.5, 0.5, 0.5, 1}},
        {"red", {1, 0, 0, 1}},
        {"green", {0, 1, 0, 1}},
        {"blue", {0, 0, 1, 1}},
        {"cyan", {0, 1, 1, 1}},
        {"yellow", {1, 1, 0, 1}},
        {"magenta", {1, 0, 1, 1}},
        {"orange", {1, 0.5, 0, 1}},
        {"purple", {0.5, 0, 0.5, 1}},
        {"brown", {0.6, 0.4, 0.2, 1}},
        {"clear", {0, 0, 0, 0}},
    }};
    for (const auto& [colorName, color] : kNamed) {
        if (colorName == name)
            return color;
    }
    return std::nullopt;
}

std::uint32_t Color::scanHexInt(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    // The prefix is skipped only when a hex digit follows it: "0xZ" reads the leading 0, stops at
    // 'x' and gives 0.
    if (at + 2 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')
        && hexDigitValue(text[at + 2]) >= 0)
        at += 2;
    std::uint64_t value = 0;
    for (; at < text.size(); ++at) {
        const int digit = hexDigitValue(text[at]);
        if (digit < 0)
            break;
        value = (value << 4) | static_cast<std::uint64_t>(digit);
        // The clamp tests the value, not the digit count, so leading zeros never overflow;
        // "123456789" passes 32 bits at its ninth digit and gives 0xFFFFFFFF.
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            value = std::numeric_limits<std::uint32_t>::max();
            break;
        }
    }
    return static_cast<std::uint32_t>(value);
}

Color Color::fromHexString(std::string_view text)
{
    const std::uint32_t value = text.size() < 2 ? 0 : scanHexInt(text.substr(1));
    // Example: "#FF8000" reads 0xFF8000 and gives the bytes 255, 128 and 0 with full alpha; bits
    // above the low 24 are dropped, not read as alpha.
    return fromBytes((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

}  // namespace plat
