#include "Corvalune/shell/FocusHandback.hpp"

#include <gdk/gdkx.h>

// Xlib's macros (None, Bool, Status) clash with other headers; it comes last.
#include <X11/Xlib.h>

namespace corvalune::app {
namespace {

struct XContext {
    GdkDisplay* gdk = nullptr;
    Display* x = nullptr;
    Window panel = 0;
};

bool contextOf(GdkWindow* panel, XContext& context)
{
    if (!panel || !GDK_IS_X11_WINDOW(panel)) return false;
    context.gdk = gdk_window_get_display(panel);
    context.x = GDK_DISPLAY_XDISPLAY(context.gdk);
    context.panel = GDK_WINDOW_XID(panel);
    return context.x != nullptr;
}

// Whether `window` is `ancestor` or lies inside it. A window that went away meanwhile counts as no.
bool inside(const XContext& c, Window window, Window ancestor)
{
    bool found = false;
    gdk_x11_display_error_trap_push(c.gdk);
    for (int depth = 0; window != 0 && window != PointerRoot && depth < 64; ++depth) {
        if (window == ancestor) {
            found = true;
            break;
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(c.x, window, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        window = parent;
    }
    gdk_x11_display_error_trap_pop_ignored(c.gdk);
    return found;
}

bool viewable(const XContext& c, Window window)
{
    XWindowAttributes attributes{};
    gdk_x11_display_error_trap_push(c.gdk);
    const Status ok = XGetWindowAttributes(c.x, window, &attributes);
    const bool failed = gdk_x11_display_error_trap_pop(c.gdk) != 0;
    return ok && !failed && attributes.map_state == IsViewable;
}

bool hasWindowManager(GdkWindow* panel)
{
    return gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(panel),
                                               gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"));
}

// Tells the window manager which window is active now, as a pager would (no focus-stealing checks), so
// its own record agrees with the focus just set. The time is the server's: managers distrust a zero one.
void announceActive(const XContext& c, Window window, Time time)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(c.x, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // source: a pager
    event.xclient.data.l[1] = static_cast<long>(time);
    event.xclient.data.l[2] = 0;
    gdk_x11_display_error_trap_push(c.gdk);
    XSendEvent(c.x, DefaultRootWindow(c.x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    gdk_x11_display_error_trap_pop_ignored(c.gdk);
}

} // namespace

void FocusHandback::remember(GdkWindow* panel)
{
    XContext c;
    if (!contextOf(panel, c)) return;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(c.x, &focus, &revert);
    if (focus == 0 || focus == PointerRoot || focus == DefaultRootWindow(c.x)) {
        remembered_ = 0;
    } else if (!inside(c, focus, c.panel)) {
        remembered_ = focus;
    }
}

bool FocusHandback::holdsFocus(GdkWindow* panel, bool explicitOnly)
{
    XContext c;
    if (!contextOf(panel, c)) return false;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(c.x, &focus, &revert);
    if (focus == 0) return false;
    if (focus == PointerRoot || focus == DefaultRootWindow(c.x)) {
        if (explicitOnly) return false;
        // Keys go to the window under the pointer.
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned mask = 0;
        if (!XQueryPointer(c.x, DefaultRootWindow(c.x), &root, &child, &rootX, &rootY, &x, &y, &mask)) return false;
        return child != 0 && inside(c, c.panel, child);
    }
    return inside(c, focus, c.panel);
}

FocusHandback::Result FocusHandback::handBack(GdkWindow* panel)
{
    XContext c;
    if (!contextOf(panel, c) || !holdsFocus(panel)) return Result::notHeld;
    const bool manager = hasWindowManager(panel);
    if (remembered_ != 0 && viewable(c, remembered_)) {
        const Time time = gdk_x11_get_server_time(panel);
        gdk_x11_display_error_trap_push(c.gdk);
        XSetInputFocus(c.x, remembered_, RevertToPointerRoot, time);
        gdk_x11_display_error_trap_pop_ignored(c.gdk);
        if (manager) announceActive(c, remembered_, time);
        XFlush(c.x);
        return Result::returned;
    }
    remembered_ = 0;
    if (manager) return Result::askManager;
    // Without a window manager X's own default: keys follow the pointer.
    XSetInputFocus(c.x, PointerRoot, RevertToPointerRoot, CurrentTime);
    XFlush(c.x);
    return Result::returned;
}

} // namespace corvalune::app
