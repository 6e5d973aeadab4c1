#pragma once
// Small Cairo path and paint helpers shared by the views that draw themselves.

#include "Corvalune/shell/Color.hpp"

#include <cairo.h>

namespace corvalune {

// Adds a closed rounded rectangle as a new sub-path; `r` is the corner radius, used as given.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);

// Sets the source to the colour, its alpha included.
void setSource(cairo_t* cr, const Rgb& colour);

} // namespace corvalune
