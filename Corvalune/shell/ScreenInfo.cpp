/*
 * Gives a monitor a number and a printable name, the name falling back on the number.
 */
#include "Corvalune/shell/ScreenInfo.hpp"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

namespace corvalune::app {

std::uint32_t displayID(GdkMonitor* monitor)
{
    if (!monitor) return 0;
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_MONITOR(monitor)) return static_cast<std::uint32_t>(gdk_x11_monitor_get_output(monitor));
#endif
    return 0;
}

std::string localizedNameOrFallback(const std::string& name, std::uint32_t id)
{
    if (!name.empty()) return name;
    return "Display " + std::to_string(id);
}

std::string localizedNameOrFallback(GdkMonitor* monitor)
{
    // A null monitor and a monitor without a model both become the empty name, so a null monitor
    // yields "Display 0".
    const char* model = monitor ? gdk_monitor_get_model(monitor) : nullptr;
    return localizedNameOrFallback(model ? std::string(model) : std::string(), displayID(monitor));
}

} // namespace corvalune::app
