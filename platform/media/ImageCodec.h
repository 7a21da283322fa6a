#pragma once
// Pictures as encoded bytes: what kind of picture a file or buffer holds (read from its
// first bytes, so a large file that is no picture is never read whole), whether it
// decodes, and its JPEG encoding at a quality. On gdk-pixbuf (libjpeg and libpng behind
// it). Pictures larger than kMaxPixels are refused. Stateless; any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace plat {

struct ImageHeader {
    std::string format;  // gdk-pixbuf's name: "jpeg", "png", "gif", "webp"...
    std::string mimeType;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int orientation = 1;  // EXIF numbering, 1 to 8 (JPEG only; 1 elsewhere)
};

class ImageCodec {
public:
    static constexpr std::uint64_t kMaxPixels = 100'000'000;
    // How much of a file the header is read from.
    static constexpr std::size_t kHeaderLength = 256 * 1024;

    // The header of the picture the bytes begin with; none when they are no picture.
    static std::optional<ImageHeader> readHeader(const std::uint8_t* data, std::size_t size);
    static std::optional<ImageHeader> readHeader(const Bytes& data) { return readHeader(data.data(), data.size()); }
    // The same for the first bytes of the regular file at `path`.
    static std::optional<ImageHeader> readFileHeader(const std::string& path);
    // Whether the bytes decode as a whole picture within the size cap.
    static bool decodes(const Bytes& data);
    // The picture re-encoded as JPEG at `quality` (0 to 1; 1 is libjpeg's 100); none when
    // it does not decode.
    static std::optional<Bytes> encodeJpeg(const Bytes& data, double quality);
};

}  // namespace plat
