/*
 * Passes the backend choice on to GDK before its display opens, then serves the island once it is
 * open. islandIsLayerSurface() asks the opened display itself rather than relying on the earlier
 * choice.
 */
#include "Corvalune/shell/DisplayBackend.hpp"

#include <gdk/gdk.h>
#include <gtk-layer-shell/gtk-layer-shell.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace corvalune::app {

DisplayBackend DisplayBackend::select()
{
    const Session session = currentSession();
    DisplayBackend choice = choose(session);
    // GDK would let a backend forced in the environment win over the one chosen here, and then open none.
    if (choice.kind == Kind::x11 && !session.gdkBackend.empty() && session.gdkBackend.find("x11") == std::string::npos)
        g_unsetenv("GDK_BACKEND");
    // With GDK_BACKEND=wayland and no layer shell the choice is X11; the variable is unset above,
    // so this restriction leaves a usable backend.
    gdk_set_allowed_backends(choice.kind == Kind::wayland ? "wayland" : "x11");
    return choice;
}

std::string DisplayBackend::logLine() const
{
    return std::string("Display: ") + (kind == Kind::wayland ? "Wayland" : "X11") + " (" + reason + ")";
}

bool DisplayBackend::islandIsLayerSurface()
{
#ifdef GDK_WINDOWING_WAYLAND
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_WAYLAND_DISPLAY(display) && gtk_layer_is_supported();
#else
    return false;
#endif
}

void DisplayBackend::hangIslandLayer(GtkWindow* window, const char* nameSpace)
{
    // Must come first, as the calls below configure the layer surface it sets up.
    gtk_layer_init_for_window(window);
    gtk_layer_set_namespace(window, nameSpace);
    gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
    // Anchoring two adjacent edges, not opposite ones, avoids stretching the window.
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
    gtk_layer_set_exclusive_zone(window, 0);
    gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
}

} // namespace corvalune::app
