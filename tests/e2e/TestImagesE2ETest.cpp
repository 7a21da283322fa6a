// The tests' pictures made in code (tests/support/TestImages) are real files: the
// toolkit's image loader decodes them to their size and colour and reads the JPEG's
// EXIF orientation.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/GRef.h"
#include "tests/support/TestImages.h"

namespace {

using hln::test::Rgb;

// Feeds all the bytes in one write and then closes the loader. The && skips the close when the
// write fails; either failure marks the test failed and yields an empty reference.
plat::GRef<GdkPixbuf> decode(const std::string& bytes)
{
    plat::GRef<GdkPixbufLoader> loader = plat::GRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
    GError* error = nullptr;
    const bool written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()),
                                                 bytes.size(), &error)
        && gdk_pixbuf_loader_close(loader.get(), &error);
    if (!written) {
        ADD_FAILURE() << (error ? error->message : "no picture");
        g_clear_error(&error);
        return {};
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    // The loader owns its pixbuf and is released on return, so an extra reference is taken and
    // adopted here; a null pixbuf gives an empty reference.
    return pixbuf ? plat::GRef<GdkPixbuf>::adopt(GDK_PIXBUF(g_object_ref(pixbuf))) : plat::GRef<GdkPixbuf> {};
}

TEST(TestImagesE2E, PngAndJpegDecodeToTheirSizeAndColourAndTheJpegKeepsItsOrientation)
{
    struct Case {
        const char* name;
        std::string bytes;
        int width, height;
        Rgb colour;
        int tolerance;  // per channel: the JPEG's colour conversion rounds
        const char* orientation;  // the loader's "orientation" option; null: none
    };
    const Rgb orange {0xE8, 0x59, 0x0C};
    // The PNG cases must match exactly; the JPEG cases allow 2 per channel. Only the last case
    // asks makeJpeg for orientation 6 and expects the loader to report "6".
    const Case cases[] = {
        {"png", hln::test::makePng(48, 20, orange), 48, 20, orange, 0, nullptr},
        {"png of more than one stored block", hln::test::makePng(200, 150, {1, 2, 3}), 200, 150, {1, 2, 3}, 0, nullptr},
        {"jpeg", hln::test::makeJpeg(21, 13, orange), 21, 13, orange, 2, nullptr},
        {"jpeg, white", hln::test::makeJpeg(16, 16, {255, 255, 255}), 16, 16, {255, 255, 255}, 2, nullptr},
        {"jpeg turned", hln::test::makeJpeg(40, 30, {0x2B, 0x8A, 0x3E}, 6), 40, 30, {0x2B, 0x8A, 0x3E}, 2, "6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pixbuf = decode(c.bytes);
        ASSERT_TRUE(pixbuf);
        EXPECT_EQ(gdk_pixbuf_get_width(pixbuf.get()), c.width);
        EXPECT_EQ(gdk_pixbuf_get_height(pixbuf.get()), c.height);
        const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
        // Byte offset of the bottom-right pixel. It is taken from the rowstride because rows may
        // be padded. For 48×20 with 3 channels and a rowstride of 144, it is 19·144 + 47·3 = 2877.
        const int last = (c.height - 1) * gdk_pixbuf_get_rowstride(pixbuf.get())
            + (c.width - 1) * gdk_pixbuf_get_n_channels(pixbuf.get());
        // Checks only the first and the last pixel, on the premise that each picture is a single
        // colour.
        for (const int at : {0, last}) {
            // The guchar values are promoted to int, so the difference can be negative before abs.
            EXPECT_LE(std::abs(pixels[at] - c.colour.red), c.tolerance) << at;
            EXPECT_LE(std::abs(pixels[at + 1] - c.colour.green), c.tolerance) << at;
            EXPECT_LE(std::abs(pixels[at + 2] - c.colour.blue), c.tolerance) << at;
        }
        // The option is null when the loader found no orientation. Both sides are compared as
        // optionals so that absent matches absent and a mismatch prints readable values.
        const char* orientation = gdk_pixbuf_get_option(pixbuf.get(), "orientation");
        EXPECT_EQ(orientation ? std::optional<std::string>(orientation) : std::nullopt,
                  c.orientation ? std::optional<std::string>(c.orientation) : std::nullopt);
    }
    // The start of a PNG is the whole one's start.
    EXPECT_EQ(hln::test::makePng(7, 9).substr(0, hln::test::pngHeader(7, 9).size()), hln::test::pngHeader(7, 9));
}

}  // namespace
