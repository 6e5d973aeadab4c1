#include "Corvalune/shell/NotchDetector.hpp"

#include "Corvalune/shell/ScreenInfo.hpp"

#include <algorithm>
#include <cmath>

namespace corvalune::app {

namespace {

constexpr double defaultSimulatedWidth = 190;
constexpr double defaultSimulatedHeight = 32;

// A settings file may hold anything; a non-finite size would poison every rectangle and the window's
// pixel position, so it reads as the default, and a huge one is held to the screen.
double sanitizedSimulated(double value, double fallback, double minimum, double screenExtent)
{
    if (!std::isfinite(value)) {
        value = fallback;
    }
    value = std::max(value, minimum);
    if (std::isfinite(screenExtent) && screenExtent >= minimum) {
        value = std::min(value, screenExtent);
    }
    return value;
}

// Whole numbers by dropping the fraction, as the log line wants them.
std::string truncated(double value)
{
    if (!std::isfinite(value)) {
        return "0";
    }
    return std::to_string(static_cast<long long>(std::trunc(std::clamp(value, -1e15, 1e15))));
}

} // namespace

std::optional<double> NotchDetector::physicalNotchGap(const NotchScreen& screen)
{
    if (!(screen.safeAreaTopInset > 0) || !screen.auxiliaryTopLeftArea || !screen.auxiliaryTopRightArea) {
        return std::nullopt;
    }
    double gap = screen.auxiliaryTopRightArea->minX() - screen.auxiliaryTopLeftArea->maxX();
    if (!(gap > 1)) {
        return std::nullopt;
    }
    return gap;
}

std::optional<NotchScreen> NotchDetector::targetScreen(const NotchScreenList& list, ScreenMode mode, Point pointer)
{
    for (const NotchScreen& screen : list.screens) {
        bool matches =
            mode == ScreenMode::active ? screen.frame.contains(pointer) : physicalNotchGap(screen).has_value();
        if (matches) {
            return screen;
        }
    }
    if (list.mainIndex && *list.mainIndex < list.screens.size()) {
        return list.screens[*list.mainIndex];
    }
    return std::nullopt;
}

NotchScreenMetrics NotchDetector::metrics(const NotchScreen& screen, double simulatedNotchWidth,
                                          double simulatedNotchHeight)
{
    NotchScreenMetrics m;
    m.displayID = screen.displayID;
    m.screenFrame = screen.frame;
    // A panel at the top (GNOME's bar) is drawn above every window: the island hangs below it. A bogus
    // value never takes more than half the screen.
    const double reserved =
        std::isfinite(screen.reservedTop) ? std::clamp(screen.reservedTop, 0.0, screen.frame.height / 2) : 0.0;
    m.screenFrame.height -= reserved;
    m.reservedTop = reserved;
    if (auto gap = physicalNotchGap(screen)) {
        m.notchSize = {*gap, screen.safeAreaTopInset};
        m.notchCenterX = screen.auxiliaryTopLeftArea->maxX() + *gap / 2;
        m.hasPhysicalNotch = true;
    } else {
        m.notchSize = {
            sanitizedSimulated(simulatedNotchWidth, defaultSimulatedWidth, smallestSimulatedWidth, screen.frame.width),
            sanitizedSimulated(simulatedNotchHeight, defaultSimulatedHeight, smallestSimulatedHeight,
                               screen.frame.height)};
        m.notchCenterX = screen.frame.midX();
        m.hasPhysicalNotch = false;
    }
    return m;
}

std::string NotchDetector::localizedNameOrFallback(const NotchScreen& screen)
{
    return corvalune::app::localizedNameOrFallback(screen.name, screen.displayID);
}

std::string NotchDetector::attachLogLine(const NotchScreen& screen, const NotchScreenMetrics& metrics)
{
    return "Attaching to " + localizedNameOrFallback(screen) + ": notch " + truncated(metrics.notchSize.width) +
           "\u00D7" + truncated(metrics.notchSize.height) + " " +
           (metrics.hasPhysicalNotch ? "(hardware)" : "(simulated)");
}

} // namespace corvalune::app
