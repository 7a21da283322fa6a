/*
 * Tests ImageCodec from raw bytes to bitmaps and back. It covers readHeader for each supported
 * type, typed errors with reasons on bad input, decoding to RGBA with per-format tolerances, JPEG
 * scale reduction against a fit box, PNG and JPEG round trips carrying an orientation, the quality
 * mapping and the EXIF orientation table. Inputs come from the shared test image makers plus the
 * local BMP writer and gradient below. Decoded pixels are read back as four bytes in red, green,
 * blue, alpha order.
 */
#include "platform/media/ImageCodec.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TestImages.h"

namespace {

using plat::Bitmap;
using plat::ImageCodec;
using plat::ImageError;
using plat::ImageOrientation;
using plat::ImageType;

std::span<const std::uint8_t> spanOf(const std::string& text)
{
    // Views the string's bytes without copying, so the string must outlive the span handed to the
    // codec.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A 24-bit bottom-up BMP of one colour.
std::string makeBmp(std::uint32_t width, std::uint32_t height, hln::test::Rgb colour)
{
    // Each BMP row is padded to a multiple of four bytes: width 5 gives 15 bytes of colour,
    // rounded up to 16.
    const std::uint32_t rowSize = (width * 3 + 3) & ~3u;
    // 54 is the 14-byte file header plus the 40-byte info header; the pixel rows follow directly.
    const std::uint32_t fileSize = 54 + rowSize * height;
    std::string out;
    auto le = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    out += "BM";
    le(fileSize, 4);
    le(0, 4);
    le(54, 4);
    le(40, 4);
    le(width, 4);
    // A positive height makes the rows bottom-up; with one colour everywhere, the row order cannot
    // change what a decoder reads.
    le(height, 4);
    le(1, 2);
    le(24, 2);
    le(0, 4);
    le(rowSize * height, 4);
    le(2835, 4);
    le(2835, 4);
    le(0, 4);
    le(0, 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // BMP stores each pixel as blue, green, red, the reverse of the bitmap's channel
            // order.
            out += static_cast<char>(colour.blue);
            out += static_cast<char>(colour.green);
            out += static_cast<char>(colour.red);
        }
        out.append(rowSize - width * 3, '\0');
    }
    return out;
}

Bitmap gradient(std::uint32_t width, std::uint32_t height)
{
    Bitmap bitmap(width, height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap.pixel(x, y);
            // Red rises across, green rises down, and alpha alternates 255 and 100 in a
            // checkerboard, so a lossless round trip must keep every channel in place, partial
            // alpha included; at width 33, x = 30 gives red 30 * 255 / 33 = 231.
            p[0] = static_cast<std::uint8_t>(x * 255 / width);
            p[1] = static_cast<std::uint8_t>(y * 255 / height);
            p[2] = 128;
            p[3] = static_cast<std::uint8_t>((x + y) % 2 ? 255 : 100);
        }
    }
    return bitmap;
}

void expectColour(const Bitmap& bitmap, std::uint32_t x, std::uint32_t y, hln::test::Rgb colour, int tolerance)
{
    const std::uint8_t* p = bitmap.pixel(x, y);
    EXPECT_NEAR(p[0], colour.red, tolerance) << x << "," << y;
    EXPECT_NEAR(p[1], colour.green, tolerance) << x << "," << y;
    EXPECT_NEAR(p[2], colour.blue, tolerance) << x << "," << y;
    // Alpha is compared exactly whatever the tolerance: every decoded input here is expected to
    // come out fully opaque.
    EXPECT_EQ(p[3], 255);
}

