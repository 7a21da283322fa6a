/*
 * Tests the drawing helpers that turn a Picture's stored bitmap upright and scale it. It covers
 * fit and fill geometry, the upright redraw for all eight orientations, a JPEG decoded upright
 * compared with that redraw, scaled output, and the canvas limits. Test pictures are a 3 x 2 grid
 * of six distinct colours, optionally drawn in square blocks. lettersOf reads a bitmap back as
 * letters A to F, so an orientation's expected layout is a short string such as "CF/BE/AD".
 */
#include "platform/media/ImageDrawing.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/media/ImageCodec.h"

namespace {

using plat::Bitmap;
using plat::ImageOrientation;
using plat::Picture;

struct Colour {
    std::uint8_t r, g, b;
};
// A B C
// D E F
const Colour kSix[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};

// The six colours in blocks of `block` by `block` pixels.
Bitmap sixColours(std::uint32_t block = 1)
{
    Bitmap bitmap(3 * block, 2 * block);
    for (std::uint32_t y = 0; y < bitmap.height; ++y) {
        for (std::uint32_t x = 0; x < bitmap.width; ++x) {
            // The block row y / block picks the first or second row of three colours, and the
            // block column x / block picks the colour within it: with block 16, pixel (40, 20)
            // gets colour 1 * 3 + 2, which is F.
            const Colour& colour = kSix[(y / block) * 3 + x / block];
            std::uint8_t* p = bitmap.pixel(x, y);
            p[0] = colour.r;
            p[1] = colour.g;
            p[2] = colour.b;
            p[3] = 255;
        }
    }
    return bitmap;
}

// Each orientation's upright picture of sixColours().
struct UprightCase {
    ImageOrientation orientation;
    // The expected lettersOf result: rows top to bottom separated by '/', each row's letters left
    // to right.
    const char* letters;
};
const UprightCase kUprightCases[] = {
    {ImageOrientation::Up, "ABC/DEF"},
    {ImageOrientation::Down, "FED/CBA"},
    {ImageOrientation::Left, "CF/BE/AD"},   // a quarter counter-clockwise
    {ImageOrientation::Right, "DA/EB/FC"},  // a quarter clockwise
    {ImageOrientation::UpMirrored, "CBA/FED"},
    {ImageOrientation::DownMirrored, "DEF/ABC"},
    {ImageOrientation::LeftMirrored, "AD/BE/CF"},
    {ImageOrientation::RightMirrored, "FC/EB/DA"},
};

Bitmap filled(std::uint32_t width, std::uint32_t height, Colour colour)
{
    Bitmap bitmap(width, height);
    // Pixels are four bytes each in RGBA order, so the loop steps by 4 through the flat buffer.
    for (std::size_t at = 0; at < bitmap.pixels.size(); at += 4) {
        bitmap.pixels[at] = colour.r;
        bitmap.pixels[at + 1] = colour.g;
        bitmap.pixels[at + 2] = colour.b;
        bitmap.pixels[at + 3] = 255;
    }
    return bitmap;
}

// The letter (A to F) of each pixel (of each block's centre), row by row, "?" where none
// is near.
std::string lettersOf(const Bitmap& bitmap, std::uint32_t block = 1)
{
    std::string out;
    // Takes one sample per block at its centre, x * block + block / 2, so blurred JPEG edges
    // between blocks are never sampled; a sample matches a colour only when all three channels are
    // within 7 of it.
    for (std::uint32_t y = 0; y < bitmap.height / block; ++y) {
        if (y)
            out += '/';
        for (std::uint32_t x = 0; x < bitmap.width / block; ++x) {
            const std::uint8_t* p = bitmap.pixel(x * block + block / 2, y * block + block / 2);
            char letter = '?';
            for (int i = 0; i < 6; ++i) {
                if (std::abs(p[0] - kSix[i].r) < 8 && std::abs(p[1] - kSix[i].g) < 8 && std::abs(p[2] - kSix[i].b) < 8)
                    letter = static_cast<char>('A' + i);
            }
            out += letter;
        }
    }
    return out;
}

TEST(ImageDrawingTest, GeometryOfFitAndFill)
{
    struct Case {
        const char* name;
        bool fill;
        // Picture size w x h and box W x H.
        double w, h, W, H;
        std::uint32_t canvasWidth, canvasHeight;
        double x, y, width, height;
    };
    // Fit scales by the smaller of W / w and H / h, and canvas and rect are the drawn size
    // truncated to whole pixels (300 x 200 into 100 gives 66.67, so 66). Fill scales by the larger
    // factor, keeps the box as the canvas and centres the overflow: 3000 x 4000 into 1000 gives
    // 1000 x 1333.33 at y = (1000 - 1333.33) / 2 = -166.67.
    const Case cases[] = {
        {"fit landscape in a square", false, 4000, 3000, 1000, 1000, 1000, 750, 0, 0, 1000, 750},
        {"fit with the width the smaller factor", false, 4000, 3000, 1000, 1001, 1000, 750, 0, 0, 1000, 750},
        {"fit portrait", false, 3000, 4000, 1000, 1000, 750, 1000, 0, 0, 750, 1000},
        {"fit its own size", false, 640, 480, 640, 480, 640, 480, 0, 0, 640, 480},
        {"fit upscales", false, 100, 50, 400, 400, 400, 200, 0, 0, 400, 200},
        {"fit cuts to whole pixels", false, 300, 200, 100, 100, 100, 66, 0, 0, 100, 66},
        {"fit to nothing", false, 10000, 1, 100, 100, 100, 0, 0, 0, 100, 0},
        {"fill portrait in a square", true, 3000, 4000, 1000, 1000, 1000, 1000, 0, -166.6666667, 1000, 1333.3333333},
        {"fill landscape in a square", true, 4000, 3000, 1000, 1000, 1000, 1000, -166.6666667, 0, 1333.3333333, 1000},
        {"fill its own size", true, 640, 480, 640, 480, 640, 480, 0, 0, 640, 480},
        {"fill the same aspect", true, 200, 100, 400, 200, 400, 200, 0, 0, 400, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = c.fill ? plat::fillGeometry(c.w, c.h, c.W, c.H) : plat::fitGeometry(c.w, c.h, c.W, c.H);
        EXPECT_EQ(plan.width, c.canvasWidth);
        EXPECT_EQ(plan.height, c.canvasHeight);
        EXPECT_NEAR(plan.rect.x, c.x, 1e-6);
        EXPECT_NEAR(plan.rect.y, c.y, 1e-6);
        EXPECT_NEAR(plan.rect.width, c.width, 1e-6);
        EXPECT_NEAR(plan.rect.height, c.height, 1e-6);
    }
}

TEST(ImageDrawingTest, EveryOrientationComesOutUpright)
{
    // uprightPicture must redraw each stored orientation into its displayed layout and report Up,
    // so the result needs no further turning.
    for (const UprightCase& c : kUprightCases) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        const Picture picture {sixColours(), c.orientation};
        auto upright = plat::uprightPicture(picture);
        ASSERT_FALSE(upright.isError()) << upright.error().reason();
        EXPECT_EQ(upright->orientation, ImageOrientation::Up);
        EXPECT_EQ(lettersOf(upright->bitmap), c.letters);
    }
}

// A JPEG decoded upright (its rows placed while decoding, whole or at a reduced scale) is
// the picture redrawn upright, pixel for pixel.
TEST(ImageDrawingTest, AJpegDecodedUprightIsItsUprightRedraw)
{
    constexpr std::uint32_t kBlock = 16;
    for (const UprightCase& c : kUprightCases) {
        // A fit of 24 halves the 48 x 32 stored picture to 24 x 16, whose long side still reaches
        // the box, so the blocks shrink to 8 pixels and are sampled with block 8.
        for (std::uint32_t fit : {0u, 24u}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(c.orientation)) + (fit ? " at half scale" : " whole"));
            // Quality 1.0 and 16-pixel blocks keep each block's centre close to its colour despite
            // JPEG loss.
            auto jpeg = plat::ImageCodec::encodeJpeg(sixColours(kBlock), 1.0, c.orientation);
            ASSERT_FALSE(jpeg.isError());
            plat::ImageCodec::DecodeOptions options;
            options.fitWidth = options.fitHeight = fit;
            auto stored = plat::ImageCodec::decodePicture(*jpeg, options);
            ASSERT_FALSE(stored.isError());
            // The reference: decode as stored, then turn with uprightPicture.
            auto redrawn = plat::uprightPicture(*stored);
            ASSERT_FALSE(redrawn.isError());
            // The same options with upright set make the decoder place the rows itself; the result
            // must equal the reference exactly, not within a tolerance.
            options.upright = true;
            auto decoded = plat::ImageCodec::decodePicture(*jpeg, options);
            ASSERT_FALSE(decoded.isError()) << decoded.error().reason();
            EXPECT_EQ(decoded->orientation, ImageOrientation::Up);
            EXPECT_EQ(decoded->bitmap.width, redrawn->bitmap.width);
            EXPECT_EQ(decoded->bitmap.height, redrawn->bitmap.height);
            EXPECT_TRUE(decoded->bitmap.pixels == redrawn->bitmap.pixels);
            EXPECT_EQ(lettersOf(decoded->bitmap, fit ? kBlock / 2 : kBlock), c.letters);
        }
    }
}

