/*
 * Builds rounded-rectangle paths and sets the source colour on a caller's Cairo context; painting
 * is left to the caller.
 */
#include "Corvalune/shell/CairoDrawing.hpp"

#include <numbers>

namespace corvalune {

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    constexpr double pi = std::numbers::pi;
    cairo_new_sub_path(cr);
    // Cairo joins each arc to the previous one by a straight line, which forms the edges.
    cairo_arc(cr, x + w - r, y + r, r, -pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, pi / 2, pi);
    cairo_arc(cr, x + r, y + r, r, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

void setSource(cairo_t* cr, const Rgb& colour)
{
    cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, colour.alpha);
}

} // namespace corvalune