TEST(ImageCodecTest, ReadsHeadersOfEachType)
{
    struct Case {
        const char* name;
        std::string data;
        ImageType type;
        std::uint32_t width;
        std::uint32_t height;
        // The raw EXIF orientation value reported by the header; the cases without one expect 1.
        int orientation;
    };
    const Case cases[] = {
        {"jpeg", hln::test::makeJpeg(40, 30), ImageType::Jpeg, 40, 30, 1},
        {"jpeg turned", hln::test::makeJpeg(40, 30, {}, 6), ImageType::Jpeg, 40, 30, 6},
        {"jpeg mirrored", hln::test::makeJpeg(8, 16, {}, 5), ImageType::Jpeg, 8, 16, 5},
        {"png", hln::test::makePng(7, 9), ImageType::Png, 7, 9, 1},
        {"png start", hln::test::pngHeader(70000, 2), ImageType::Png, 70000, 2, 1},
        {"bmp", makeBmp(5, 3, {}), ImageType::Bmp, 5, 3, 1},
        {"gif", std::string("GIF89a\x0a\x00\x14\x00", 10), ImageType::Gif, 10, 20, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Width and height stay as stored even for the turned and mirrored JPEGs, and the
        // 70000-wide PNG header passes here although decode rejects the same side as too large.
        auto header = ImageCodec::readHeader(spanOf(c.data));
        ASSERT_FALSE(header.isError()) << header.error().reason();
        EXPECT_EQ(header->type, c.type);
        EXPECT_EQ(header->width, c.width);
        EXPECT_EQ(header->height, c.height);
        EXPECT_EQ(header->exifOrientation, c.orientation);
    }
}

TEST(ImageCodecTest, BadDataIsAnErrorNeverACrash)
{
    const std::string jpeg = hln::test::makeJpeg(16, 16, {200, 10, 10});
    const std::string png = hln::test::makePng(16, 16, {10, 200, 10});
    struct Case {
        const char* name;
        std::string data;
        ImageError error;
    };
    // Empty or unrecognised bytes are Unsupported; recognised but truncated or zero-sized images
    // are Corrupt; sizes over the total pixel cap (20000 x 20000) or the side cap (70000 on one
    // side) are TooLarge, judged from the header alone.
    const Case cases[] = {
        {"empty", "", ImageError::Unsupported},
        {"text", "hello, world", ImageError::Unsupported},
        {"jpeg cut in its headers", jpeg.substr(0, 40), ImageError::Corrupt},
        {"png cut in its data", png.substr(0, png.size() / 2), ImageError::Corrupt},
        {"png with only its header", hln::test::pngHeader(4, 4), ImageError::Corrupt},
        {"over the pixel cap", hln::test::pngHeader(20000, 20000), ImageError::TooLarge},
        {"over the side cap", hln::test::pngHeader(70000, 1), ImageError::TooLarge},
        {"no pixels", hln::test::pngHeader(0, 10), ImageError::Corrupt},
        {"bmp cut in its header", makeBmp(5, 3, {}).substr(0, 30), ImageError::Corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bitmap = ImageCodec::decode(spanOf(c.data));
        ASSERT_TRUE(bitmap.isError());
        EXPECT_TRUE(bitmap.error().is(c.error)) << bitmap.error().reason();
        // Every failure must also explain itself with a non-empty reason.
        EXPECT_FALSE(bitmap.error().reason().empty());
    }
}

TEST(ImageCodecTest, DecodesEachTypeToRgba)
{
    const hln::test::Rgb red {220, 20, 30};
    struct Case {
        const char* name;
        std::string data;
        int tolerance;
    };
    // JPEG is lossy, so its channels may drift by 4; PNG and BMP must match exactly.
    const Case cases[] = {
        {"jpeg", hln::test::makeJpeg(12, 10, red), 4},
        {"png", hln::test::makePng(12, 10, red), 0},
        {"bmp", makeBmp(12, 10, red), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bitmap = ImageCodec::decode(spanOf(c.data));
        ASSERT_FALSE(bitmap.isError()) << bitmap.error().reason();
        ASSERT_EQ(bitmap->width, 12u);
        ASSERT_EQ(bitmap->height, 10u);
        // Checking the first and the last pixel spans the whole buffer, including the final padded
        // BMP row.
        expectColour(*bitmap, 0, 0, red, c.tolerance);
        expectColour(*bitmap, 11, 9, red, c.tolerance);
    }
}

TEST(ImageCodecTest, JpegDecodesAtAReducedScaleOnlyWhileItStillCoversTheFit)
{
    const std::string jpeg = hln::test::makeJpeg(800, 600, {0, 0, 255});
    struct Case {
        std::uint32_t fitWidth;
        std::uint32_t fitHeight;
        std::uint32_t width;
        std::uint32_t height;
    };
    // The cases expect the strongest reduction whose long side still reaches the box's long side.
    // 1/8 turns 800 x 600 into 100 x 75 for a 100 box. For a 300 box a quarter gives only 200, so
    // half, 400 x 300, is expected. For the 150 x 200 box a quarter, 200 x 150, suffices.
    const Case cases[] = {
        {0, 0, 800, 600},      // no fit: full size
        {100, 100, 100, 75},   // 1/8 still covers the long side
        {100, 75, 100, 75},
        {300, 300, 400, 300},  // 1/2
        {150, 200, 200, 150},  // a turned fit box: the long sides compare
        {800, 800, 800, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fitWidth) + "x" + std::to_string(c.fitHeight));
        // The second argument is a fit box of width and height; zero for both asks for no
        // reduction.
        auto bitmap = ImageCodec::decode(spanOf(jpeg), {c.fitWidth, c.fitHeight});
        ASSERT_FALSE(bitmap.isError());
        EXPECT_EQ(bitmap->width, c.width);
        EXPECT_EQ(bitmap->height, c.height);
    }
}

TEST(ImageCodecTest, EncodedPicturesDecodeBack)
{
    const Bitmap original = gradient(33, 17);

    auto png = ImageCodec::encodePng(original);
    ASSERT_FALSE(png.isError());
    auto fromPng = ImageCodec::decode(*png);
    ASSERT_FALSE(fromPng.isError());
    EXPECT_EQ(fromPng->width, 33u);
    EXPECT_EQ(fromPng->height, 17u);
    // PNG is lossless, so the whole RGBA buffer must come back byte for byte.
    EXPECT_EQ(fromPng->pixels, original.pixels);  // alpha included

    for (const ImageOrientation orientation : {ImageOrientation::Up, ImageOrientation::Right,
                                               ImageOrientation::LeftMirrored}) {
        SCOPED_TRACE(static_cast<int>(orientation));
        // Quality 0.9 on the 0 to 1 scale. The orientation is stored in the file, not applied to
        // the pixels, so the decoded bitmap keeps its 33 x 17 stored size.
        auto jpeg = ImageCodec::encodeJpeg(original, 0.9, orientation);
        ASSERT_FALSE(jpeg.isError());
        auto picture = ImageCodec::decodePicture(*jpeg);
        ASSERT_FALSE(picture.isError());
        EXPECT_EQ(picture->orientation, orientation);
        EXPECT_EQ(picture->bitmap.width, 33u);
        EXPECT_EQ(picture->bitmap.height, 17u);
        // JPEG drops alpha and blurs colour, so one pixel is compared within 16 per channel and
        // must come back opaque.
        const std::uint8_t* p = picture->bitmap.pixel(30, 2);
        const std::uint8_t* q = original.pixel(30, 2);
        EXPECT_NEAR(p[0], q[0], 16);
        EXPECT_NEAR(p[1], q[1], 16);
        EXPECT_NEAR(p[2], q[2], 16);
        EXPECT_EQ(p[3], 255);
    }
    // A bitmap with no pixels cannot be encoded in either format.
    EXPECT_TRUE(ImageCodec::encodeJpeg(Bitmap {}, 0.5).isError());
    EXPECT_TRUE(ImageCodec::encodePng(Bitmap {}).isError());
}

TEST(ImageCodecTest, QualityIsClampedAndRounded)
{
    // Quality is scaled to 0..100, rounded to the nearest whole number and clamped to 1..100. So
    // 0.505 becomes 51, 0.004 rounds to 0 and is lifted to 1, and 2.5 falls to 100.
    const std::pair<double, int> cases[] = {
        {0.0, 1}, {0.004, 1}, {0.5, 50}, {0.505, 51}, {0.994, 99}, {1.0, 100}, {2.5, 100}, {-1.0, 1},
    };
    for (const auto& [quality, expected] : cases)
        EXPECT_EQ(ImageCodec::jpegQuality(quality), expected) << quality;
    // A higher quality keeps more: the files grow with it.
    const Bitmap bitmap = gradient(64, 64);
    EXPECT_LT(ImageCodec::encodeJpeg(bitmap, 0.1)->size(), ImageCodec::encodeJpeg(bitmap, 1.0)->size());
}

TEST(ImageCodecTest, ExifOrientationsMapBothWays)
{
    // Index i holds the EXIF value for the orientation whose enum value is i, so the loop checks
    // both directions of one table.
    const int exif[] = {1, 3, 8, 6, 2, 4, 5, 7};
    for (int value = 0; value < 8; ++value) {
        EXPECT_EQ(static_cast<int>(plat::orientationFromExif(exif[value])), value);
        EXPECT_EQ(plat::exifFromOrientation(static_cast<ImageOrientation>(value)), exif[value]);
    }
    // EXIF values outside 1..8 fall back to Up.
    EXPECT_EQ(plat::orientationFromExif(0), ImageOrientation::Up);
    EXPECT_EQ(plat::orientationFromExif(9), ImageOrientation::Up);
}

}  // namespace
