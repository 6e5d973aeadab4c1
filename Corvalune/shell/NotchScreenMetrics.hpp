#pragma once
// What the island needs to know about the screen that carries it.

#include "Corvalune/base/NotchGeometry.hpp"

#include <cstdint>

namespace corvalune::app {

struct NotchScreenMetrics {
    std::uint32_t displayID = 0;
    Rect screenFrame; // global, y up; its top is the work area's top, where the island hangs
    double reservedTop = 0; // points above screenFrame that a desktop panel keeps
    Size notchSize; // points
    double notchCenterX = 0; // global x of the notch's centre
    bool hasPhysicalNotch = false;

    bool operator==(const NotchScreenMetrics&) const = default;
};

} // namespace corvalune::app
