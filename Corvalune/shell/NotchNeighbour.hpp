#pragma once
// Sibling editions of the island. A sibling is a process owning the session-bus name
// "com.velmor.corvalune" (this app uses an identifier of its own). It is the all-in-one edition when
// its install carries the session daemon helper, as this app's install does; otherwise the music edition.

#include <giomm/dbusconnection.h>

#include <filesystem>
#include <set>

namespace corvalune::app {

enum class NotchNeighbour { music, allInOne };

namespace NotchNeighbours {

inline constexpr const char* busName = "com.velmor.corvalune";

// The siblings running now; empty without a session bus.
std::set<NotchNeighbour> running(const Glib::RefPtr<Gio::DBus::Connection>& bus);
std::set<NotchNeighbour> running();

// The edition of a sibling whose executable is at path (empty when unknown): the all-in-one edition when
// <prefix>/libexec/corvalune-terminal/corvalune-termd exists for <prefix>/bin/<program>.
NotchNeighbour classify(const std::filesystem::path& executable);

} // namespace NotchNeighbours
} // namespace corvalune::app