TEST(ImageDrawingTest, ScalingDrawsUprightAndKeepsColours)
{
    // A 400x200 bitmap shown turned a quarter clockwise (200x400), left half red.
    Bitmap bitmap = filled(400, 200, {0, 0, 255});
    // Columns 0 to 199 of the stored bitmap become red by setting red and clearing blue; the comma
    // operator does both writes in one loop statement.
    for (std::uint32_t y = 0; y < 200; ++y)
        for (std::uint32_t x = 0; x < 200; ++x)
            bitmap.pixel(x, y)[0] = 255, bitmap.pixel(x, y)[2] = 0;
    const Picture picture {std::move(bitmap), ImageOrientation::Right};
    // Displayed as 200 x 400, the picture fits a 100 box at factor 0.25, giving the 50 x 100
    // result.
    auto fit = plat::scaledToFit(picture, 100, 100);
    ASSERT_FALSE(fit.isError());
    EXPECT_EQ(fit->bitmap.width, 50u);
    EXPECT_EQ(fit->bitmap.height, 100u);
    EXPECT_EQ(fit->orientation, ImageOrientation::Up);
    // The stored left half is the top once turned clockwise.
    EXPECT_EQ(fit->bitmap.pixel(25, 10)[0], 255);
    EXPECT_EQ(fit->bitmap.pixel(25, 90)[2], 255);
    EXPECT_EQ(fit->bitmap.pixel(49, 99)[3], 255);  // the edges are painted

    // Fill covers the whole 100 x 100 box, so even the corner pixel must be opaque.
    auto fill = plat::scaledToFill(picture, 100, 100);
    ASSERT_FALSE(fill.isError());
    EXPECT_EQ(fill->bitmap.width, 100u);
    EXPECT_EQ(fill->bitmap.height, 100u);
    EXPECT_EQ(fill->bitmap.pixel(0, 0)[3], 255);

    // A half-transparent colour survives the premultiplied canvas.
    Bitmap glass = filled(4, 4, {200, 100, 50});
    for (std::size_t at = 3; at < glass.pixels.size(); at += 4)
        glass.pixels[at] = 128;
    // Turned half way round, the 4 x 4 glass must keep its colour within 2 and its alpha exactly.
    auto redrawn = plat::uprightPicture({glass, ImageOrientation::Down});
    ASSERT_FALSE(redrawn.isError());
    const std::uint8_t* p = redrawn->bitmap.pixel(1, 1);
    EXPECT_NEAR(p[0], 200, 2);
    EXPECT_NEAR(p[1], 100, 2);
    EXPECT_NEAR(p[2], 50, 2);
    EXPECT_EQ(p[3], 128);
}

