// Stands in for an old X panel tray (the system tray protocol with XEmbed): owns the screen's tray
// selection, announces it, and docks each icon that asks by taking its window into the tray's own and
// mapping it there, as a panel's tray does. Prints "tray" once it owns the selection and "docked <window>"
// for each icon it docks. Exits when its input closes.
#include <X11/Xlib.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    // An icon may go away while it is docked.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const Window tray = XCreateSimpleWindow(display, root, 0, 0, 240, 24, 0, 0, 0x202020);
    XMapWindow(display, tray);
    const Atom selection = XInternAtom(display, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
    const Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
    const Atom xembed = XInternAtom(display, "_XEMBED", False);
    XSetSelectionOwner(display, selection, tray, CurrentTime);
    XClientMessageEvent manager{};
    manager.type = ClientMessage;
    manager.window = root;
    manager.message_type = XInternAtom(display, "MANAGER", False);
    manager.format = 32;
    manager.data.l[0] = CurrentTime;
    manager.data.l[1] = static_cast<long>(selection);
    manager.data.l[2] = static_cast<long>(tray);
    XSendEvent(display, root, False, StructureNotifyMask, reinterpret_cast<XEvent*>(&manager));
    XFlush(display);
    std::printf("tray\n");
    std::fflush(stdout);

    int x = 0;
    pollfd watched[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        if (!XPending(display)) {
            if (::poll(watched, 2, -1) < 0) continue;
            if (watched[1].revents) {
                char buffer[64];
                if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
            }
            if (!XPending(display)) continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        // SYSTEM_TRAY_REQUEST_DOCK: take the icon's window in and show it.
        if (event.type != ClientMessage || event.xclient.message_type != opcode || event.xclient.data.l[1] != 0)
            continue;
        const Window icon = static_cast<Window>(event.xclient.data.l[2]);
        XReparentWindow(display, icon, tray, x, 0);
        x += 24;
        XResizeWindow(display, icon, 24, 24);
        XClientMessageEvent embedded{};
        embedded.type = ClientMessage;
        embedded.window = icon;
        embedded.message_type = xembed;
        embedded.format = 32;
        embedded.data.l[0] = CurrentTime;
        embedded.data.l[1] = 0; // XEMBED_EMBEDDED_NOTIFY
        embedded.data.l[3] = static_cast<long>(tray);
        XSendEvent(display, icon, False, NoEventMask, reinterpret_cast<XEvent*>(&embedded));
        XMapRaised(display, icon);
        XFlush(display);
        std::printf("docked %lx\n", icon);
        std::fflush(stdout);
    }
    XCloseDisplay(display);
    return 0;
}
