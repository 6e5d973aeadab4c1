#pragma once
// The island's outline: straight sides with rounded bottom corners and a flare at the top that curves out
// into the screen's top edge. View coordinates (y down, minY is the top).

#include "Corvalune/base/NotchGeometry.hpp"

#include <cairo.h>

#include <vector>

namespace corvalune::app {

struct NotchPathElement {
    enum class Kind { move, line, quad, close };
    Kind kind = Kind::move;
    Point to;
    Point control; // quad only

    bool operator==(const NotchPathElement&) const = default;
};

using NotchPath = std::vector<NotchPathElement>;

// Appends a path to a Cairo context; quadratic curves become the equivalent cubics.
void appendNotchPath(cairo_t* cr, const NotchPath& path);

struct NotchShape {
    double topFlare = 9;
    double bottomRadius = 12;
    bool closed = true;

    NotchPath path(const Rect& rect) const;
};

// The outline pushed outwards by `outset` along the sides and the bottom, open at the top.
struct OutsetNotchOutline {
    double topFlare = 9;
    double bottomRadius = 12;
    double outset = 0;

    NotchPath path(const Rect& rect) const;
};

} // namespace corvalune::app