TEST(ImageDrawingTest, CanvasesWithoutPixelsOrOverTheCapAreErrors)
{
    const Picture picture {filled(4, 2, {1, 2, 3}), ImageOrientation::Up};
    // A box with a zero side, or a picture with no pixels, leaves nothing to draw.
    EXPECT_TRUE(plat::scaledToFit(picture, 100, 0).isError());
    EXPECT_TRUE(plat::scaledToFit(Picture {}, 10, 10).isError());
    // A 60000 x 60000 canvas is refused with TooLarge, the same error kind the codec uses for
    // oversized images.
    auto huge = plat::scaledToFill(picture, 60000, 60000);
    ASSERT_TRUE(huge.isError());
    EXPECT_TRUE(huge.error().is(plat::ImageError::TooLarge));
}

TEST(ImageDrawingTest, AnOrientedJpegComesOutUprightAfterScaling)
{
    Bitmap bitmap = filled(64, 32, {0, 0, 255});
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 32; ++x)
            bitmap.pixel(x, y)[0] = 255, bitmap.pixel(x, y)[2] = 0;
    // The stored 64 x 32 bitmap has its left half red and is marked as turned clockwise, so shown
    // upright it is 32 x 64 with red on top.
    auto jpeg = plat::ImageCodec::encodeJpeg(bitmap, 0.95, ImageOrientation::Right);
    ASSERT_FALSE(jpeg.isError());
    auto picture = plat::ImageCodec::decodePicture(*jpeg);
    ASSERT_FALSE(picture.isError());
    // decodePicture leaves the pixels as stored, so scaledToFit must apply the orientation: 32 x
    // 64 into 16 x 16 gives 8 x 16.
    auto fit = plat::scaledToFit(*picture, 16, 16);
    ASSERT_FALSE(fit.isError());
    // The PNG is expected to decode back as Up, so the checks below show whether the turn was
    // baked into the pixels.
    auto png = plat::ImageCodec::encodePng(fit->bitmap);
    ASSERT_FALSE(png.isError());
    auto back = plat::ImageCodec::decodePicture(*png);
    ASSERT_FALSE(back.isError());
    EXPECT_EQ(back->orientation, ImageOrientation::Up);
    EXPECT_EQ(back->bitmap.width, 8u);
    EXPECT_EQ(back->bitmap.height, 16u);
    EXPECT_GT(back->bitmap.pixel(4, 2)[0], 200);   // red on top
    EXPECT_GT(back->bitmap.pixel(4, 13)[2], 200);  // blue below
}

}  // namespace
