/*
 * Turns picture bytes in memory into RGBA bitmaps and turns bitmaps back into bytes. readHeader
 * finds the type from the leading bytes and reads the stored size and EXIF orientation without
 * decoding. decode and decodePicture then check the size limits, take a share of the process
 * DecodeBudget sized by decodeFootprint, and hand the bytes to libjpeg, libpng or gdk-pixbuf. Each
 * libjpeg call goes through a small setjmp wrapper that returns -1 on a fatal error. A JPEG can be
 * decoded at a power-of-two reduction for a fit size, or with each row placed straight into an
 * upright bitmap.
 */
#include "platform/media/ImageCodec.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <jpeglib.h>
#include <png.h>

#include "platform/foundation/GRef.h"
#include "platform/media/DecodeBudget.h"
#include "platform/media/ImageDrawing.h"
#include "platform/media/JpegMarkers.h"

namespace plat {

// Maps the EXIF Orientation tag to the enum. 1 and any value outside 2..8 give Up, so a missing or
// bad tag never fails.
ImageOrientation orientationFromExif(int exifOrientation)
{
    switch (exifOrientation) {
    case 3: return ImageOrientation::Down;
    case 8: return ImageOrientation::Left;
    case 6: return ImageOrientation::Right;
    case 2: return ImageOrientation::UpMirrored;
    case 4: return ImageOrientation::DownMirrored;
    case 5: return ImageOrientation::LeftMirrored;
    case 7: return ImageOrientation::RightMirrored;
    default: return ImageOrientation::Up;
    }
}

int exifFromOrientation(ImageOrientation orientation)
{
    // Indexed by the enum's underlying value. For this to invert orientationFromExif, the
    // enumerators must run Up, Down, Left, Right, UpMirrored, DownMirrored, LeftMirrored,
    // RightMirrored in that order. The & 7 keeps the index inside the eight entries.
    static constexpr int kExif[] = {1, 3, 8, 6, 2, 4, 5, 7};
    return kExif[static_cast<int>(orientation) & 7];
}

namespace {

// --- libjpeg ---
//
// libjpeg reports a fatal error by calling error_exit, whose default ends the process. Ours
// jumps back to the setjmp of the function that called into the library. Those functions
// hold no C++ objects, so the jump skips no destructor; the caller owns the library's
// structure and destroys it after they return.

struct JpegErrorManager {
    // Must stay the first member: info->err points at it, and jpegErrorExit casts that pointer
    // back to the whole manager.
    jpeg_error_mgr base;
    // Set by each wrapper just before it calls into libjpeg, so a longjmp lands in the wrapper
    // that set it last.
    std::jmp_buf jump;
    // Formatted text of the fatal error; the callers put it into the Error they return.
    char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr info)
{
    // The cast is valid only because base is the first member.
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    // Control returns to the wrapper's setjmp, which then returns -1; the caller still owns the
    // library struct and destroys it.
    std::longjmp(manager->jump, 1);
}

// Drops warnings and trace messages instead of printing them.
void jpegQuiet(j_common_ptr) {}

void installJpegErrors(JpegErrorManager* manager)
{
    // The callers set info.err and call this before jpeg_create_*, so errors raised during
    // creation already use this manager.
    jpeg_std_error(&manager->base);
    manager->base.error_exit = jpegErrorExit;
    manager->base.output_message = jpegQuiet;
    manager->message[0] = '\0';
}

// Reads markers up to the frame header and picks the output color space. CMYK and YCCK files come
// out as four-channel CMYK for cmykToRgba to convert later; every other file, greyscale included,
// comes out as RGBA. Returns 0, or -1 with the text in errors->message.
int jpegStartDecode(jpeg_decompress_struct* info, JpegErrorManager* errors, const unsigned char* data,
                    unsigned long size)
{
    // setjmp returns 0 when first called and nonzero when jpegErrorExit jumps back.
    if (setjmp(errors->jump))
        return -1;
    jpeg_mem_src(info, data, size);
    jpeg_read_header(info, TRUE);
    if (info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK)
        info->out_color_space = JCS_CMYK;
    else
        info->out_color_space = JCS_EXT_RGBA;
    return 0;
}

// Sets a scale of 1/scaleDenominator and lets libjpeg compute output_width and output_height.
// These round up: 1001 pixels wide at 1/8 gives 126.
int jpegCalcOutput(jpeg_decompress_struct* info, JpegErrorManager* errors, unsigned scaleDenominator)
{
    if (setjmp(errors->jump))
        return -1;
    info->scale_num = 1;
    info->scale_denom = scaleDenominator;
    jpeg_calc_output_dimensions(info);
    return 0;
}

// Each row goes to `out` + its number times `stride`; with `place`, it goes to `out` (one
// row's room) and then place(context, its number, out).
using PlaceRow = void (*)(void* context, unsigned y, const unsigned char* row);
// Decodes every scanline in order. Without place, out must hold output_height rows of stride
// bytes. With place, out is a single reused row, and place must copy it before the next scanline
// overwrites it.
int jpegReadPixels(jpeg_decompress_struct* info, JpegErrorManager* errors, unsigned char* out, std::size_t stride,
                   PlaceRow place, void* context)
{
    if (setjmp(errors->jump))
        return -1;
    jpeg_start_decompress(info);
    while (info->output_scanline < info->output_height) {
        const unsigned y = info->output_scanline;
        JSAMPROW row = place ? out : out + static_cast<std::size_t>(y) * stride;
        jpeg_read_scanlines(info, &row, 1);
        if (place)
            place(context, y, out);
    }
    // Runs under the same setjmp, so an error raised while finishing still returns -1.
    jpeg_finish_decompress(info);
    return 0;
}

// Encodes tightly packed RGBA rows at a libjpeg quality into a buffer that jpeg_mem_dest
// allocates. *out belongs to the caller, even after a failure. The APP1 marker has to come after
// jpeg_start_compress and before the first scanline, which is the order used here.
int jpegCompress(jpeg_compress_struct* info, JpegErrorManager* errors, const unsigned char* pixels,
                 std::uint32_t width, std::uint32_t height, int quality, const unsigned char* app1,
                 unsigned app1Size, unsigned char** out, unsigned long* outSize)
{
    if (setjmp(errors->jump))
        return -1;
    jpeg_mem_dest(info, out, outSize);
    info->image_width = width;
    info->image_height = height;
    info->input_components = 4;
    // With four input components in JCS_EXT_RGBA, the fourth byte of each pixel is not encoded, so
    // alpha is dropped.
    info->in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, quality, TRUE);
    jpeg_start_compress(info, TRUE);
    if (app1)
        jpeg_write_marker(info, JPEG_APP0 + 1, app1, app1Size);
    while (info->next_scanline < info->image_height) {
        // Row n starts at n * width * 4 bytes. The const_cast is there only because JSAMPROW is a
        // non-const pointer.
        JSAMPROW row = const_cast<unsigned char*>(pixels) + static_cast<std::size_t>(info->next_scanline) * width * 4;
        jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
    return 0;
}

// Builds an ImageError::Corrupt error reading "cannot decode the PNG picture: <detail>". The colon
// and detail are left off when detail is null or empty.
Error corrupt(const char* what, const char* detail)
{
    std::string reason = std::string("cannot decode the ") + what + " picture";
    if (detail && *detail)
        reason += std::string(": ") + detail;
    return Error::fromCode(ImageError::Corrupt, reason);
}

ErrorOr<void> checkSize(std::uint64_t width, std::uint64_t height)
{
    if (width == 0 || height == 0)
        return Error::fromCode(ImageError::Corrupt, "the picture has no pixels");
    // The short-circuit means the product is computed only when both sides are at most 65535, so
    // it fits easily in 64 bits. A 20000 by 6000 picture gives 120,000,000 pixels and is refused,
    // even though each side is allowed.
    if (width > ImageCodec::kMaxSide || height > ImageCodec::kMaxSide || width * height > ImageCodec::kMaxPixels)
        return Error::fromCode(ImageError::TooLarge, "the picture is " + std::to_string(width) + "x"
                                                         + std::to_string(height) + " pixels, more than "
                                                         + std::to_string(ImageCodec::kMaxPixels) + " allowed");
    return {};
}

// The CMYK libjpeg gives (inverted when an Adobe segment says so) as RGBA, in place.
void cmykToRgba(Bitmap& bitmap, bool inverted)
{
    // Works on four-byte pixels in place. Values that are not already inverted are flipped first,
    // so in both cases c, m, y and k hold 255 minus the ink. Each channel then becomes channel * k
    // / 255: c = 200 with k = 128 gives 100. Alpha is set opaque.
    for (std::size_t at = 0; at < bitmap.pixels.size(); at += 4) {
        std::uint8_t* p = &bitmap.pixels[at];
        unsigned c = p[0], m = p[1], y = p[2], k = p[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        p[0] = static_cast<std::uint8_t>(c * k / 255);
        p[1] = static_cast<std::uint8_t>(m * k / 255);
        p[2] = static_cast<std::uint8_t>(y * k / 255);
        p[3] = 255;
    }
}

// Where the pixels of a stored w by h bitmap go in the upright one (the orientation
// applied: mirror, then turn, as ImageDrawing draws it): pixel (x, y) lands at index
// origin + x * stepX + y * stepY of the upright bitmap, whose width is `width`.
struct UprightPlacement {
    // The upright bitmap's size; the sides swap for orientations that turn the picture.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // origin and the steps count pixels, not bytes; placeUpright multiplies by 4.
    std::int64_t origin = 0;
    std::int64_t stepX = 1;
    std::int64_t stepY = 0;
    // Null as returned by uprightPlacement; the caller points it at the allocated upright bitmap
    // before any row is placed.
    unsigned char* pixels = nullptr;
    std::uint32_t rowWidth = 0;  // the stored width
};

UprightPlacement uprightPlacement(ImageOrientation orientation, std::uint32_t w, std::uint32_t h)
{
    // Example: Right with w = 3 and h = 2 turns, so W = 2 and H = 3, and the steps are {1, 2, -1}.
    // Stored (0,0) lands at index 1, the top-right pixel. Stored (2,0) lands at 5, the
    // bottom-right. Stored (0,1) lands at 0.
    const bool turned = exchangesSides(orientation);
    const std::int64_t W = turned ? h : w;
    const std::int64_t H = turned ? w : h;
    const std::int64_t last = (H - 1) * W;  // the upright bitmap's last row
    struct Steps {
        std::int64_t origin, stepX, stepY;
    };
    Steps steps {0, 1, W};
    switch (orientation) {
    case ImageOrientation::Up: steps = {0, 1, W}; break;
    case ImageOrientation::Down: steps = {last + W - 1, -1, -W}; break;
    case ImageOrientation::Right: steps = {W - 1, W, -1}; break;
    case ImageOrientation::Left: steps = {last, -W, 1}; break;
    case ImageOrientation::UpMirrored: steps = {W - 1, -1, W}; break;
    case ImageOrientation::DownMirrored: steps = {last, 1, -W}; break;
    case ImageOrientation::LeftMirrored: steps = {0, W, 1}; break;
    case ImageOrientation::RightMirrored: steps = {last + W - 1, -W, -1}; break;
    }
    return {static_cast<std::uint32_t>(W), static_cast<std::uint32_t>(H), steps.origin, steps.stepX, steps.stepY,
            nullptr, w};
}

// Called by jpegReadPixels for stored row y. It starts at origin + y * stepY, advances stepX for
// each pixel, and copies four bytes each time. Up's steps {0, 1, W} reduce this to a plain row
// copy to y * W.
void placeUpright(void* context, unsigned y, const unsigned char* row)
{
    const auto& p = *static_cast<const UprightPlacement*>(context);
    std::int64_t at = p.origin + static_cast<std::int64_t>(y) * p.stepY;
    for (std::uint32_t x = 0; x < p.rowWidth; ++x, at += p.stepX)
        std::memcpy(p.pixels + at * 4, row + static_cast<std::size_t>(x) * 4, 4);
}

// The reduced scale (1, 2, 4 or 8) a JPEG of that size is decoded at for `options`.
unsigned jpegScaleDenominator(std::uint32_t width, std::uint32_t height, const ImageCodec::DecodeOptions& options)
{
    // Without both fit sides, the JPEG is decoded at full size.
    if (!options.fitWidth || !options.fitHeight)
        return 1;
    // The scale the fit will use, whichever way the picture turns; a reduced decode must
    // not go below it.
    const double w = width;
    const double h = height;
    // Taking the larger of the two orientations keeps enough pixels whichever way the picture is
    // later turned. For 4000 by 3000 fit to 1000 by 500: the first min is 0.1667 and the second is
    // 0.125. The scale is 0.1667, and 1/8 is below it, so 4 is chosen.
    const double scale = std::max(std::min(options.fitWidth / w, options.fitHeight / h),
                                  std::min(options.fitWidth / h, options.fitHeight / w));
    // Tries the largest reduction first, so the smallest bitmap that still covers the fit scale is
    // chosen. Any scale above 1/2 keeps the full size.
    for (unsigned candidate : {8u, 4u, 2u}) {
        if (1.0 / candidate >= scale)
            return candidate;
    }
    return 1;
}

// Decodes at jpegScaleDenominator's reduced scale. For a non-Up orientation, each row goes through
// placeUpright into a bitmap of the turned size, so the only extra memory is one row. The Destroy
// guard frees the libjpeg struct on every return, including after a wrapper returned -1.
ErrorOr<Bitmap> decodeJpeg(std::span<const std::uint8_t> data, const ImageCodec::DecodeOptions& options,
                           ImageOrientation upright = ImageOrientation::Up)
{
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    info.err = &errors.base;
    installJpegErrors(&errors);
    jpeg_create_decompress(&info);
    struct Destroy {
        jpeg_decompress_struct* info;
        ~Destroy() { jpeg_destroy_decompress(info); }
    } destroy {&info};

    if (jpegStartDecode(&info, &errors, data.data(), data.size()) != 0)
        return corrupt("JPEG", errors.message);
    // Checks the size libjpeg parsed before any pixel buffer is allocated.
    TRY(checkSize(info.image_width, info.image_height));
    const unsigned denominator = jpegScaleDenominator(info.image_width, info.image_height, options);
    if (jpegCalcOutput(&info, &errors, denominator) != 0)
        return corrupt("JPEG", errors.message);
    Bitmap bitmap;
    int failed = 0;
    if (upright == ImageOrientation::Up) {
        bitmap = Bitmap(info.output_width, info.output_height);
        failed = jpegReadPixels(&info, &errors, bitmap.pixels.data(), static_cast<std::size_t>(bitmap.width) * 4,
                                nullptr, nullptr);
    } else {
        UprightPlacement placement = uprightPlacement(upright, info.output_width, info.output_height);
        bitmap = Bitmap(placement.width, placement.height);
        placement.pixels = bitmap.pixels.data();
        // One row at the reduced output width, reused for every scanline.
        std::vector<unsigned char> row(static_cast<std::size_t>(info.output_width) * 4);
        failed = jpegReadPixels(&info, &errors, row.data(), 0, placeUpright, &placement);
    }
    if (failed != 0)
        return corrupt("JPEG", errors.message);
    // Runs after all rows are placed; it converts pixel by pixel, so the upright reordering does
    // not affect it.
    if (info.out_color_space == JCS_CMYK)
        cmykToRgba(bitmap, info.saw_Adobe_marker);
    return bitmap;
}

// --- libpng (its simplified API jumps back to its own setjmp and reports a message) ---

ErrorOr<Bitmap> decodePng(std::span<const std::uint8_t> data)
{
    png_image image;
    // The simplified API needs a zeroed png_image with its version set.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
        return corrupt("PNG", image.message);
    // Size limits are checked between reading the header and allocating. png_image_free releases
    // libpng's state on this early return, because finish_read is never reached.
    if (auto size = checkSize(image.width, image.height); size.isError()) {
        png_image_free(&image);
        return std::move(size).error();
    }
    image.format = PNG_FORMAT_RGBA;
    Bitmap bitmap(image.width, image.height);
    // A positive stride of width * 4 writes rows top to bottom into the tightly packed bitmap.
    if (!png_image_finish_read(&image, nullptr, bitmap.pixels.data(), static_cast<png_int_32>(bitmap.width * 4),
                               nullptr)) {
        const std::string message = image.message;
        png_image_free(&image);
        return corrupt("PNG", message.c_str());
    }
    return bitmap;
}

// --- gdk-pixbuf (GIF, TIFF, BMP) ---

ErrorOr<Bitmap> decodeWithPixbuf(std::span<const std::uint8_t> data)
{
    // Feeds all the bytes to the loader in one write and then closes it.
    auto loader = GRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
    GError* error = nullptr;
    const bool written = gdk_pixbuf_loader_write(loader.get(), data.data(), data.size(), &error);
    // close gets the error pointer only when write succeeded, so error is set at most once.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
    if (!written || !closed) {
        // error can be null; the message is then empty and corrupt() leaves off the detail.
        std::string message = error ? error->message : "";
        g_clear_error(&error);
        return corrupt("picture", message.c_str());
    }
    // The pixbuf belongs to the loader, which lives until return, so it is not released here.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!pixbuf)
        return corrupt("picture", "no image");
    TRY(checkSize(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)));
    // Only 8-bit RGB samples are accepted, since the copy below reads one byte per channel.
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB)
        return corrupt("picture", "unsupported pixel format");
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    // Rows are rowstride bytes apart, which can be more than width * channels, so each pixel is
    // addressed by row and column.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const std::uint8_t* source = gdk_pixbuf_read_pixels(pixbuf);
    Bitmap bitmap(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
    for (std::uint32_t y = 0; y < bitmap.height; ++y) {
        for (std::uint32_t x = 0; x < bitmap.width; ++x) {
            const std::uint8_t* from = source + static_cast<std::size_t>(y) * stride + x * channels;
            std::uint8_t* to = bitmap.pixel(x, y);
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            // A three-channel pixbuf has no alpha, so its pixels become opaque.
            to[3] = channels == 4 ? from[3] : 255;
        }
    }
    return bitmap;
}

// --- headers ---

std::uint32_t bigEndian(std::span<const std::uint8_t> data, std::size_t at, int bytes)
{
    // Joins 1 to 4 bytes starting at `at`, the first byte most significant: 0x01 0x2C gives 300.
    // The caller must already have checked at + bytes against the size.
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | data[at + i];
    return value;
}

std::uint32_t littleEndian(std::span<const std::uint8_t> data, std::size_t at, int bytes)
{
    // Like bigEndian but with the last byte most significant: 0x2C 0x01 gives 300. GIF, BMP and
    // little-endian TIFF store numbers this way.
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | data[at + i];
    return value;
}

bool isFrameHeader(std::uint8_t marker)
{
    // SOF markers span 0xC0..0xCF, except DHT (0xC4), JPG (0xC8) and DAC (0xCC), which share the
    // range but carry no frame size.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the segments until the first frame header; the callback returns false once the frame is
// found. Only the first APP1 segment holding a TIFF block is read for the Orientation tag
// (0x0112). A value outside 1..8 leaves orientation 1.
ErrorOr<ImageHeader> jpegHeader(std::span<const std::uint8_t> data)
{
    ImageHeader header {ImageType::Jpeg};
    bool sawFrame = false;
    bool sawOrientation = false;
    walkJpegSegments(data, [&](const JpegSegment& segment) {
        if (segment.marker == 0xE1 && !sawOrientation) {
            if (auto tiff = exifTiffBlock(segment.payload); !tiff.empty()) {
                sawOrientation = true;
                const auto value = tiffFirstIfdValue(tiff, 0x0112);
                if (value && *value >= 1 && *value <= 8)
                    header.exifOrientation = static_cast<int>(*value);
            }
        }
        // The payload holds a one-byte precision, then height and width as two-byte big-endian
        // numbers: 0x0B 0xB8 is 3000.
        if (isFrameHeader(segment.marker) && segment.payload.size() >= 6) {
            header.height = bigEndian(segment.payload, 1, 2);
            header.width = bigEndian(segment.payload, 3, 2);
            sawFrame = true;
            return false;
        }
        return true;
    });
    // A marker chain that ends before any frame header is corrupt.
    if (!sawFrame)
        return corrupt("JPEG", "no frame header");
    return header;
}

}  // namespace

// Tries the magic bytes in a fixed order; anything else is Unsupported. Sizes are read from fixed
// offsets without decoding, and only decode and decodePicture check them against the limits.
ErrorOr<ImageHeader> ImageCodec::readHeader(std::span<const std::uint8_t> data)
{
    auto startsWith = [&](std::initializer_list<std::uint8_t> prefix) {
        return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
    };
    if (startsWith({0xFF, 0xD8, 0xFF}))
        return jpegHeader(data);
    if (startsWith({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) {
        // IHDR must be the first chunk: after the 8-byte signature and the 4-byte length, its type
        // sits at 12, with width at 16 and height at 20.
        if (data.size() < 24 || std::memcmp(data.data() + 12, "IHDR", 4) != 0)
            return corrupt("PNG", "no header chunk");
        return ImageHeader {ImageType::Png, bigEndian(data, 16, 4), bigEndian(data, 20, 4), 1};
    }
    if (startsWith({'G', 'I', 'F', '8'})) {
        if (data.size() < 10)
            return corrupt("GIF", "truncated header");
        // The logical screen width and height, little-endian, right after the six-byte signature.
        return ImageHeader {ImageType::Gif, littleEndian(data, 6, 2), littleEndian(data, 8, 2), 1};
    }
    if (startsWith({'B', 'M'})) {
        if (data.size() < 26)
            return corrupt("BMP", "truncated header");
        // A negative BMP height marks top-down rows. The absolute value is taken in 64 bits, so
        // even the most negative height does not overflow.
        const auto height = static_cast<std::int32_t>(littleEndian(data, 22, 4));
        return ImageHeader {ImageType::Bmp, littleEndian(data, 18, 4),
                            static_cast<std::uint32_t>(height < 0 ? -static_cast<std::int64_t>(height) : height), 1};
    }
    if (startsWith({'I', 'I', 42, 0}) || startsWith({'M', 'M', 0, 42})) {
        // 256 and 257 are TIFF's ImageWidth and ImageLength tags, read from the first directory.
        const auto width = tiffFirstIfdValue(data, 256);
        const auto height = tiffFirstIfdValue(data, 257);
        if (!width || !height)
            return corrupt("TIFF", "no size in its first directory");
        // An orientation that is missing or outside 1..8 becomes 1.
        const auto orientation = tiffFirstIfdValue(data, 0x0112).value_or(1);
        return ImageHeader {ImageType::Tiff, *width, *height,
                            orientation >= 1 && orientation <= 8 ? static_cast<int>(orientation) : 1};
    }
    return Error::fromCode(ImageError::Unsupported, "the data is no JPEG, PNG, GIF, TIFF or BMP picture");
}

namespace {

// The bytes of pixels a decode of a picture with this header holds at its peak: the bitmap
// it makes (at a JPEG's reduced scale), gdk-pixbuf's own pixels before they are copied,
// and an upright copy when one is drawn after decoding.
std::uint64_t decodeFootprint(const ImageHeader& header, const ImageCodec::DecodeOptions& options, bool drawnUpright)
{
    // Example: a 4000 by 3000 JPEG fit to 500 by 500 decodes at 1/8 to 500 by 375, which is
    // 750,000 bytes. A 1000 by 1000 GIF drawn upright counts 4,000,000 bytes three times,
    // 12,000,000 in all.
    std::uint64_t bitmap = std::uint64_t {header.width} * header.height * 4;
    if (header.type == ImageType::Jpeg) {
        const unsigned denominator = jpegScaleDenominator(header.width, header.height, options);
        // Rounded up the same way libjpeg sizes its output, so 1001 pixels wide at 1/8 counts as
        // 126.
        bitmap = std::uint64_t {(header.width + denominator - 1) / denominator}
            * ((header.height + denominator - 1) / denominator) * 4;
    }
    // A GIF, TIFF or BMP exists twice at the peak: the pixbuf, and the bitmap copied from it.
    const bool throughPixbuf = header.type != ImageType::Jpeg && header.type != ImageType::Png;
    return bitmap * (1 + (throughPixbuf ? 1 : 0) + (drawnUpright ? 1 : 0));
}

// Decodes a picture whose header was read and checked; the caller holds its share of the
// decode budget.
ErrorOr<Bitmap> decodeChecked(std::span<const std::uint8_t> data, const ImageHeader& header,
                              const ImageCodec::DecodeOptions& options)
{
    switch (header.type) {
    // decodeJpeg keeps its default orientation of Up here, so the rows stay as stored.
    case ImageType::Jpeg: return decodeJpeg(data, options);
    case ImageType::Png: return decodePng(data);
    case ImageType::Gif:
    case ImageType::Tiff:
    case ImageType::Bmp: return decodeWithPixbuf(data);
    }
    // Reached only for a value outside the enumerators.
    return Error::fromCode(ImageError::Unsupported, "unknown picture type");
}

}  // namespace

ErrorOr<Bitmap> ImageCodec::decode(std::span<const std::uint8_t> data, DecodeOptions options)
{
    const ImageHeader header = TRY(readHeader(data));
    // Refuses an oversized picture from its header alone, before the budget is taken or any pixel
    // is allocated.
    TRY(checkSize(header.width, header.height));
    // Held in a named local so the share stays taken until the decode has returned.
    const auto share = DecodeBudget::process().take(decodeFootprint(header, options, false));
    return decodeChecked(data, header, options);
}

ErrorOr<Picture> ImageCodec::decodePicture(std::span<const std::uint8_t> data, DecodeOptions options)
{
    const ImageHeader header = TRY(readHeader(data));
    TRY(checkSize(header.width, header.height));
    const ImageOrientation orientation = orientationFromExif(header.exifOrientation);
    // A JPEG's rows are placed upright while decoding; other types are redrawn after.
    const bool uprightWhileDecoding = options.upright && header.type == ImageType::Jpeg;
    // An Up picture needs no redraw even when upright is asked for.
    const bool drawnUpright = options.upright && !uprightWhileDecoding && orientation != ImageOrientation::Up;
    const auto share = DecodeBudget::process().take(decodeFootprint(header, options, drawnUpright));
    if (uprightWhileDecoding) {
        Bitmap bitmap = TRY(decodeJpeg(data, options, orientation));
        // The orientation is already applied, so the picture is marked Up.
        return Picture {std::move(bitmap), ImageOrientation::Up};
    }
    // Without a redraw, the bitmap keeps its stored layout and carries the header's orientation.
    Picture picture {TRY(decodeChecked(data, header, options)), orientation};
    if (drawnUpright)
        return uprightPicture(picture);
    return picture;
}

int ImageCodec::jpegQuality(double quality)
{
    // NaN fails quality > 0, so NaN and -inf give 1 and +inf gives 100.
    if (!std::isfinite(quality))
        return quality > 0 ? 100 : 1;
    // The inner clamp keeps the product small before lround. 0.853 gives 85; 0.004 rounds to 0 and
    // is raised to 1; 7 is clamped to 2, giving 200 and then 100.
    return static_cast<int>(std::clamp<long>(std::lround(std::clamp(quality, -1.0, 2.0) * 100), 1, 100));
}

ErrorOr<Bytes> ImageCodec::encodeJpeg(const Bitmap& bitmap, double quality, ImageOrientation orientation)
{
    // Refuses a bitmap whose buffer is not exactly width * height * 4 bytes, since jpegCompress
    // reads rows at that stride.
    if (bitmap.empty() || bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height * 4)
        return Error::fromCode(ImageError::EncodeFailed, "cannot encode an empty bitmap");
    // "Exif\0\0", a little-endian TIFF header, one directory with the Orientation tag.
    const std::uint8_t exifOrientation = static_cast<std::uint8_t>(exifFromOrientation(orientation));
    const unsigned char app1[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                                  0x12, 0x01, 3, 0, 1, 0, 0, 0, exifOrientation, 0, 0, 0, 0, 0, 0, 0};
    // An Up bitmap gets no EXIF segment at all.
    const bool upright = orientation == ImageOrientation::Up;

    jpeg_compress_struct info;
    JpegErrorManager errors;
    info.err = &errors.base;
    installJpegErrors(&errors);
    jpeg_create_compress(&info);
    // Filled by jpeg_mem_dest. It can still be null if compression fails before that, and
    // std::free of null does nothing.
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const int failed = jpegCompress(&info, &errors, bitmap.pixels.data(), bitmap.width, bitmap.height,
                                    jpegQuality(quality), upright ? nullptr : app1, sizeof app1, &out, &outSize);
    // The buffer in out outlives the struct, so it is copied into bytes and then freed on both
    // paths.
    jpeg_destroy_compress(&info);
    Bytes bytes;
    if (!failed && out)
        bytes.assign(out, out + outSize);
    std::free(out);
    if (failed)
        return Error::fromCode(ImageError::EncodeFailed, std::string("cannot encode the JPEG: ") + errors.message);
    return bytes;
}

ErrorOr<Bytes> ImageCodec::encodePng(const Bitmap& bitmap)
{
    // Same buffer-size rule as encodeJpeg, since the stride below assumes tightly packed rows.
    if (bitmap.empty() || bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height * 4)
        return Error::fromCode(ImageError::EncodeFailed, "cannot encode an empty bitmap");
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = bitmap.width;
    image.height = bitmap.height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    const auto stride = static_cast<png_int_32>(bitmap.width * 4);
    // First pass: with a null buffer, libpng only computes the number of bytes needed and stores
    // it in size.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, bitmap.pixels.data(), stride, nullptr))
        return Error::fromCode(ImageError::EncodeFailed, std::string("cannot encode the PNG: ") + image.message);
    Bytes bytes(size);
    // Second pass: writes into a buffer of that size and sets size to the bytes actually written,
    // which the resize keeps.
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, bitmap.pixels.data(), stride, nullptr))
        return Error::fromCode(ImageError::EncodeFailed, std::string("cannot encode the PNG: ") + image.message);
    bytes.resize(size);
    return bytes;
}

}  // namespace plat
