#include "Corvalune/shell/GlobalHotKey.hpp"

#include "platform/Log.hpp"

#include <glibmm/main.h>

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace corvalune::app {
namespace {

// Caps Lock, Num Lock and Scroll Lock must not stop the key from matching.
constexpr unsigned ignorableMasks[] = {0, LockMask, Mod2Mask, Mod5Mask, LockMask | Mod2Mask, LockMask | Mod5Mask,
                                       Mod2Mask | Mod5Mask, LockMask | Mod2Mask | Mod5Mask};
constexpr unsigned allIgnorable = LockMask | Mod2Mask | Mod5Mask;

int grabbedKeycode = 0;

Display* x11Display()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return GDK_DISPLAY_XDISPLAY(display);
}

} // namespace

struct GlobalHotKeyFilter {
    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer)
    {
        auto* event = static_cast<XEvent*>(native);
        if (event->type != KeyPress || grabbedKeycode == 0) return GDK_FILTER_CONTINUE;
        if (static_cast<int>(event->xkey.keycode) != grabbedKeycode) return GDK_FILTER_CONTINUE;
        if ((event->xkey.state & ~allIgnorable) != ControlMask) return GDK_FILTER_CONTINUE;
        // Run the action later on the main loop, whichever action is installed by then.
        Glib::signal_idle().connect_once([] { GlobalHotKey::shared().dispatch(); });
        return GDK_FILTER_REMOVE;
    }
};

GlobalHotKey& GlobalHotKey::shared()
{
    static GlobalHotKey* hotKey = new GlobalHotKey;
    return *hotKey;
}

void GlobalHotKey::dispatch()
{
    Log::debug("Hotkey: pressed");
    if (action_) action_();
}

bool GlobalHotKey::installHandler()
{
    if (!x11Display()) return false;
    gdk_window_add_filter(gdk_get_default_root_window(), &GlobalHotKeyFilter::filter, nullptr);
    ++handlerInstalls_;
    return true;
}

int GlobalHotKey::grab(Grab& result)
{
    Display* display = x11Display();
    if (!display) return -1;
    const int keycode = XKeysymToKeycode(display, XK_space);
    if (keycode == 0) return -1;
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    const Window root = DefaultRootWindow(display);
    gdk_x11_display_error_trap_push(gdkDisplay);
    for (unsigned extra : ignorableMasks)
        XGrabKey(display, keycode, ControlMask | extra, root, False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    const int status = gdk_x11_display_error_trap_pop(gdkDisplay);
    result.keycode = keycode;
    if (status != 0) ungrab(result);
    return status;
}

void GlobalHotKey::ungrab(const Grab& grab)
{
    Display* display = x11Display();
    if (!display || grab.keycode == 0) return;
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    const Window root = DefaultRootWindow(display);
    gdk_x11_display_error_trap_push(gdkDisplay);
    for (unsigned extra : ignorableMasks) XUngrabKey(display, grab.keycode, ControlMask | extra, root);
    XSync(display, False);
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
}

void GlobalHotKey::registerPreset(Preset preset, std::function<void()> action)
{
    action_ = std::move(action);
    if (registered_ && *registered_ == preset) return;

    if (hotKeyRef_) {
        ungrab(*hotKeyRef_);
        grabbedKeycode = 0;
    }
    hotKeyRef_.reset();
    registered_.reset();

    if (preset == Preset::off) {
        registered_ = Preset::off;
        return;
    }
    if (!handlerRef_) handlerRef_ = installHandler();

    Grab grabbed;
    const int status = grab(grabbed);
    if (status != 0) {
        Log::error("Hotkey: could not register Ctrl+Space (status " + std::to_string(status) +
                   "); another app may own it");
        return;
    }
    hotKeyRef_ = grabbed;
    grabbedKeycode = grabbed.keycode;
    registered_ = Preset::controlSpace;
    Log::info("Hotkey: Ctrl+Space shows the terminal");
}

} // namespace corvalune::app
