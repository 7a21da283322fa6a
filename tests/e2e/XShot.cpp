// hollin-test-x-shot FILE [X,Y=RRGGBB | X,Y!=RRGGBB ...]: writes a PNG (8-bit RGB) of
// the largest window shown on the X display ($DISPLAY) as the X server shows it to a
// person (what its screen holds there, windows above included), and checks its pixels as
// png-pixels.py does: "=" asks for that colour (each channel within 8 of it), "!=" for
// any other; each pixel checked is printed. Exit status 0 when the picture was written
// and every check holds, 3 when a check failed, 1 (or 2 for bad arguments) otherwise.
// Checking here, on the picture taken, lets a test take pictures again quickly until
// they show what it waits for.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <png.h>

namespace {

// Writes the RGB24 image surface as a PNG; false when it cannot.
bool writePng(cairo_surface_t* image, const char* path)
{
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by a long jump back here.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            row[x * 3] = (pixels[x] >> 16) & 0xFF;
            row[x * 3 + 1] = (pixels[x] >> 8) & 0xFF;
            row[x * 3 + 2] = pixels[x] & 0xFF;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// The pixel's colour as 0xRRGGBB.
std::uint32_t pixelAt(cairo_surface_t* image, int x, int y)
{
    const unsigned char* row = cairo_image_surface_get_data(image) + static_cast<std::size_t>(y) * cairo_image_surface_get_stride(image);
    return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
}

// Checks one "X,Y=RRGGBB" or "X,Y!=RRGGBB"; -1 when it cannot be read or lies outside.
int check(cairo_surface_t* image, const std::string& spec)
{
    int x = 0, y = 0, consumed = 0;
    char relation[3] = {};
    unsigned want = 0;
    if (std::sscanf(spec.c_str(), "%d,%d%2[!=]%6x%n", &x, &y, relation, &want, &consumed) != 4
        || consumed != static_cast<int>(spec.size()) || (std::string(relation) != "=" && std::string(relation) != "!=")
        || x < 0 || y < 0 || x >= cairo_image_surface_get_width(image) || y >= cairo_image_surface_get_height(image))
        return -1;
    const std::uint32_t got = pixelAt(image, x, y);
    bool close = true;
    for (int shift : {16, 8, 0})
        close = close && std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) <= 8;
    std::printf("pixel %d,%d is %06x\n", x, y, got);
    return close == (relation[0] == '=') ? 1 : 0;
}

}  // namespace

#include "tests/e2e/XWindows.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: hollin-test-x-shot FILE [X,Y=RRGGBB | X,Y!=RRGGBB ...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "hollin-test-x-shot: no X display\n");
        return 1;
    }
    const hln::test::ShownWindow window = hln::test::largestShownWindow(display);
    if (!window.id) {
        std::fprintf(stderr, "hollin-test-x-shot: no window is shown\n");
        XCloseDisplay(display);
        return 1;
    }
    // Read from the root window: the screen's pixels, whoever drew them.
    const int screen = DefaultScreen(display);
    cairo_surface_t* root = cairo_xlib_surface_create(display, DefaultRootWindow(display), DefaultVisual(display, screen),
                                                      DisplayWidth(display, screen), DisplayHeight(display, screen));
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, window.width, window.height);
    cairo_t* cr = cairo_create(picture);
    cairo_set_source_surface(cr, root, -window.x, -window.y);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(picture);
    const bool written = writePng(picture, argv[1]);
    int status = written ? 0 : 1;
    if (!written)
        std::fprintf(stderr, "hollin-test-x-shot: cannot write %s\n", argv[1]);
    else
        std::printf("hollin-test-x-shot: %dx%d written to %s\n", window.width, window.height, argv[1]);
    for (int i = 2; i < argc && written; ++i) {
        const int held = check(picture, argv[i]);
        if (held < 0) {
            std::fprintf(stderr, "hollin-test-x-shot: cannot check '%s'\n", argv[i]);
            status = 2;
        } else if (!held) {
            std::printf("FAIL: %s\n", argv[i]);
            status = status ? status : 3;
        }
    }
    cairo_surface_destroy(picture);
    cairo_surface_destroy(root);
    XCloseDisplay(display);
    return status;
}
