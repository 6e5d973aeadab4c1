#pragma once
// Chooses the screen that carries the island and measures its notch, real or simulated.

#include "Corvalune/shell/NotchScreenMetrics.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvalune::app {

// One screen as the platform reports it. Linux screens have no camera housing, so the inset is 0 and the
// two auxiliary areas are absent there; a fake screen list gives them to exercise the notch rules.
struct NotchScreen {
    std::uint32_t displayID = 0;
    Rect frame; // global, y up
    std::string name;
    double safeAreaTopInset = 0;
    std::optional<Rect> auxiliaryTopLeftArea;
    std::optional<Rect> auxiliaryTopRightArea;
    // Points at the top that a desktop panel keeps for itself (its work area starts below them).
    double reservedTop = 0;

    bool operator==(const NotchScreen&) const = default;
};

// The platform's screens in list order plus the index of the main one (none when there is no screen).
struct NotchScreenList {
    std::vector<NotchScreen> screens;
    std::optional<std::size_t> mainIndex;
};

enum class ScreenMode { builtIn, active };

class NotchDetector {
public:
    // Width of the gap between the auxiliary areas when the screen has a hardware notch, else none.
    static std::optional<double> physicalNotchGap(const NotchScreen& screen);

    static std::optional<NotchScreen> targetScreen(const NotchScreenList& list, ScreenMode mode, Point pointer);

    // The smallest notch drawn on a screen without one: smaller stored sizes are drawn at this size.
    static constexpr double smallestSimulatedWidth = 80;
    static constexpr double smallestSimulatedHeight = 20;

    static NotchScreenMetrics metrics(const NotchScreen& screen, double simulatedNotchWidth,
                                      double simulatedNotchHeight);

    // "Attaching to <name>: notch 190×32 (simulated)".
    static std::string attachLogLine(const NotchScreen& screen, const NotchScreenMetrics& metrics);

    // The screen's name or, when that is empty, "Display " and its number.
    static std::string localizedNameOrFallback(const NotchScreen& screen);
};

} // namespace corvalune::app
