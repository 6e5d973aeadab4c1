#include "Corvalune/shell/GlobalHotKey.hpp"

#include "Corvalune/base/HotKeyBinding.hpp"

#include "platform/AppLocation.hpp"
#include "platform/Log.hpp"

#include <glibmm/main.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace corvalune::app {
namespace {

// Caps Lock, Num Lock and Scroll Lock must not stop the key from matching.
constexpr unsigned ignorableMasks[] = {0,
                                       LockMask,
                                       Mod2Mask,
                                       Mod5Mask,
                                       LockMask | Mod2Mask,
                                       LockMask | Mod5Mask,
                                       Mod2Mask | Mod5Mask,
                                       LockMask | Mod2Mask | Mod5Mask};
constexpr unsigned allIgnorable = LockMask | Mod2Mask | Mod5Mask;

int grabbedKeycode = 0;

Display* x11Display()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return GDK_DISPLAY_XDISPLAY(display);
}

// Whether the keyboard is in one of this app's windows now: the focus window, or the window under the
// pointer while keys follow the pointer, lies inside a window of ours.
bool appHoldsKeyboard(Display* display)
{
    GdkDisplay* gdk = gdk_display_get_default();
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == 0) return false;
    Window window = focus;
    if (focus == PointerRoot || focus == DefaultRootWindow(display)) {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned mask = 0;
        if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask))
            return false;
        window = child;
    }
    bool ours = false;
    gdk_x11_display_error_trap_push(gdk);
    for (int depth = 0; window != 0 && window != PointerRoot && depth < 64 && !ours; ++depth) {
        if (gdk_x11_window_lookup_for_display(gdk, window)) {
            ours = true;
            break;
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        window = parent;
    }
    // Under a window manager the pointer's window is a frame holding our window.
    if (!ours && focus == PointerRoot && window != 0) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) && children) {
            for (unsigned i = 0; i < count && !ours; ++i) ours = gdk_x11_window_lookup_for_display(gdk, children[i]);
            XFree(children);
        }
    }
    gdk_x11_display_error_trap_pop_ignored(gdk);
    return ours;
}

void releaseKeyboard(Display* display)
{
    XAllowEvents(display, AsyncKeyboard, CurrentTime);
    XFlush(display);
}

} // namespace

