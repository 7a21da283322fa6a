#pragma once
// What the X test helpers (hollin-test-x-click, hollin-test-x-shot) share: the window a
// person would look at on the X display, the largest one shown.
#include <X11/Xlib.h>

namespace hln::test {

struct ShownWindow {
    Window id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The largest viewable child of the root window (a window of `display`'s screen, where
// no window manager reparents), with its place on the screen; id 0 when none is shown.
inline ShownWindow largestShownWindow(Display* display)
{
    ShownWindow best;
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count))
        return best;
    long bestArea = 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        const long area = static_cast<long>(attributes.width) * attributes.height;
        if (area > bestArea) {
            bestArea = area;
            best = {children[i], attributes.x, attributes.y, attributes.width, attributes.height};
        }
    }
    XFree(children);
    return best;
}

}  // namespace hln::test
