/*
 * Asks the session bus which connections hold or wait for the sibling name, follows each to a
 * process id, then through /proc to an executable path, and sorts that path into an edition. The
 * result is a set, so two siblings of one edition count once. A failed listing leaves it empty,
 * while a failed lookup of one owner still adds an entry.
 */
#include "Corvalune/shell/NotchNeighbour.hpp"

#include "platform/AppLocation.hpp"
#include "platform/Log.hpp"

#include <unistd.h>

#include <string>
#include <vector>

namespace corvalune::app::NotchNeighbours {
namespace {

// Limits each call, not the whole scan: with three foreign owners, one listing and three lookups
// can block the caller for up to 8 seconds.
constexpr int callTimeoutMs = 2000;

Glib::VariantContainerBase callBus(const Glib::RefPtr<Gio::DBus::Connection>& bus, const char* method,
                                   const Glib::VariantContainerBase& parameters)
{
    return bus->call_sync("/org/freedesktop/DBus", "org.freedesktop.DBus", method, parameters, {},
                          "org.freedesktop.DBus", callTimeoutMs);
}

} // namespace

NotchNeighbour classify(const std::filesystem::path& executable)
{
    if (executable.empty()) return NotchNeighbour::music;
    auto helper = AppLocation::prefixOf(executable) / AppLocation::helperFolder / "corvalune-termd";
    // With an error code, a path that cannot be examined yields false instead of throwing, and so
    // counts as music.
    std::error_code error;
    return std::filesystem::exists(helper, error) ? NotchNeighbour::allInOne : NotchNeighbour::music;
}

std::set<NotchNeighbour> running(const Glib::RefPtr<Gio::DBus::Connection>& bus)
{
    std::set<NotchNeighbour> result;
    if (!bus || bus->is_closed()) return result;
    std::vector<Glib::ustring> owners;
    try {
        auto reply = callBus(bus, "ListQueuedOwners",
                             Glib::VariantContainerBase::create_tuple(Glib::Variant<Glib::ustring>::create(busName)));
        Glib::Variant<std::vector<Glib::ustring>> list;
        reply.get_child(list, 0);
        owners = list.get();
    } catch (const Glib::Error&) {
        return result; // nobody owns the name
    }
    for (const auto& owner : owners) {
        // Spares this connection's own entry a bus round trip; the process id test below also
        // catches other connections of this process.
        if (owner == bus->get_unique_name()) continue;
        std::filesystem::path executable;
        try {
            auto reply = callBus(bus, "GetConnectionUnixProcessID",
                                 Glib::VariantContainerBase::create_tuple(Glib::Variant<Glib::ustring>::create(owner)));
            Glib::Variant<guint32> pid;
            reply.get_child(pid, 0);
            if (static_cast<pid_t>(pid.get()) == ::getpid()) continue;
            std::error_code error;
            executable = std::filesystem::read_symlink("/proc/" + std::to_string(pid.get()) + "/exe", error);
            if (error) executable.clear();
        } catch (const Glib::Error&) {
            // Gone meanwhile, or the bus does not tell: an unknown location counts as the music edition.
        }
        result.insert(classify(executable));
    }
    return result;
}

std::set<NotchNeighbour> running()
{
    try {
        return running(Gio::DBus::Connection::get_sync(Gio::DBus::BUS_TYPE_SESSION));
    } catch (const Glib::Error&) {
        return {};
    }
}

} // namespace corvalune::app::NotchNeighbours