// The key is grabbed in synchronous mode: the server holds back every later key until the press has
// been seen. When the keyboard is in our own window the action runs first (it may move the focus away,
// and the keys typed right after the press must reach the new focus, never the island); otherwise the
// keys go on at once.
struct GlobalHotKeyFilter {
    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer)
    {
        auto* event = static_cast<XEvent*>(native);
        if ((event->type != KeyPress && event->type != KeyRelease) || grabbedKeycode == 0) return GDK_FILTER_CONTINUE;
        if (static_cast<int>(event->xkey.keycode) != grabbedKeycode) return GDK_FILTER_CONTINUE;
        GlobalHotKey& hotKey = GlobalHotKey::shared();
        const auto time = static_cast<std::uint32_t>(event->xkey.time);
        if (event->type == KeyRelease) {
            hotKey.repeats_.release(time);
            return GDK_FILTER_REMOVE;
        }
        Display* display = event->xkey.display;
        if ((event->xkey.state & ~allIgnorable) != ControlMask) {
            releaseKeyboard(display);
            return GDK_FILTER_CONTINUE;
        }
        if (!hotKey.repeats_.press(time)) {
            releaseKeyboard(display);
            Log::debug("Hotkey: held, repeat ignored");
            return GDK_FILTER_REMOVE;
        }
        const bool holdKeys = appHoldsKeyboard(display);
        if (!holdKeys) releaseKeyboard(display);
        // Run the action later on the main loop, before anything else waiting there, whichever action is
        // installed by then.
        Glib::signal_idle().connect_once(
            [display, holdKeys] {
                GlobalHotKey::shared().dispatch();
                if (holdKeys) releaseKeyboard(display);
            },
            Glib::PRIORITY_HIGH);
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
        XGrabKey(display, keycode, ControlMask | extra, root, False, GrabModeAsync, GrabModeSync);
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

GlobalHotKey::Desktop GlobalHotKey::currentDesktop()
{
    Desktop desktop;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    desktop.wayland = wayland && *wayland;
    desktop.gnomeShortcuts = [] { return GnomeShortcut::gnomeSettings(); };
    std::error_code error;
    // The key runs the front in bin/: it hands the toggle over without loading the toolkit.
    desktop.program = AppLocation::frontOf(std::filesystem::read_symlink("/proc/self/exe", error)).string();
    // Through the helper: the portal refuses this process, which keeps its /proc entries closed.
    desktop.portal = [] { return HotKeyPortal::throughHelper(HotKeyPortal::helperPath()); };
    return desktop;
}

void GlobalHotKey::release()
{
    if (hotKeyRef_) {
        ungrab(*hotKeyRef_);
        grabbedKeycode = 0;
    }
    hotKeyRef_.reset();
    portal_.reset();
}

void GlobalHotKey::removeGnomeShortcut()
{
    if (auto store = desktop_.gnomeShortcuts ? desktop_.gnomeShortcuts() : nullptr;
        store && GnomeShortcut::isInstalled(*store)) {
        GnomeShortcut::remove(*store);
        Log::info("Hotkey: removed the GNOME keyboard shortcut \"" + std::string(GnomeShortcut::name) + "\"");
    }
}

void GlobalHotKey::registerPreset(Preset preset, std::function<void()> action)
{
    action_ = std::move(action);
    if (registered_ && *registered_ == preset) return;

    const bool keepShortcut = preset == Preset::controlSpace && desktop_.wayland;
    if (!keepShortcut) release();
    registered_.reset();
    boundKey_ = "Ctrl+Space";

    if (preset == Preset::off) {
        // GNOME's shortcut is the user's to edit while the key is on; only switching it off takes it out.
        removeGnomeShortcut();
        registered_ = Preset::off;
        hotKeyBinding() = HotKeyBinding::off;
        return;
    }
    if (desktop_.wayland && desktop_.portal) {
        // The portal answers later; meanwhile the key counts as in force, so a settings change asks only once.
        registered_ = Preset::controlSpace;
        portal_ = desktop_.portal();
        portal_->start([this] { dispatch(); }, [this](HotKeyPortal::Outcome outcome,
                                                      const std::string& detail) { onPortalOutcome(outcome, detail); });
        return;
    }
    if (desktop_.wayland ? registerOnWayland() : registerGrab()) bound();
}

void GlobalHotKey::bound()
{
    registered_ = Preset::controlSpace;
    hotKeyBinding() = HotKeyBinding::bound;
    Log::info("Hotkey: " + boundKey_ + " shows the terminal");
}

void GlobalHotKey::onPortalOutcome(HotKeyPortal::Outcome outcome, const std::string& detail)
{
    using Outcome = HotKeyPortal::Outcome;
    if (outcome == Outcome::bound) {
        Log::info("Hotkey: bound through the desktop's global shortcuts portal" +
                  (detail.empty() ? std::string() : " (" + detail + ")"));
        // GNOME's own shortcut would take the key before the portal saw it.
        removeGnomeShortcut();
        bound();
        return;
    }
    if (outcome == Outcome::notBound) {
        Log::info("Hotkey: the desktop's global shortcuts portal bound no key for \"" +
                  std::string(HotKeyPortal::description) + "\" (" + detail + ")");
        if (hasGnomeShortcuts()) {
            portal_.reset();
            if (registerOnWayland()) bound();
            return;
        }
        // The session stays: a key the user gives the shortcut in the desktop's settings still arrives.
        registered_ = Preset::controlSpace;
        hotKeyBinding() = HotKeyBinding::notBound;
        Log::error("Hotkey: Ctrl+Space is not bound; give \"" + std::string(HotKeyPortal::description) +
                   "\" a key in the desktop's shortcut settings");
        return;
    }
    Log::info(std::string(outcome == Outcome::failed ? "Hotkey: the global shortcuts portal failed: " : "Hotkey: ") +
              detail);
    portal_.reset();
    if (registerOnWayland(outcome == Outcome::failed)) {
        bound();
    } else {
        registered_.reset();
    }
}

bool GlobalHotKey::hasGnomeShortcuts() const
{
    return desktop_.gnomeShortcuts && desktop_.gnomeShortcuts() && !desktop_.program.empty();
}

bool GlobalHotKey::registerGrab()
{
    // Our GNOME shortcut, made in a Wayland session and kept while the key is on, holds the key here too.
    if (auto store = desktop_.gnomeShortcuts ? desktop_.gnomeShortcuts() : nullptr;
        store && !desktop_.program.empty() && GnomeShortcut::isInstalled(*store))
        return bindAsGnomeShortcut(*store);
    if (!handlerRef_) handlerRef_ = installHandler();
    Grab grabbed;
    const int status = grab(grabbed);
    if (status != 0) {
        Log::error("Hotkey: could not register Ctrl+Space (status " + std::to_string(status) +
                   "); another app may own it");
        hotKeyBinding() = HotKeyBinding::taken;
        return false;
    }
    hotKeyRef_ = grabbed;
    grabbedKeycode = grabbed.keycode;
    Log::info("Hotkey: bound by a key grab on the X server");
    return true;
}

bool GlobalHotKey::bindAsGnomeShortcut(GnomeShortcut::Store& store)
{
    using Kind = GnomeShortcut::Installed::Kind;
    const auto installed = GnomeShortcut::install(store, desktop_.program);
    if (installed.kind == Kind::refused) {
        Log::error("Hotkey: GNOME's list of custom keyboard shortcuts holds something other than a list; it is left "
                   "as it is and Ctrl+Space is not bound");
        hotKeyBinding() = HotKeyBinding::unsupported;
        return false;
    }
    if (installed.kind == Kind::conflict) {
        Log::error("Hotkey: " + (installed.keyLabel.empty() ? std::string("Ctrl+Space") : installed.keyLabel) +
                   " is already the GNOME keyboard shortcut \"" + installed.otherName +
                   "\"; it is left as it is: give one of them another key in GNOME's keyboard settings");
        hotKeyBinding() = HotKeyBinding::taken;
        return false;
    }
    Log::info("Hotkey: bound as the GNOME keyboard shortcut \"" + installed.name + "\" (" +
              GnomeShortcut::command(desktop_.program) + ")");
    if (installed.keyLabel.empty()) {
        Log::error("Hotkey: the GNOME keyboard shortcut \"" + installed.name +
                   "\" has no key; give it one in GNOME's keyboard settings");
        hotKeyBinding() = HotKeyBinding::unsupported;
        return false;
    }
    // The key the user gave it, if they changed it, is the one that opens the island.
    boundKey_ = installed.keyLabel;
    return true;
}

bool GlobalHotKey::registerOnWayland(bool portalFailed)
{
    auto store = desktop_.gnomeShortcuts ? desktop_.gnomeShortcuts() : nullptr;
    if (store && !desktop_.program.empty()) return bindAsGnomeShortcut(*store);
    // Not an error of the app: these desktops bind keys for apps only in their own configuration.
    if (const CompositorKeyBinding compositor = compositorKeyBinding(); !compositor.empty()) {
        Log::info("Hotkey: " + compositor.compositor +
                  " binds keys only in its own config; Ctrl+Space works once it "
                  "has this line: " +
                  compositor.line);
    } else if (portalFailed) {
        // The desktop has a way for apps to bind keys; it failed this time.
        Log::error("Hotkey: Ctrl+Space is not bound: the desktop's global shortcuts portal failed; bind "
                   "\"corvalune-terminal --toggle\" to Ctrl+Space in the desktop's keyboard settings");
        hotKeyBinding() = HotKeyBinding::notBound;
        return false;
    } else {
        Log::error("Hotkey: Ctrl+Space is not bound: this Wayland session lets no app bind a global key; bind "
                   "\"corvalune-terminal --toggle\" to Ctrl+Space in the desktop's keyboard settings");
    }
    hotKeyBinding() = HotKeyBinding::unsupported;
    return false;
}

} // namespace corvalune::app
