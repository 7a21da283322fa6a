// hollin-test-x-click [X Y]: clicks the left mouse button once in the middle of the
// largest window shown on the X display ($DISPLAY), or at X,Y of that window (a negative
// X counts from its right edge), the way a person would: through the X server's test
// extension, so the application receives real input events (a page sees a trusted click
// that counts as a user gesture). Exit status 0 when it clicked.
#include <cstdio>
#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "tests/e2e/XWindows.h"

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "hollin-test-x-click: no X display\n");
        return 1;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "hollin-test-x-click: the X server has no test extension\n");
        XCloseDisplay(display);
        return 1;
    }
    const hln::test::ShownWindow window = hln::test::largestShownWindow(display);
    if (!window.id) {
        std::fprintf(stderr, "hollin-test-x-click: no window is shown\n");
        XCloseDisplay(display);
        return 1;
    }
    int x = window.x + window.width / 2;
    int y = window.y + window.height / 2;
    if (argc == 3) {
        // A point of the window; a negative X counts from its right edge.
        const int atX = std::atoi(argv[1]);
        x = window.x + (atX < 0 ? window.width + atX : atX);
        y = window.y + std::atoi(argv[2]);
    }
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, 50);
    XTestFakeButtonEvent(display, 1, False, 50);
    XSync(display, False);
    XCloseDisplay(display);
    std::printf("hollin-test-x-click: clicked at %d,%d\n", x, y);
    return 0;
}
