// hollin-test-x-click [X Y]: clicks the left mouse button once in the largest window
// shown on the X display ($DISPLAY), the way a person would: through the X server's test
// extension, so the application receives real input events (a page sees a trusted click
// that counts as a user gesture). Without a point it clicks the window's middle; X Y is a
// point in the window's own coordinates (pixels from its top left corner), which must lie
// inside it. Exit status 0 when it clicked, 2 for arguments it cannot use.
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "tests/e2e/XWindows.h"

namespace {

// A coordinate: digits only, no sign, at most 5 of them.
std::optional<int> coordinate(const char* text)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end || text[0] == '-' || text[0] == '+' || value > 99999)
        return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv)
{
    std::optional<int> pointX, pointY;
    if (argc == 3) {
        pointX = coordinate(argv[1]);
        pointY = coordinate(argv[2]);
    }
    if (argc == 2 || argc > 3 || (argc == 3 && (!pointX || !pointY))) {
        std::fprintf(stderr, "usage: hollin-test-x-click [X Y]\n");
        return 2;
    }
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
    if (pointX && (*pointX >= window.width || *pointY >= window.height)) {
        std::fprintf(stderr, "hollin-test-x-click: %d,%d is outside the window (%dx%d)\n", *pointX, *pointY,
                     window.width, window.height);
        XCloseDisplay(display);
        return 2;
    }
    const int x = window.x + (pointX ? *pointX : window.width / 2);
    const int y = window.y + (pointY ? *pointY : window.height / 2);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, 50);
    XTestFakeButtonEvent(display, 1, False, 50);
    XSync(display, False);
    XCloseDisplay(display);
    std::printf("hollin-test-x-click: clicked at %d,%d\n", x, y);
    return 0;
}
