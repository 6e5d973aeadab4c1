#include "Corvalune/shell/DisplayBackend.hpp"

#include <gdk/gdk.h>
#include <gtk-layer-shell/gtk-layer-shell.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <wayland-client.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace corvalune::app {
namespace {

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

void onGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t)
{
    static_cast<std::vector<std::string>*>(data)->emplace_back(interface);
}

void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

} // namespace

DisplayBackend DisplayBackend::choose(const Session& session)
{
    if (!session.gdkBackend.empty() && session.gdkBackend.rfind("wayland", 0) != 0)
        return {Kind::x11, "GDK_BACKEND asks for " + session.gdkBackend};
    if (session.waylandDisplay.empty()) return {Kind::x11, "not a Wayland session"};
    if (!session.globals) return {Kind::x11, "the Wayland display " + session.waylandDisplay + " cannot be reached"};
    const auto& globals = *session.globals;
    if (std::find(globals.begin(), globals.end(), layerShellInterface) == globals.end())
        return {Kind::x11, "the compositor offers no layer shell; the island is an X11 window through Xwayland"};
    return {Kind::wayland, "the compositor offers the layer shell; the island is a layer surface"};
}

std::optional<std::vector<std::string>> DisplayBackend::probeGlobals(const std::string& display)
{
    wl_display* connection = wl_display_connect(display.c_str());
    if (!connection) return std::nullopt;
    std::vector<std::string> globals;
    wl_registry* registry = wl_display_get_registry(connection);
    wl_registry_add_listener(registry, &registryListener, &globals);
    const bool answered = wl_display_roundtrip(connection) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(connection);
    if (!answered) return std::nullopt;
    return globals;
}

DisplayBackend DisplayBackend::select()
{
    Session session;
    session.waylandDisplay = env("WAYLAND_DISPLAY");
    session.gdkBackend = env("GDK_BACKEND");
    // Only a session that could be Wayland is asked.
    if (!session.waylandDisplay.empty() && (session.gdkBackend.empty() || session.gdkBackend.rfind("wayland", 0) == 0))
        session.globals = probeGlobals(session.waylandDisplay);
    DisplayBackend choice = choose(session);
    // GDK would let a backend forced in the environment win over the one chosen here, and then open none.
    if (choice.kind == Kind::x11 && !session.gdkBackend.empty() && session.gdkBackend.find("x11") == std::string::npos)
        g_unsetenv("GDK_BACKEND");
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
    gtk_layer_init_for_window(window);
    gtk_layer_set_namespace(window, nameSpace);
    gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
    gtk_layer_set_exclusive_zone(window, 0);
    gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
}

} // namespace corvalune::app
