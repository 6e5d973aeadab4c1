#include "Corvalune/shell/FocusHandback.hpp"

#include <gdk/gdkx.h>

#include <algorithm>
#include <vector>

// Xlib's macros (None, Bool, Status) clash with other headers; it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

// A property of 32-bit items (atoms, cardinals); empty when the window has none or is gone.
std::vector<long> items(const XContext& c, Window window, const char* property, Atom type)
{
    std::vector<long> values;
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    gdk_x11_display_error_trap_push(c.gdk);
    const int status = XGetWindowProperty(c.x, window, XInternAtom(c.x, property, False), 0, 64, False, type,
                                          &actualType, &format, &count, &after, &data);
    const bool failed = gdk_x11_display_error_trap_pop(c.gdk) != 0;
    if (!failed && status == Success && data && format == 32) {
        const auto* longs = reinterpret_cast<const long*>(data);
        values.assign(longs, longs + count);
    }
    if (data) XFree(data);
    return values;
}

// Whether the window still shows: mapped, not minimised or hidden by the window manager (its client
// window, the one with WM_STATE, says so), and the desktop not shown in place of every window. Giving the
// keyboard to a hidden window would make the manager bring it back.
bool stillShown(const XContext& c, Window window)
{
    if (!viewable(c, window)) return false;
    const Window root = DefaultRootWindow(c.x);
    const auto showingDesktop = items(c, root, "_NET_SHOWING_DESKTOP", XA_CARDINAL);
    if (!showingDesktop.empty() && showingDesktop[0] != 0) return false;
    const Atom wmState = XInternAtom(c.x, "WM_STATE", False);
    const Atom hidden = XInternAtom(c.x, "_NET_WM_STATE_HIDDEN", False);
    for (int depth = 0; window != 0 && window != root && depth < 64; ++depth) {
        const auto state = items(c, window, "WM_STATE", wmState);
        if (!state.empty()) {
            if (state[0] == IconicState) return false;
            const auto netState = items(c, window, "_NET_WM_STATE", XA_ATOM);
            return std::find(netState.begin(), netState.end(), static_cast<long>(hidden)) == netState.end();
        }
        Window rootOf = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        gdk_x11_display_error_trap_push(c.gdk);
        const Status ok = XQueryTree(c.x, window, &rootOf, &parent, &children, &count);
        gdk_x11_display_error_trap_pop_ignored(c.gdk);
        if (children) XFree(children);
        if (!ok) return false;
        window = parent;
    }
    return true;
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
    if (remembered_ != 0 && stillShown(c, remembered_)) {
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
