/*
 * Bus name callbacks keep the shared trayHostMissing() flag current: an owner of the watched name
 * clears it, and losing it, or finding none at the start, sets it unless a classic tray holds its
 * X selection.
 */
#include "Corvalune/shell/TrayHostWatch.hpp"

#include "Corvalune/base/TrayPresence.hpp"

#include "platform/Log.hpp"

#include <gdk/gdkx.h>

#include <X11/Xlib.h>

#include <string>

namespace corvalune::app {

TrayHostWatch::TrayHostWatch()
{
    watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_WATCHER_FLAGS_NONE,
                              &TrayHostWatch::appeared, &TrayHostWatch::vanished, this, nullptr);
}

TrayHostWatch::~TrayHostWatch()
{
    // The callbacks get a plain pointer to this object, so the watch must end with it.
    if (watch_) g_bus_unwatch_name(watch_);
}

bool TrayHostWatch::hasXEmbedTray()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    // Each X screen has its own tray selection; screen 0 gives _NET_SYSTEM_TRAY_S0.
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
    return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != 0;
}

void TrayHostWatch::appeared(GDBusConnection*, const gchar*, const gchar*, gpointer) { trayHostMissing() = false; }

void TrayHostWatch::vanished(GDBusConnection*, const gchar*, gpointer data)
{
    auto* self = static_cast<TrayHostWatch*>(data);
    const bool missing = !hasXEmbedTray();
    trayHostMissing() = missing;
    // logged_ is never reset, so a panel that comes and goes adds no further lines.
    if (missing && !self->logged_) {
        self->logged_ = true;
        Log::info("Tray: no panel shows tray items; the menu's actions stay in the desktop entry and on the bus");
    }
}

} // namespace corvalune::app
