#pragma once
// The symbols of the settings window and the onboarding (page symbols, link arrows, feature and step
// symbols), drawn with Cairo by name; names the island's symbol layer already draws go to it.

#include "Corvalune/drawing/Color.hpp"

#include <cairo.h>

#include <string>

namespace corvalune::app {

struct WindowSymbols {
    // Draws `name` centred at (cx, cy) in a square of side `size`; `weight` 1 regular, 1.3 semibold.
    static void draw(cairo_t* cr, const std::string& name, double cx, double cy, double size, const Rgb& colour,
                     double weight = 1.3);
    // Whether the window has a drawing of its own for the name.
    static bool knows(const std::string& name);
};

} // namespace corvalune::app
