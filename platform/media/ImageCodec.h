#pragma once
// Reads and writes picture files in memory: the header (type, pixel size, EXIF
// orientation) without decoding, decoding into a Bitmap, and encoding a Bitmap as JPEG
// (with a quality) or PNG.
//
// JPEG goes through libjpeg-turbo (greyscale and CMYK come out as RGBA), PNG through libpng
// (palette, grey and 16-bit come out as 8-bit RGBA); GIF, TIFF and BMP are decoded by
// gdk-pixbuf. No library ends the process on a bad file: every failure is an Error of the
// domain "image", and a picture over kMaxPixels is refused before its pixels are
// allocated. Every decode first takes its share of the process's DecodeBudget (the pixels
// it will hold), waiting while other decodes hold the budget, so the cap holds for the
// process too. Stateless; any thread.
#include <cstdint>
#include <span>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/media/Bitmap.h"

namespace plat {

enum class ImageError {
    Unsupported = 1,  // no picture type this codec reads
    Corrupt,          // the type is known but the data does not decode
    TooLarge,         // over kMaxPixels (or a side over kMaxSide)
    EncodeFailed,
};
constexpr const char* errorDomain(ImageError) { return "image"; }

enum class ImageType { Jpeg, Png, Gif, Tiff, Bmp };

struct ImageHeader {
    ImageType type = ImageType::Jpeg;
    std::uint32_t width = 0;   // the stored bitmap's size
    std::uint32_t height = 0;
    int exifOrientation = 1;   // 1..8; 1 when the file says nothing
};

class ImageCodec {
public:
    static constexpr std::uint64_t kMaxPixels = 100'000'000;
    static constexpr std::uint32_t kMaxSide = 65'535;

    // The type, stored size and EXIF orientation, from the bytes' start (JPEG: the marker
    // chain up to the frame header; an EXIF segment before it gives the orientation).
    static ErrorOr<ImageHeader> readHeader(std::span<const std::uint8_t> data);

    struct DecodeOptions {
        // When not zero: the picture will be scaled to fit this size, so a JPEG may be
        // decoded at a reduced scale (1/2, 1/4 or 1/8) as long as the result still covers
        // it. The bitmap then is smaller than the header's size.
        std::uint32_t fitWidth = 0;
        std::uint32_t fitHeight = 0;
        // decodePicture(): store the pixels upright (the orientation applied, the picture's
        // orientation Up). A JPEG's rows are placed while they are decoded, so only the
        // upright bitmap is ever alive; other types are redrawn after decoding.
        bool upright = false;
    };
    // The pixels as stored (the orientation is the header's, not applied; `upright` is
    // decodePicture's).
    static ErrorOr<Bitmap> decode(std::span<const std::uint8_t> data, DecodeOptions options);
    static ErrorOr<Bitmap> decode(std::span<const std::uint8_t> data) { return decode(data, DecodeOptions {}); }
    // decode() plus the header's orientation.
    static ErrorOr<Picture> decodePicture(std::span<const std::uint8_t> data, DecodeOptions options);
    static ErrorOr<Picture> decodePicture(std::span<const std::uint8_t> data)
    {
        return decodePicture(data, DecodeOptions {});
    }

    // libjpeg's quality for a quality of 0..1: clamp(lround(q * 100), 1, 100).
    static int jpegQuality(double quality);
    // JPEG of the bitmap (alpha dropped). A bitmap that is not upright gets an EXIF
    // segment with its Orientation tag.
    static ErrorOr<Bytes> encodeJpeg(const Bitmap& bitmap, double quality,
                                     ImageOrientation orientation = ImageOrientation::Up);
    // PNG, 8-bit RGBA.
    static ErrorOr<Bytes> encodePng(const Bitmap& bitmap);
};

}  // namespace plat
