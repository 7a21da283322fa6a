// hollin-test-x-shot FILE: writes a PNG of the largest window shown on the X display
// ($DISPLAY) as the X server shows it to a person (what its screen holds there, windows
// above included): 8-bit RGB, rows unfiltered, so that a test reads its pixels quickly
// (png-pixels.py). Exit status 0 when the picture was written.
#include <cstdint>
#include <cstdio>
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

}  // namespace

#include "tests/e2e/XWindows.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: hollin-test-x-shot FILE\n");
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
    cairo_surface_destroy(picture);
    cairo_surface_destroy(root);
    XCloseDisplay(display);
    if (!written) {
        std::fprintf(stderr, "hollin-test-x-shot: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("hollin-test-x-shot: %dx%d written to %s\n", window.width, window.height, argv[1]);
    return 0;
}
