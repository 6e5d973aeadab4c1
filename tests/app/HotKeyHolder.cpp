// Another client holding Ctrl+Space: grabs it on the root window, prints "held" (or "refused"), and
// keeps the grab until its standard input closes.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>
#include <unistd.h>

namespace {
int lastError = 0;
int onError(Display*, XErrorEvent* event)
{
    lastError = event->error_code;
    return 0;
}
} // namespace

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::printf("no display\n");
        return 1;
    }
    XSetErrorHandler(onError);
    XGrabKey(display, XKeysymToKeycode(display, XK_space), ControlMask, DefaultRootWindow(display), False,
             GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    std::printf(lastError ? "refused\n" : "held\n");
    std::fflush(stdout);
    char buffer[64];
    while (::read(0, buffer, sizeof buffer) > 0) {}
    XCloseDisplay(display);
    return 0;
}
