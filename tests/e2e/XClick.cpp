// hollin-test-x-click: clicks the left mouse button once in the middle of the largest
// window shown on the X display ($DISPLAY), the way a person would: through the X
// server's test extension, so the application receives real input events (a page sees
// a trusted click that counts as a user gesture). With HOLLIN_TEST_CLICK_AT="X,Y" it
// clicks that point of the window instead (from its top left corner). Exit status 0 when
// it clicked.
#include <cstdio>
#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

int main()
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
    Window root = DefaultRootWindow(display);
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    long bestArea = 0;
    int x = 0, y = 0;
    int atX = -1, atY = -1;
    if (const char* at = std::getenv("HOLLIN_TEST_CLICK_AT"); at && *at) {
        if (std::sscanf(at, "%d,%d", &atX, &atY) != 2 || atX < 0 || atY < 0) {
            std::fprintf(stderr, "hollin-test-x-click: HOLLIN_TEST_CLICK_AT is not X,Y: %s\n", at);
            XCloseDisplay(display);
            return 1;
        }
    }
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            const long area = static_cast<long>(attributes.width) * attributes.height;
            if (area > bestArea) {
                bestArea = area;
                x = attributes.x + (atX >= 0 ? atX : attributes.width / 2);
                y = attributes.y + (atY >= 0 ? atY : attributes.height / 2);
            }
        }
        XFree(children);
    }
    if (bestArea == 0) {
        std::fprintf(stderr, "hollin-test-x-click: no window is shown\n");
        XCloseDisplay(display);
        return 1;
    }
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, 50);
    XTestFakeButtonEvent(display, 1, False, 50);
    XSync(display, False);
    XCloseDisplay(display);
    std::printf("hollin-test-x-click: clicked at %d,%d\n", x, y);
    return 0;
}
