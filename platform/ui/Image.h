#pragma once
// A picture: its encoded bytes (PNG or JPEG, as read from a file or made by code), its
// size in pixels and its scale (pixels per point). The model reads only the size from
// the file's header; the GTK backend decodes the bytes when it draws them. Immutable;
// shared through std::shared_ptr; any thread may read it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/ui/Size.h"

namespace plat {

class Image {
public:
    // The picture in `data`, or none when it is no PNG or JPEG whose size can be read.
    static std::shared_ptr<const Image> fromData(Bytes data, double scale = 1);
    // The picture in a file, or none (missing, unreadable, not a picture).
    static std::shared_ptr<const Image> fromFile(const std::string& path, double scale = 1);
    // A picture of the main bundle by name: at a main-screen scale of 2, "<name>@2x.png"
    // (scale 2) when there is one, else "<name>.png" (scale 1). None when neither is
    // there or the name would leave the bundle.
    static std::shared_ptr<const Image> named(std::string_view name);

    const Bytes& data() const { return m_data; }
    std::uint32_t pixelWidth() const { return m_pixelWidth; }
    std::uint32_t pixelHeight() const { return m_pixelHeight; }
    double scale() const { return m_scale; }
    // The size in points (pixels divided by the scale).
    Size size() const { return {m_pixelWidth / m_scale, m_pixelHeight / m_scale}; }

    Image(Bytes data, std::uint32_t pixelWidth, std::uint32_t pixelHeight, double scale);

private:
    Bytes m_data;
    std::uint32_t m_pixelWidth;
    std::uint32_t m_pixelHeight;
    double m_scale;
};

}  // namespace plat
