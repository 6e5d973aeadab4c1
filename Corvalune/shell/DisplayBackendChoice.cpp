/*
 * Gathers the session's facts and turns them into a backend with a reason for the log.
 * currentSession() reads the environment and may probe the compositor, while choose() works only
 * on the Session it is given, so it can be run on made-up values.
 */
#include "Corvalune/shell/DisplayBackend.hpp"

// The choice alone, without the toolkit: the front in bin/ makes it too (see AppLocation).

#include <wayland-client.h>

#include <algorithm>
#include <cstdlib>

namespace corvalune::app {
namespace {

// Unset and empty variables both come back as an empty string.
std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

void onGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t)
{
    // The vector belongs to probeGlobals(); the name is copied into it because it need not outlive
    // the callback.
    static_cast<std::vector<std::string>*>(data)->emplace_back(interface);
}

void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

} // namespace

DisplayBackend::Session DisplayBackend::currentSession()
{
    Session session;
    session.waylandDisplay = env("WAYLAND_DISPLAY");
    session.gdkBackend = env("GDK_BACKEND");
    // Only a session that could be Wayland is asked.
    if (!session.waylandDisplay.empty() && (session.gdkBackend.empty() || session.gdkBackend.rfind("wayland", 0) == 0))
        session.globals = probeGlobals(session.waylandDisplay);
    return session;
}

DisplayBackend DisplayBackend::choose(const Session& session)
{
    // A prefix test: "wayland,x11" passes on to the checks below, while "x11,wayland" ends here.
    if (!session.gdkBackend.empty() && session.gdkBackend.rfind("wayland", 0) != 0)
        return {Kind::x11, "GDK_BACKEND asks for " + session.gdkBackend};
    if (session.waylandDisplay.empty()) return {Kind::x11, "not a Wayland session"};
    // No value means the probe failed; an empty list would mean a reachable compositor that
    // announced nothing, and falls to the next test.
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
    // The roundtrip blocks until the server has answered, by which time onGlobal() has run for the
    // globals announced; a negative result means the connection failed.
    const bool answered = wl_display_roundtrip(connection) >= 0;
    // The registry is a proxy on this connection, so it goes before the disconnect.
    wl_registry_destroy(registry);
    wl_display_disconnect(connection);
    if (!answered) return std::nullopt;
    return globals;
}

} // namespace corvalune::app
