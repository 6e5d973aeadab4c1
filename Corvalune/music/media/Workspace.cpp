/*
 * Filters an application list by identifier, and supplies the Linux desktop, where that list is
 * empty and the one request that does anything is revealing a file. A reveal turns the path into a
 * URI and sends it over the D-Bus session bus to the file manager, without waiting for an answer
 * or reporting a failure.
 */
#include "Corvalune/music/media/Workspace.hpp"

#include <gio/gio.h>

namespace corvalune::app {

std::vector<RunningApplication> Workspace::running(const std::string& bundleIdentifier) const
{
    std::vector<RunningApplication> found;
    // An application without an identifier matches nothing, not even an empty one, because an
    // empty optional never equals a string.
    for (auto& app : runningApplications())
        if (!app.isTerminated && app.bundleIdentifier == bundleIdentifier) found.push_back(app);
    return found;
}

namespace {
class DesktopWorkspace final : public Workspace {
public:
    std::vector<RunningApplication> runningApplications() const override { return {}; }
    std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
    bool knowsApplication(const std::string&) const override { return false; }
    std::optional<std::string> applicationPath(const std::string&) const override { return std::nullopt; }
    void openApplication(const std::string&) override {}
    void activate(pid_t) override {}
    Glib::RefPtr<Gdk::Pixbuf> iconForFile(const std::string&, int) const override { return {}; }
    Glib::RefPtr<Gdk::Pixbuf> iconOfApplication(pid_t) const override { return {}; }
    // The addresses asked for are the other system's settings pages; nothing here handles them.
    bool openURL(const std::string&) override { return false; }
    void revealFile(const std::string& path) override
    {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus) return;
        // Needs an absolute path: a relative one gives a null URI and nothing is sent.
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        if (uri) {
            // The ^as format reads strings until a null pointer, so the list must end with one.
            const gchar* uris[] = {uri, nullptr};
            g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                   "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                                   nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
            g_free(uri);
        }
        g_object_unref(bus);
    }
};
} // namespace

std::shared_ptr<Workspace> Workspace::desktop()
{
    static const auto workspace = std::make_shared<DesktopWorkspace>();
    return workspace;
}

} // namespace corvalune::app
