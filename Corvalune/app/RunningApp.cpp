#include "Corvalune/app/RunningApp.hpp"

#include <cstdlib>
#include <string_view>

namespace corvalune::app::RunningApp {
namespace {

// A variant type by its string, as G_VARIANT_TYPE gives it without the check that would call into GIO.
const GVariantType* variantType(const char* text) { return reinterpret_cast<const GVariantType*>(text); }

const CommandLineAction* wantedAction(int argc, char** argv)
{
    if (argc != 2) return nullptr;
    const CommandLineAction* wanted = nullptr;
    for (const CommandLineAction& entry : commandLineActions)
        if (std::string_view(argv[1]) == std::string("--") + entry.option) wanted = &entry;
    return wanted;
}

} // namespace

std::string activationToken(const std::function<bool()>& waylandDisplay)
{
    std::string token;
    // A Wayland launcher hands its token on in XDG_ACTIVATION_TOKEN; on X11 it means nothing.
    if (const char* wayland = std::getenv("XDG_ACTIVATION_TOKEN"); wayland && *wayland && waylandDisplay())
        token = wayland;
    if (const char* id = std::getenv("DESKTOP_STARTUP_ID"); id && *id && token.empty()) token = id;
    return token;
}

bool activateOn(const GioCalls& gio, GDBusConnection* bus, const char* action, const std::string& token, GError** error)
{
    // Where GApplication exports its actions: the identifier as a path.
    std::string path = std::string("/") + applicationID;
    for (char& c : path) c = c == '.' ? '/' : c == '-' ? '_' : c;
    GVariantBuilder platform;
    gio.builderInit(&platform, variantType("a{sv}"));
    if (!token.empty()) gio.builderAdd(&platform, "{sv}", "desktop-startup-id", gio.variantNewString(token.c_str()));
    GVariant* reply = gio.callSync(
        bus, applicationID, path.c_str(), "org.gtk.Actions", "Activate",
        gio.variantNew("(s@ava{sv})", action, gio.variantNewArray(variantType("v"), nullptr, 0), &platform), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error);
    if (reply) gio.variantUnref(reply);
    return reply != nullptr;
}

bool onlyAsksForAnAction(int argc, char** argv) { return wantedAction(argc, argv) != nullptr; }

bool forwarded(const GioCalls& gio, int argc, char** argv, const std::string& token)
{
    const CommandLineAction* wanted = wantedAction(argc, argv);
    if (!wanted) return false;
    GDBusConnection* bus = gio.busGetSync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    gboolean running = FALSE;
    if (GVariant* reply = gio.callSync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "NameHasOwner", gio.variantNew("(s)", applicationID), variantType("(b)"),
                                       G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr)) {
        gio.variantGet(reply, "(b)", &running);
        gio.variantUnref(reply);
    }
    // An app that quit between the two calls leaves the action to the usual path, which starts it.
    const bool sent = running && activateOn(gio, bus, wanted->action, token, nullptr);
    gio.objectUnref(bus);
    return sent;
}

} // namespace corvalune::app::RunningApp
