#pragma once
// A track's picture filling a rounded square (its aspect kept, the overflow cut off), or a placeholder in
// the accent (a diagonal gradient with a music note) when there is none, edged by a faint white line.

#include "Corvalune/drawing/Color.hpp"

#include <cairo.h>
#include <gdkmm/pixbuf.h>

#include <utility>

namespace corvalune::app {

struct ArtworkView {
    Glib::RefPtr<Gdk::Pixbuf> image;
    double size = 22;
    double cornerRadius = 5;
    Rgb accent{0.45, 0.55, 0.95, 1};

    static constexpr double edgeWidth = 0.5;
    static constexpr double edgeOpacity = 0.12;
    static constexpr double noteShare = 0.36; // of the side
    static constexpr double noteOpacity = 0.85;

    // The placeholder's gradient, from the top-left corner to the bottom-right one: the accent at 55 % and
    // at 18 %.
    static std::pair<Rgb, Rgb> placeholderColors(const Rgb& accent);
    // The placeholder's note symbol is drawn this large.
    static double noteSize(double side) { return side * noteShare; }
    // The scale that makes a w × h picture cover the square.
    static double fillScale(double side, double width, double height);

    // Draws the square with its top-left corner at (x, y), the whole at `opacity`.
    void draw(cairo_t* cr, double x, double y, double opacity = 1) const;
};

} // namespace corvalune::app
