#pragma once
// An RGBA colour with components from 0 to 1 (the GTK backend turns it into a
// GdkRGBA). Plain value type, copied freely; no thread affinity.
#include <cstdint>
#include <optional>
#include <string_view>

namespace plat {

struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    // Each 8-bit channel divided by 255.
    static constexpr Color fromBytes(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                     std::uint8_t alpha = 255)
    {
        return {red / 255.0, green / 255.0, blue / 255.0, alpha / 255.0};
    }

    // The platform's named colours: black, darkGray, lightGray, white, gray, red, green,
    // blue, cyan, yellow, magenta, orange, purple, brown and clear (exact case). Any other
    // name gives none.
    static std::optional<Color> named(std::string_view name);

    // The platform scanner's hexadecimal reading: leading white space skipped, an optional
    // "0x"/"0X", then hex digits up to the first other character; nothing read gives 0, a
    // value beyond 32 bits gives 0xFFFFFFFF.
    static std::uint32_t scanHexInt(std::string_view text);
    // The colour of a hex text read from its second character on (the first is the '#'),
    // the low 24 bits as red, green and blue; a text shorter than two characters reads
    // nothing and gives black.
    static Color fromHexString(std::string_view text);

    friend constexpr bool operator==(const Color&, const Color&) = default;
};

}  // namespace plat
