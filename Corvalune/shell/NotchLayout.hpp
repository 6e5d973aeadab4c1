#pragma once
// Every rectangle the island uses on one screen, computed once per screen and terminal size.
// Island rectangles are in the panel's own coordinates: origin bottom left, y up, top edge at the
// panel's height.

#include "Corvalune/base/IslandPane.hpp"
#include "Corvalune/base/NotchState.hpp"
#include "Corvalune/shell/NotchScreenMetrics.hpp"

#include <optional>

namespace corvalune::app {

struct NotchLayout {
    NotchScreenMetrics metrics;
    Rect windowFrame; // global
    Rect closedRect;
    Rect hoverRect;
    Rect activityRect;
    Rect openRect;
    std::optional<Rect> terminalRect;
    std::optional<Size> terminalSize; // as asked for, before any limiting
    Rect songPeekRect;
    Rect chargingPeekRect;

    NotchLayout() = default;
    NotchLayout(const NotchScreenMetrics& metrics, std::optional<Size> terminalSize);

    // The rectangle that stands for the island in a state.
    Rect hitRect(NotchState state, bool hasActivity, IslandPane pane, bool showClosedActivity) const;
    // The part of the panel that takes clicks: hitRect grown by 4.
    Rect interactiveRect(NotchState state, bool hasActivity, IslandPane pane, bool showClosedActivity) const;

    bool operator==(const NotchLayout&) const = default;
};

} // namespace corvalune::app
