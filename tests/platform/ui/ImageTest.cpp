/*
 * Tests how images get their sizes. Encoded PNG and JPEG data are sized from their headers and
 * divided by the scale. Raw pixel buffers are checked against their width, height and stride, and
 * are shared rather than copied. Named images are loaded from the main bundle, preferring the @2x
 * file at screen scale 2. The activity indicator's size comes from its style, and it hides when
 * stopped.
 */
#include "platform/ui/Image.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Screen.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/TestImages.h"

namespace {

using hln::test::makeJpeg;
using hln::test::makePng;
using hln::test::pngHeader;

// Copies every character, embedded NUL bytes included, because the strings below are built with
// explicit lengths.
plat::Bytes bytesOf(const std::string& text) { return plat::Bytes(text.begin(), text.end()); }

TEST(ImageTest, SizesComeFromThePngOrJpegHeader)
{
    // A whole JPEG: the reader passes the segments before its frame (a quantisation table).
    const std::string jpeg = makeJpeg(640, 480);
    struct Case {
        const char* name;
        std::string data;
        double scale;
        bool decoded;
        plat::Size size;
    };
    const Case cases[] = {
        {"png", pngHeader(60, 130), 1, true, {60, 130}},
        {"png at scale 2", pngHeader(60, 130), 2, true, {30, 65}},
        {"jpeg", jpeg, 1, true, {640, 480}},
        {"jpeg with EXIF", makeJpeg(30, 20, {}, 6), 1, true, {30, 20}},  // an APP1 segment first
        {"whole png", makePng(3, 5), 1, true, {3, 5}},
        {"zero-sized png", pngHeader(0, 10), 1, false, {}},
        {"cut short", pngHeader(60, 130).substr(0, 20), 1, false, {}},
        {"jpeg without a frame", std::string("\xFF\xD8\xFF\xE0\x00\x04\x00\x00", 8), 1, false, {}},
        {"jpeg with a bad length", std::string("\xFF\xD8\xFF\xE0\x00\x01\x00\x00", 8), 1, false, {}},
        {"text", "hello, not a picture at all", 1, false, {}},
        {"nothing", "", 1, false, {}},
    };
    for (const auto& c : cases) {
        auto image = plat::Image::fromData(bytesOf(c.data), c.scale);
        EXPECT_EQ(static_cast<bool>(image), c.decoded) << c.name;
        if (image) {
            EXPECT_EQ(image->size(), c.size) << c.name;
        }
    }
}

TEST(ImageTest, DecodedPixelsAreSharedAndMustHoldEveryRow)
{
    // 3 by 2 pixels in rows of 16 bytes (4 bytes of padding each).
    auto pixels = std::make_shared<const std::vector<std::uint8_t>>(32, 7);
    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        std::size_t stride;
        bool made;
    };
    const Case cases[] = {
        {"padded rows", 3, 2, 16, true},
        {"tight rows", 4, 2, 16, true},
        {"rows longer than the buffer", 3, 3, 16, false},
        {"stride under the width", 5, 2, 16, false},
        {"no width", 0, 2, 16, false},
        {"no height", 3, 0, 16, false},
    };
    for (const auto& c : cases) {
        // Each row of height times stride bytes must fit in the 32-byte buffer and hold width
        // times 4 bytes. Worked: 3 rows of 16 need 48 bytes, and a width of 5 needs 20 bytes per
        // row.
        auto image = plat::Image::fromPixels(pixels, c.width, c.height, c.stride, plat::PixelFormat::Rgba, 2);
        EXPECT_EQ(static_cast<bool>(image), c.made) << c.name;
    }
    // A null buffer is refused.
    EXPECT_FALSE(plat::Image::fromPixels(nullptr, 1, 1, 4, plat::PixelFormat::Rgba));

    auto image = plat::Image::fromPixels(pixels, 3, 2, 16, plat::PixelFormat::BgraPremultiplied, 2);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isDecoded());
    // An image made from pixels carries no encoded bytes.
    EXPECT_TRUE(image->data().empty());
    // Worked: 3 by 2 pixels at scale 2 gives 1.5 by 1 points.
    EXPECT_EQ(image->size(), plat::Size(1.5, 1));
    EXPECT_EQ(image->pixelFormat(), plat::PixelFormat::BgraPremultiplied);
    const plat::Image copy = *image;  // shares the buffer
    EXPECT_EQ(copy.pixels().get(), pixels.get());
    // Images made from encoded data are not counted as decoded.
    EXPECT_FALSE(plat::Image::fromData(bytesOf(makePng(3, 5)))->isDecoded());
}

TEST(ImageTest, NamedImagesComeFromTheBundleWithTheTwoTimesFileAtScaleTwo)
{
    const std::string bundle = hln::test::makeTempDir();
    std::ofstream(bundle + "/Splash.png", std::ios::binary) << pngHeader(100, 200);
    std::ofstream(bundle + "/Splash@2x.png", std::ios::binary) << pngHeader(200, 400);
    std::ofstream(bundle + "/Plain.png", std::ios::binary) << pngHeader(10, 20);
    std::ofstream(bundle + "/Broken.png", std::ios::binary) << "not a png";
    // From here on, named() looks for files in this directory.
    plat::Bundle::setMain(bundle);

    struct Case {
        const char* name;
        double scale;
        bool found;
        double imageScale;
        plat::Size size;
    };
    const Case cases[] = {
        {"Splash", 1, true, 1, {100, 200}},
        {"Splash", 2, true, 2, {100, 200}},
        {"Plain", 2, true, 1, {10, 20}},  // no @2x file: the plain one
        {"Broken", 1, false, 0, {}},
        {"Missing", 2, false, 0, {}},
        {"../Splash", 1, false, 0, {}},
        {"", 1, false, 0, {}},
    };
    for (const auto& c : cases) {
        // The screen scale decides whether the @2x file is tried.
        plat::Screen::main()->setScale(c.scale);
        auto image = plat::Image::named(c.name);
        ASSERT_EQ(static_cast<bool>(image), c.found) << c.name << " at " << c.scale;
        if (!image)
            continue;
        EXPECT_EQ(image->scale(), c.imageScale) << c.name;
        EXPECT_EQ(image->size(), c.size) << c.name;
    }
}

TEST(ActivityIndicatorViewTest, StyleGivesTheSizeAndAStoppedWheelHides)
{
    plat::ActivityIndicatorView indicator(plat::ActivityIndicatorStyle::WhiteLarge);
    // The WhiteLarge style is 37 by 37, and the indicator starts hidden because it is not yet
    // animating.
    EXPECT_EQ(indicator.frame().size, plat::Size(37, 37));
    EXPECT_TRUE(indicator.isHidden());
    indicator.setCenter({100, 100});
    indicator.setStyle(plat::ActivityIndicatorStyle::Gray);
    // Gray is 20 by 20, so around the centre 100,100 the origin becomes 90,90.
    EXPECT_EQ(indicator.frame(), plat::Rect(90, 90, 20, 20));  // the centre stays
    indicator.startAnimating();
    EXPECT_TRUE(indicator.isAnimating());
    EXPECT_FALSE(indicator.isHidden());
    indicator.stopAnimating();
    EXPECT_TRUE(indicator.isHidden());
    // With hiding on stop turned off, the indicator stays visible after it stops.
    indicator.setHidesWhenStopped(false);
    indicator.setHidden(false);
    indicator.startAnimating();
    indicator.stopAnimating();
    EXPECT_FALSE(indicator.isHidden());
}

}  // namespace
