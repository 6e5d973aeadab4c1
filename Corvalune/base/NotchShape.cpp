/*
 * Builds the island's outline as a list of moves, lines and quadratic curves, and replays such a
 * list into a Cairo context. OutsetNotchOutline reuses NotchShape with an enlarged rectangle and
 * radius. Building needs no Cairo context, so outlines can be compared as plain data.
 */
#include "Corvalune/base/NotchShape.hpp"

#include <algorithm>

namespace corvalune::app {

NotchPath NotchShape::path(const Rect& rect) const
{
    using Kind = NotchPathElement::Kind;
    const double f = std::max(0.0, std::min(rect.width / 2, topFlare));
    // The radius is cut to half the width so the two bottom corners cannot overlap: a width of 20
    // turns a radius of 12 into 10.
    const double r = std::max(0.0, std::min({rect.height, rect.width / 2, bottomRadius}));
    const double minX = rect.minX();
    const double maxX = rect.maxX();
    const double minY = rect.minY();
    const double maxY = rect.maxY();

    NotchPath p;
    // The flare lies outside the rectangle: with minX 0, minY 0 and a flare of 9, the path starts
    // at (-9, 0) and meets the side at (0, 9).
    p.push_back({Kind::move, {minX - f, minY}, {}});
    p.push_back({Kind::quad, {minX, minY + f}, {minX, minY}});
    p.push_back({Kind::line, {minX, maxY - r}, {}});
    p.push_back({Kind::quad, {minX + r, maxY}, {minX, maxY}});
    p.push_back({Kind::line, {maxX - r, maxY}, {}});
    p.push_back({Kind::quad, {maxX, maxY - r}, {maxX, maxY}});
    p.push_back({Kind::line, {maxX, minY + f}, {}});
    p.push_back({Kind::quad, {maxX + f, minY}, {maxX, minY}});
    if (closed) {
        p.push_back({Kind::close, {}, {}});
    }
    return p;
}

NotchPath OutsetNotchOutline::path(const Rect& rect) const
{
    // Radius and height grow together, so the corners still begin at the same y: height 32 with
    // radius 12 and height 34 with radius 14 both give 20.
    NotchShape shape{topFlare, bottomRadius + outset, false};
    return shape.path({rect.minX() - outset, rect.minY(), rect.width + 2 * outset, rect.height + outset});
}

void appendNotchPath(cairo_t* cr, const NotchPath& path)
{
    // Tracks the end of the last segment, which the cubic conversion needs as its start point.
    Point current;
    for (const NotchPathElement& e : path) {
        switch (e.kind) {
        case NotchPathElement::Kind::move:
            cairo_move_to(cr, e.to.x, e.to.y);
            current = e.to;
            break;
        case NotchPathElement::Kind::line:
            cairo_line_to(cr, e.to.x, e.to.y);
            current = e.to;
            break;
        case NotchPathElement::Kind::quad: {
            // A quadratic from P0 through C to P1 is the cubic with controls P0 + 2/3 (C - P0), P1 + 2/3 (C - P1).
            const Point c1{current.x + 2.0 / 3.0 * (e.control.x - current.x),
                           current.y + 2.0 / 3.0 * (e.control.y - current.y)};
            const Point c2{e.to.x + 2.0 / 3.0 * (e.control.x - e.to.x), e.to.y + 2.0 / 3.0 * (e.control.y - e.to.y)};
            cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, e.to.x, e.to.y);
            current = e.to;
            break;
        }
        case NotchPathElement::Kind::close: cairo_close_path(cr); break;
        }
    }
}

} // namespace corvalune::app
