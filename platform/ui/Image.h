#pragma once
// A picture, in one of two forms, with its size in pixels and its scale (pixels per point):
// - encoded: its bytes (PNG or JPEG, as read from a file or made by code); the model reads
//   only the size from the header, and the GTK backend decodes the bytes when it draws them;
// - decoded: its pixels, already made the size they are shown at (a thumbnail, a preview),
//   which the GTK backend hands to a texture as they are, with no decoding. data() is then
//   empty. The pixel buffer is shared, never written once made, so a copy costs a count.
// Immutable; any thread may read it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Size.h"

namespace plat {

// A decoded picture's pixels: four bytes each, in this order.
enum class PixelFormat : std::uint8_t {
    Rgba,               // R G B A, straight alpha (ImageCodec's and ImageDrawing's bitmaps)
    BgraPremultiplied,  // B G R A, alpha premultiplied (cairo's ARGB32 on a little-endian machine)
};

class Image {
public:
    using PixelBuffer = std::shared_ptr<const std::vector<std::uint8_t>>;

    // The picture in `data`, or none when it is no PNG or JPEG whose size can be read.
    static std::shared_ptr<const Image> fromData(Bytes data, double scale = 1);
    // The picture in a file, or none (missing, unreadable, not a picture).
    static std::shared_ptr<const Image> fromFile(const std::string& path, double scale = 1);
    // A picture of the main bundle by name: at a main-screen scale of 2, "<name>@2x.png"
    // (scale 2) when there is one, else "<name>.png" (scale 1). None when neither is
    // there or the name would leave the bundle.
    static std::shared_ptr<const Image> named(std::string_view name);
    // A decoded picture: `height` rows of `stride` bytes (at least `width` pixels each) in
    // `pixels`. None when a side is 0 or the buffer is shorter than the rows.
    static std::shared_ptr<const Image> fromPixels(PixelBuffer pixels, std::uint32_t width, std::uint32_t height,
                                                   std::size_t stride, PixelFormat format, double scale = 1);

    // The encoded bytes (empty for a decoded picture).
    const Bytes& data() const { return m_data; }
    bool isDecoded() const { return m_pixels != nullptr; }
    // A decoded picture's pixels, row length in bytes and format (null, 0 when encoded).
    const PixelBuffer& pixels() const { return m_pixels; }
    std::size_t stride() const { return m_stride; }
    PixelFormat pixelFormat() const { return m_format; }
    std::uint32_t pixelWidth() const { return m_pixelWidth; }
    std::uint32_t pixelHeight() const { return m_pixelHeight; }
    double scale() const { return m_scale; }
    // The size in points (pixels divided by the scale).
    Size size() const { return {m_pixelWidth / m_scale, m_pixelHeight / m_scale}; }

    Image(Bytes data, std::uint32_t pixelWidth, std::uint32_t pixelHeight, double scale);
    Image(PixelBuffer pixels, std::uint32_t pixelWidth, std::uint32_t pixelHeight, std::size_t stride,
          PixelFormat format, double scale);

private:
    Bytes m_data;
    PixelBuffer m_pixels;
    std::size_t m_stride = 0;
    PixelFormat m_format = PixelFormat::Rgba;
    std::uint32_t m_pixelWidth;
    std::uint32_t m_pixelHeight;
    double m_scale;
};

}  // namespace plat
