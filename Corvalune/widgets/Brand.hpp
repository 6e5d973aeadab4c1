#pragma once
// The brand's colours, gradient and logo, shared by the window's pages, the onboarding and the island.

#include "Corvalune/drawing/Color.hpp"
#include "Corvalune/shell/StatusItemIcon.hpp"

#include <cairo.h>

#include <array>
#include <utility>

namespace corvalune::app {

struct Brand {
    static Rgb pink();
    static Rgb violet();
    static Rgb blue();
    // Stops (offset, colour) of the leading-to-trailing gradient: pink, violet, blue, evenly spaced.
    static std::array<std::pair<double, Rgb>, 3> gradientStops();
    // A horizontal gradient across x0…x1; the caller destroys it.
    static cairo_pattern_t* gradient(double x0, double x1);
    // The app icon trimmed of its transparent border; null when the file is missing or wholly transparent.
    static StatusItemIcon::Image logo();
};

} // namespace corvalune::app
