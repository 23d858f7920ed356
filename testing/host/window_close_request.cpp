// Asks a window to close the way a window manager's close button or Alt+F4
// does: the ICCCM's WM_DELETE_WINDOW message. The host tests have no window
// manager under Xvfb, so they send it with this. An optional count sends the
// request that many times at once, as an impatient user's repeated clicks do.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <window id> [count]\n", argv[0]);
        return 2;
    }
    const long count = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 1;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    for (long i = 0; i < count; ++i) XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
