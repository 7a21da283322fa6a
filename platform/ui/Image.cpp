/*
 * Builds Image values from encoded bytes, files, bundle resources or shared pixel buffers. Encoded
 * bytes are never decoded here: the PNG and JPEG header walkers only find the pixel size. fromData
 * rejects anything whose size they cannot read or that has a zero side. fromFile reads the whole
 * file into memory and goes through fromData, and named picks a bundle path by screen scale and
 * goes through fromFile.
 */
#include "platform/ui/Image.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include "platform/foundation/Bundle.h"
#include "platform/ui/Screen.h"

namespace plat {

namespace {

// Reads `length` bytes from `at` as one unsigned big-endian number; the caller must make sure at +
// length is within data. Example: bytes 01 02 with length 2 give 258.
std::uint32_t bigEndian(const Bytes& data, std::size_t at, std::size_t length)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < length; ++i)
        value = (value << 8) | data[at + i];
    return value;
}

struct PixelSize {
    std::uint32_t width;
    std::uint32_t height;
};

// PNG: the signature, then the IHDR chunk with width and height.
std::optional<PixelSize> pngSize(const Bytes& data)
{
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (data.size() < 24 || !std::equal(std::begin(kSignature), std::end(kSignature), data.begin()))
        return std::nullopt;
    if (data[12] != 'I' || data[13] != 'H' || data[14] != 'D' || data[15] != 'R')
        return std::nullopt;
    // Width and height are the IHDR chunk's first two 4-byte fields, at offsets 16 and 20. They
    // follow the 8-byte signature, the 4-byte chunk length and the 4-byte type.
    return PixelSize{bigEndian(data, 16, 4), bigEndian(data, 20, 4)};
}

// JPEG: walks the markers up to the first start-of-frame segment.
std::optional<PixelSize> jpegSize(const Bytes& data)
{
    if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return std::nullopt;
    std::size_t at = 2;
    while (at + 4 <= data.size()) {
        if (data[at] != 0xFF)
            return std::nullopt;
        const std::uint8_t marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        const std::size_t length = bigEndian(data, at + 2, 2);
        // Start-of-frame markers are C0 to CF, except C4, C8 and CC, which share that range.
        const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            if (at + 9 > data.size())
                return std::nullopt;
            // A frame header holds the height at offset 5 and the width at 7, after the marker,
            // the length and a precision byte, so the two are read in swapped order.
            return PixelSize{bigEndian(data, at + 7, 2), bigEndian(data, at + 5, 2)};
        }
        if (length < 2)
            return std::nullopt;
        // Skips the two marker bytes and the segment, whose length counts its own two length
        // bytes; a length under 2 was rejected above so the walk always moves forward.
        at += 2 + length;
    }
    return std::nullopt;
}

}  // namespace

Image::Image(Bytes data, std::uint32_t pixelWidth, std::uint32_t pixelHeight, double scale)
    : m_data(std::move(data))
    , m_pixelWidth(pixelWidth)
    , m_pixelHeight(pixelHeight)
    , m_scale(scale > 0 ? scale : 1)
{
}

Image::Image(PixelBuffer pixels, std::uint32_t pixelWidth, std::uint32_t pixelHeight, std::size_t stride,
             PixelFormat format, double scale)
    : m_pixels(std::move(pixels))
    , m_stride(stride)
    , m_format(format)
    , m_pixelWidth(pixelWidth)
    , m_pixelHeight(pixelHeight)
    , m_scale(scale > 0 ? scale : 1)
{
}

std::shared_ptr<const Image> Image::fromPixels(PixelBuffer pixels, std::uint32_t width, std::uint32_t height,
                                               std::size_t stride, PixelFormat format, double scale)
{
    // Rejects a stride with room for fewer than width four-byte pixels, and a buffer shorter than
    // height rows; dividing keeps the checks free of multiplication overflow. Example: width 100,
    // stride 400, height 50 needs 20000 bytes, and 19999 gives 399 < 400.
    if (!pixels || width == 0 || height == 0 || stride / 4 < width || pixels->size() / height < stride)
        return nullptr;
    return std::make_shared<const Image>(std::move(pixels), width, height, stride, format, scale);
}

std::shared_ptr<const Image> Image::fromData(Bytes data, double scale)
{
    auto size = pngSize(data);
    if (!size)
        size = jpegSize(data);
    if (!size || size->width == 0 || size->height == 0)
        return nullptr;
    return std::make_shared<const Image>(std::move(data), size->width, size->height, scale);
}

std::shared_ptr<const Image> Image::fromFile(const std::string& path, double scale)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return nullptr;
    Bytes data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return fromData(std::move(data), scale);
}

std::shared_ptr<const Image> Image::named(std::string_view name)
{
    if (name.empty())
        return nullptr;
    const auto bundle = Bundle::main();
    // Only an exact scale of 2 looks for the @2x file; if that file exists but is no readable
    // picture, the plain one is tried next.
    if (Screen::main()->scale() == 2) {
        if (auto path = bundle->pathForResource(std::string(name) + "@2x", "png"); !path.empty()) {
            if (auto image = fromFile(path, 2))
                return image;
        }
    }
    const auto path = bundle->pathForResource(name, "png");
    return path.empty() ? nullptr : fromFile(path, 1);
}

}  // namespace plat
