#pragma once
// Screen accessors used by the island and its log lines.

#include <cstdint>
#include <string>

typedef struct _GdkMonitor GdkMonitor;

namespace corvalune::app {

// The monitor's RandR output id; 0 when unknown (no monitor, not on X11).
std::uint32_t displayID(GdkMonitor* monitor);

// The output's name ("screen" under Xvfb), or "Display " + displayID when it has none.
std::string localizedNameOrFallback(GdkMonitor* monitor);

// The naming rule on its own, for callers that already hold both values.
std::string localizedNameOrFallback(const std::string& name, std::uint32_t displayID);

} // namespace corvalune::app
