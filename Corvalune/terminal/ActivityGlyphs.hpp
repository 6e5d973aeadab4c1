#pragma once
// The small animated marks of the closed island and the tab badges: the prompt glyph, a blinking cursor,
// three working dots and a pulsing dot. Each draws itself for a moment in time, so a view only needs to
// redraw; the time is seconds since 1 January 2001, 00:00 UTC, which fixes the phases.

#include "Corvalune/drawing/Color.hpp"

#include <cairo.h>

namespace corvalune::app {

// Seconds since 1 January 2001, 00:00 UTC.
double referenceSeconds();

struct PromptGlyph {
    static constexpr double cornerRadius = 5;
    // A size × size glyph centred at (cx, cy).
    static void draw(cairo_t* cr, double cx, double cy, double size, const Rgb& tint);
};

struct BlinkingCursor {
    static constexpr double period = 0.55;
    static constexpr double fade = 0.18;
    static constexpr double width = 7;
    static constexpr double height = 13;
    static long phase(double t);
    // 0.9 on even phases, 0.15 on odd ones, eased over `fade` after each change.
    static double opacity(double t);
    // Drawn at the given opacity (opacity(t) while it blinks).
    static void draw(cairo_t* cr, double cx, double cy, const Rgb& colour, double opacity);
};

struct WorkingDots {
    static constexpr double period = 0.3;
    static constexpr double fade = 0.2;
    static constexpr double dot = 3;
    static constexpr double spacing = 2;
    static constexpr double width = 3 * dot + 2 * spacing;
    // The index of the bright dot: 0, 1 or 2.
    static int phase(double t);
    static double opacity(int index, double t);
    static void draw(cairo_t* cr, double cx, double cy, const Rgb& colour, double t);
};

struct PulsingDot {
    static constexpr double period = 0.8;
    static constexpr double side = 7;
    // 0 (small) … 1 (large), easing in and out, reversing every period; `shownAt` is when it appeared.
    static double swell(double t, double shownAt);
    static void draw(cairo_t* cr, double cx, double cy, const Rgb& colour, double t, double shownAt);
};

} // namespace corvalune::app
