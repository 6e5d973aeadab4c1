#pragma once
// The small symbols of the island's views (tab symbols, badges, buttons, the player's controls), drawn
// with Cairo by name.
// Labels and the status keep symbol names as texts; this turns a name into strokes. An unknown name
// draws the generic code symbol.

#include "Corvalune/drawing/Color.hpp"

#include <cairo.h>

#include <string>

namespace corvalune::app {

struct SymbolImage {
    // Draws `name` centred at (cx, cy) in a square of side `size` points; `weight` thickens the strokes
    // (1 regular, 1.3 semibold, 1.6 bold).
    static void draw(cairo_t* cr, const std::string& name, double cx, double cy, double size, const Rgb& colour,
                     double weight = 1.3);
    // Whether the name has a drawing of its own.
    static bool knows(const std::string& name);
};

} // namespace corvalune::app
