#pragma once
// Small pictures made in code for tests: whole PNG and JPEG files of one colour that any
// decoder reads, and the start of a PNG for readers of sizes. No library: the PNG's
// pixels stand in stored (uncompressed) deflate blocks, the JPEG is baseline with only
// the DC coefficients an even colour needs. Any thread.
#include <cstdint>
#include <optional>
#include <string>

namespace hln::test {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// A PNG of `colour`: 8-bit RGB, not interlaced.
std::string makePng(std::uint32_t width, std::uint32_t height, Rgb colour = {});
// The start of a PNG up to its header chunk (with its CRC): all a reader of sizes needs.
std::string pngHeader(std::uint32_t width, std::uint32_t height);

// A baseline JPEG of `colour` (YCbCr, no subsampling, decoded back within a step of
// rounding). With an orientation (1 to 8: 1 upright, 6 to be turned a quarter clockwise
// to stand upright...), an EXIF segment that holds it, as cameras write it.
std::string makeJpeg(std::uint32_t width, std::uint32_t height, Rgb colour = {},
                     std::optional<std::uint16_t> exifOrientation = std::nullopt);

}  // namespace hln::test
