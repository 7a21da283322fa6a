#pragma once
// A decoded picture's pixels and the orientation it is shown in.
//
// Bitmap: 8-bit RGBA, straight (not premultiplied) alpha, rows top to bottom with no
// padding. ImageOrientation: how the stored pixels are turned to stand upright, in the
// order the phone platform numbers them (0 up, 1 down, 2 left, 3 right, then the four
// mirrored); EXIF numbers them 1, 3, 8, 6, 2, 4, 5, 7 in that order. A Picture is a bitmap
// plus its orientation; its displayed size exchanges width and height for left and right.
// Value types; any thread.
#include <cstdint>
#include <vector>

namespace plat {

struct Bitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, R G B A

    Bitmap() = default;
    Bitmap(std::uint32_t w, std::uint32_t h)
        : width(w)
        , height(h)
        , pixels(static_cast<std::size_t>(w) * h * 4, 0)
    {
    }

    bool empty() const { return width == 0 || height == 0; }
    std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) { return &pixels[(static_cast<std::size_t>(y) * width + x) * 4]; }
    const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const
    {
        return &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    }
};

enum class ImageOrientation : std::uint8_t {
    Up = 0,
    Down = 1,
    Left = 2,
    Right = 3,
    UpMirrored = 4,
    DownMirrored = 5,
    LeftMirrored = 6,
    RightMirrored = 7,
};

// EXIF 1..8 to the orientation (anything else is Up), and back.
ImageOrientation orientationFromExif(int exifOrientation);
int exifFromOrientation(ImageOrientation orientation);
// Left, Right and their mirrors show the bitmap a quarter turn round.
inline bool exchangesSides(ImageOrientation orientation)
{
    return orientation == ImageOrientation::Left || orientation == ImageOrientation::Right
        || orientation == ImageOrientation::LeftMirrored || orientation == ImageOrientation::RightMirrored;
}

struct Picture {
    Bitmap bitmap;
    ImageOrientation orientation = ImageOrientation::Up;

    // The size it is shown at.
    std::uint32_t displayWidth() const { return exchangesSides(orientation) ? bitmap.height : bitmap.width; }
    std::uint32_t displayHeight() const { return exchangesSides(orientation) ? bitmap.width : bitmap.height; }
};

}  // namespace plat
