// hollin-test-x-close: asks the largest window shown on the X display ($DISPLAY) to close,
// the way a window manager does when a person clicks its close button: a WM_DELETE_WINDOW
// message of the WM_PROTOCOLS kind, sent to the window (which must have said it takes one).
// Exit status 0 when it was sent.
#include <cstdio>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/e2e/XWindows.h"

namespace {

bool takesDeleteWindow(Display* display, Window window, Atom deleteWindow)
{
    Atom* protocols = nullptr;
    int count = 0;
    if (!XGetWMProtocols(display, window, &protocols, &count))
        return false;
    bool found = false;
    for (int i = 0; i < count; ++i)
        found = found || protocols[i] == deleteWindow;
    XFree(protocols);
    return found;
}

}  // namespace

int main(int argc, char**)
{
    if (argc != 1) {
        std::fprintf(stderr, "usage: hollin-test-x-close\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "hollin-test-x-close: no X display\n");
        return 1;
    }
    const hln::test::ShownWindow window = hln::test::largestShownWindow(display);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    if (!window.id || !takesDeleteWindow(display, window.id, deleteWindow)) {
        std::fprintf(stderr, "hollin-test-x-close: no shown window takes WM_DELETE_WINDOW\n");
        XCloseDisplay(display);
        return 1;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window.id;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window.id, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    std::printf("hollin-test-x-close: asked window 0x%lx to close\n", window.id);
    return 0;
}
