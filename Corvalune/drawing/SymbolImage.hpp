#pragma once
// The app's small symbols, drawn with Cairo by name: the island's (tab symbols, badges, buttons, the player's
// controls) and the settings window's (page symbols, link arrows, feature and step symbols).
// Labels and the status keep symbol names as texts; this turns a name into strokes. An unknown name
// draws the generic code symbol.

#include "Corvalune/drawing/Color.hpp"

#include <cairo.h>

#include <string>

namespace corvalune::app {

// The views a symbol is drawn for: the window has drawings of its own for some names, with finer strokes, and
// draws the others as the island does.
enum class SymbolSet { island, window };

struct SymbolImage {
    // Draws `name` centred at (cx, cy) in a square of side `size` points; `weight` thickens the strokes
    // (1 regular, 1.3 semibold, 1.6 bold).
    static void draw(cairo_t* cr, const std::string& name, double cx, double cy, double size, const Rgb& colour,
                     double weight = 1.3, SymbolSet set = SymbolSet::island);
    // Whether the name has a drawing of its own in the set.
    static bool knows(const std::string& name, SymbolSet set = SymbolSet::island);
};

} // namespace corvalune::app
