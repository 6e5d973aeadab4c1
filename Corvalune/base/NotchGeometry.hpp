#pragma once
// Plain points, sizes and rectangles in floating-point screen points. The island's logic keeps y growing
// upwards (origin bottom left); only the GDK adaptor converts to X11's y-down pixels.

#include <algorithm>

namespace corvalune::app {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    Size size() const { return {width, height}; }

    // Half-open: the minimum edges are inside, the maximum edges are not.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }

    // Grown by d on every side (a negative d shrinks it).
    Rect grown(double d) const { return {x - d, y - d, width + 2 * d, height + 2 * d}; }
    Rect offset(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    // The smallest rectangle holding both; an empty one adds nothing.
    Rect united(const Rect& o) const
    {
        if (isEmpty()) return o;
        if (o.isEmpty()) return *this;
        const double x0 = x < o.x ? x : o.x;
        const double y0 = y < o.y ? y : o.y;
        const double x1 = maxX() > o.maxX() ? maxX() : o.maxX();
        const double y1 = maxY() > o.maxY() ? maxY() : o.maxY();
        return {x0, y0, x1 - x0, y1 - y0};
    }

    bool operator==(const Rect&) const = default;
};

} // namespace corvalune::app
