// hollin-test-x-shot FILE: writes a PNG of the largest window shown on the X display
// ($DISPLAY) as the X server shows it to a person (what its screen holds there, windows
// above included). Exit status 0 when the picture was written.
#include <cstdio>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <cairo.h>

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
    const cairo_status_t status = cairo_surface_write_to_png(picture, argv[1]);
    cairo_surface_destroy(picture);
    cairo_surface_destroy(root);
    XCloseDisplay(display);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "hollin-test-x-shot: cannot write %s: %s\n", argv[1], cairo_status_to_string(status));
        return 1;
    }
    std::printf("hollin-test-x-shot: %dx%d written to %s\n", window.width, window.height, argv[1]);
    return 0;
}
