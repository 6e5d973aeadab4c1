#include "Corvalune/shell/PointerMotion.hpp"

#include "Corvalune/shell/DisplayBackend.hpp"

#include <cstdlib>

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <X11/extensions/XInput2.h>

namespace corvalune::app {

namespace {

// X11: XI_RawMotion selected on the root window for the master pointers. The selection is per device id, so
// GDK's own selection on the root window (all devices, for hierarchy changes) stays as it is.
class X11RawMotion : public PointerMotionSource {
public:
    ~X11RawMotion() override { stop(); }

    bool start(std::function<void()> moved) override
    {
        stop();
        GdkDisplay* display = gdk_display_get_default();
        if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
        // Xwayland hears of the pointer only while it is over an X11 window: once it leaves for a native
        // window or the shell no motion comes, and nothing would read it again. There it is polled.
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (wayland && *wayland) return false;
        Display* x = GDK_DISPLAY_XDISPLAY(display);
        int event = 0;
        int error = 0;
        if (!XQueryExtension(x, "XInputExtension", &opcode_, &event, &error)) return false;
        if (!select(display, true)) return false;
        moved_ = std::move(moved);
        display_ = display;
        gdk_window_add_filter(nullptr, &X11RawMotion::filter, this);
        return true;
    }

    void stop() override
    {
        if (!display_) return;
        gdk_window_remove_filter(nullptr, &X11RawMotion::filter, this);
        select(display_, false);
        display_ = nullptr;
        moved_ = nullptr;
    }

private:
    static bool select(GdkDisplay* display, bool on)
    {
        Display* x = GDK_DISPLAY_XDISPLAY(display);
        unsigned char bits[XIMaskLen(XI_RawMotion)] = {};
        if (on) XISetMask(bits, XI_RawMotion);
        XIEventMask mask{};
        mask.deviceid = XIAllMasterDevices;
        mask.mask_len = sizeof bits;
        mask.mask = bits;
        // A server or a toolkit without XInput 2 refuses the request: then the pointer is polled.
        gdk_x11_display_error_trap_push(display);
        XISelectEvents(x, DefaultRootWindow(x), &mask, 1);
        return gdk_x11_display_error_trap_pop(display) == 0;
    }

    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data)
    {
        auto* self = static_cast<X11RawMotion*>(data);
        auto* event = static_cast<XEvent*>(native);
        if (event->type != GenericEvent || event->xcookie.extension != self->opcode_ ||
            event->xcookie.evtype != XI_RawMotion) {
            return GDK_FILTER_CONTINUE;
        }
        if (self->moved_) self->moved_();
        return GDK_FILTER_REMOVE;
    }

    GdkDisplay* display_ = nullptr;
    int opcode_ = 0;
    std::function<void()> moved_;
};

// A layer surface: the island and the surfaces watching other screens are all the app learns of the
// pointer, and each reports its own arrivals, moves and departures to the tracker; reading the pointer
// between them would only read the same record again. Nothing more to select.
class OwnSurfaces : public PointerMotionSource {
public:
    bool start(std::function<void()>) override { return true; }
    void stop() override {}
};

class Either : public PointerMotionSource {
public:
    bool start(std::function<void()> moved) override
    {
        active_.reset();
        if (DisplayBackend::islandIsLayerSurface()) {
            active_ = std::make_unique<OwnSurfaces>();
        } else {
            active_ = std::make_unique<X11RawMotion>();
        }
        if (active_->start(std::move(moved))) return true;
        active_.reset();
        return false;
    }
    void stop() override
    {
        if (active_) active_->stop();
        active_.reset();
    }

private:
    std::unique_ptr<PointerMotionSource> active_;
};

} // namespace

std::shared_ptr<PointerMotionSource> PointerMotion::platform() { return std::make_shared<Either>(); }

} // namespace corvalune::app
