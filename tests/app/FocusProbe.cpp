// Another client's window for the focus tests: a plain X window that asks for the keyboard once it is
// shown and reports on standard output, one line each: "window <xid>" once mapped, "focus in" and
// "focus out" as the keyboard comes and goes, and "text <chars>" for every key it receives that types
// something. "focus" on standard input makes it ask for the keyboard again.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Through the window manager when one runs (it may ignore a client focusing itself), else directly.
void askForFocus(Display* display, Window window)
{
    Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool manager = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType, &type,
                                      &format, &count, &after, &data) == Success &&
                   count == 1;
    if (data) XFree(data);
    if (manager) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = active;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
    } else {
        XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    }
    XFlush(display);
}

} // namespace

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        say("no display");
        return 1;
    }
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x305070;
    attributes.event_mask = KeyPressMask | FocusChangeMask | StructureNotifyMask;
    Window window = XCreateWindow(display, DefaultRootWindow(display), 100, 600, 300, 200, 0, CopyFromParent,
                                  InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    XStoreName(display, window, "focus probe");
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(display, window, &hints);
    XMapWindow(display, window);
    XFlush(display);

    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {0, POLLIN, 0}};
    std::string input;
    while (true) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && event.xmap.window == window) {
                say("window " + std::to_string(window));
                askForFocus(display, window);
            } else if (event.type == FocusIn && event.xfocus.detail != NotifyPointer) {
                say("focus in");
            } else if (event.type == FocusOut && event.xfocus.detail != NotifyPointer) {
                say("focus out");
            } else if (event.type == KeyPress) {
                char text[32] = {};
                KeySym sym = 0;
                int n = XLookupString(&event.xkey, text, sizeof text - 1, &sym, nullptr);
                if (n > 0 && text[0] >= 0x20) say("text " + std::string(text, static_cast<std::size_t>(n)));
            }
        }
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[64];
            ssize_t n = read(0, buffer, sizeof buffer);
            if (n <= 0) break;
            input.append(buffer, static_cast<std::size_t>(n));
            std::size_t nl;
            while ((nl = input.find('\n')) != std::string::npos) {
                if (input.substr(0, nl) == "focus") askForFocus(display, window);
                input.erase(0, nl + 1);
            }
        }
    }
    XCloseDisplay(display);
    return 0;
}
