/*
 * Draws small named icons as Cairo paths. draw compares the name with one branch after another,
 * and each branch places its shapes as fractions of half the size around the given centre, so a
 * symbol scales as a whole. The two sparkle symbols share star. knows answers from its own list,
 * which draw never consults, so a new symbol needs both a branch and an entry there.
 */
#include "Corvalune/base/SymbolImage.hpp"

#include "Corvalune/base/CairoDrawing.hpp"

#include <cmath>
#include <set>

namespace corvalune::app {

namespace {

// Fills with the current source, so the colour must be set first. The path runs clockwise from the
// top point through the right, bottom and left ones.
void star(cairo_t* cr, double cx, double cy, double r)
{
    // A four-pointed sparkle with concave sides.
    const double k = r * 0.28;
    // The control points sit close to the centre, which pulls each side inward: with r = 10, k is
    // 2.8 and the first side bends through offsets (0.84, -2.8) and (2.8, -0.84) on its way to
    // (10, 0).
    cairo_move_to(cr, cx, cy - r);
    cairo_curve_to(cr, cx + k * 0.3, cy - k, cx + k, cy - k * 0.3, cx + r, cy);
    cairo_curve_to(cr, cx + k, cy + k * 0.3, cx + k * 0.3, cy + k, cx, cy + r);
    cairo_curve_to(cr, cx - k * 0.3, cy + k, cx - k, cy + k * 0.3, cx - r, cy);
    cairo_curve_to(cr, cx - k, cy - k * 0.3, cx - k * 0.3, cy - k, cx, cy - r);
    cairo_close_path(cr);
    cairo_fill(cr);
}

} // namespace

bool SymbolImage::knows(const std::string& name)
{
    // Matching is exact. The chevron name is listed although draw has no test for it: it reaches
    // the last branch, the same one that an unlisted name gets.
    static const std::set<std::string> names = {"plus",
                                                "xmark",
                                                "terminal",
                                                "sparkle",
                                                "sparkles",
                                                "pencil.line",
                                                "network",
                                                "arrow.triangle.branch",
                                                "chart.bar",
                                                "doc.text",
                                                "chevron.left.forwardslash.chevron.right",
                                                "checkmark.circle.fill",
                                                "hand.raised.fill",
                                                "music.note",
                                                "moon.zzz.fill",
                                                "quote.bubble"};
    return names.count(name) > 0;
}

// The weight scales line widths only, so symbols made purely of fills, such as sparkle and
// chart.bar, look the same at any weight.
void SymbolImage::draw(cairo_t* cr, const std::string& name, double cx, double cy, double size, const Rgb& c,
                       double weight)
{
    // Colour, line width, caps and joins changed below are undone by the restore at the end, which
    // every branch reaches.
    cairo_save(cr);
    setSource(cr, c);
    // The floor keeps strokes visible at small sizes: at weight 1, size 16 gives 1.76, while size
    // 6 would give 0.66 and is raised to 0.8.
    cairo_set_line_width(cr, std::max(0.8, size * 0.11 * weight));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    const double h = size / 2;
    if (name == "plus") {
        cairo_move_to(cr, cx - h * 0.8, cy);
        cairo_line_to(cr, cx + h * 0.8, cy);
        cairo_move_to(cr, cx, cy - h * 0.8);
        cairo_line_to(cr, cx, cy + h * 0.8);
        cairo_stroke(cr);
    } else if (name == "xmark") {
        const double d = h * 0.7;
        cairo_move_to(cr, cx - d, cy - d);
        cairo_line_to(cr, cx + d, cy + d);
        cairo_move_to(cr, cx + d, cy - d);
        cairo_line_to(cr, cx - d, cy + d);
        cairo_stroke(cr);
    } else if (name == "terminal") {
        // A thinner line than the default leaves room for the prompt inside the frame.
        cairo_set_line_width(cr, std::max(0.8, size * 0.08 * weight));
        roundedRect(cr, cx - h * 0.95, cy - h * 0.75, h * 1.9, h * 1.5, h * 0.25);
        cairo_stroke(cr);
        cairo_move_to(cr, cx - h * 0.55, cy - h * 0.3);
        cairo_line_to(cr, cx - h * 0.2, cy);
        cairo_line_to(cr, cx - h * 0.55, cy + h * 0.3);
        cairo_move_to(cr, cx, cy + h * 0.35);
        cairo_line_to(cr, cx + h * 0.5, cy + h * 0.35);
        cairo_stroke(cr);
    } else if (name == "sparkle") {
        star(cr, cx, cy, h);
    } else if (name == "sparkles") {
        // Together the two stars fill the box: the large one reaches its left edge (-0.2 - 0.8 =
        // -1), the small one its right and top edges (0.6 + 0.4 = 1).
        star(cr, cx - h * 0.2, cy + h * 0.15, h * 0.8);
        star(cr, cx + h * 0.6, cy - h * 0.6, h * 0.4);
    } else if (name == "pencil.line") {
        cairo_move_to(cr, cx - h * 0.7, cy + h * 0.4);
        cairo_line_to(cr, cx + h * 0.5, cy - h * 0.8);
        cairo_stroke(cr);
        cairo_move_to(cr, cx - h * 0.9, cy + h * 0.85);
        cairo_line_to(cr, cx + h * 0.9, cy + h * 0.85);
        cairo_stroke(cr);
    } else if (name == "network") {
        cairo_arc(cr, cx, cy, h * 0.85, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        // Squeezes the circle into an ellipse. The restore comes before the stroke because Cairo
        // keeps the path but applies the pen under the current scale; stroking while scaled would
        // thin the line at the sides.
        cairo_scale(cr, 0.4, 1);
        cairo_arc(cr, 0, 0, h * 0.85, 0, 2 * M_PI);
        cairo_restore(cr);
        cairo_stroke(cr);
        cairo_move_to(cr, cx - h * 0.85, cy);
        cairo_line_to(cr, cx + h * 0.85, cy);
        cairo_stroke(cr);
    } else if (name == "arrow.triangle.branch") {
        cairo_move_to(cr, cx - h * 0.4, cy + h * 0.9);
        cairo_line_to(cr, cx - h * 0.4, cy - h * 0.9);
        cairo_move_to(cr, cx - h * 0.4, cy + h * 0.2);
        cairo_curve_to(cr, cx + h * 0.5, cy + h * 0.1, cx + h * 0.5, cy - h * 0.3, cx + h * 0.5, cy - h * 0.9);
        cairo_stroke(cr);
    } else if (name == "chart.bar") {
        const double w = h * 0.4;
        // All three bars end at cy + 0.9h (0 + 0.9, -0.5 + 1.4, -0.9 + 1.8), so a changed height
        // needs its top moved too.
        cairo_rectangle(cr, cx - h * 0.9, cy, w, h * 0.9);
        cairo_rectangle(cr, cx - w / 2, cy - h * 0.5, w, h * 1.4);
        cairo_rectangle(cr, cx + h * 0.5, cy - h * 0.9, w, h * 1.8);
        cairo_fill(cr);
    } else if (name == "doc.text") {
        cairo_set_line_width(cr, std::max(0.8, size * 0.08 * weight));
        roundedRect(cr, cx - h * 0.7, cy - h * 0.9, h * 1.4, h * 1.8, h * 0.2);
        cairo_stroke(cr);
        for (int i = 0; i < 3; ++i) {
            cairo_move_to(cr, cx - h * 0.35, cy - h * 0.35 + i * h * 0.35);
            cairo_line_to(cr, cx + h * 0.35, cy - h * 0.35 + i * h * 0.35);
        }
        cairo_stroke(cr);
    } else if (name == "checkmark.circle.fill") {
        cairo_arc(cr, cx, cy, h * 0.95, 0, 2 * M_PI);
        cairo_fill(cr);
        // The tick is opaque black whatever colour was passed, painted over the disc rather than
        // cut out of it.
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        cairo_move_to(cr, cx - h * 0.45, cy);
        cairo_line_to(cr, cx - h * 0.1, cy + h * 0.35);
        cairo_line_to(cr, cx + h * 0.45, cy - h * 0.35);
        cairo_stroke(cr);
    } else if (name == "hand.raised.fill") {
        roundedRect(cr, cx - h * 0.6, cy - h * 0.1, h * 1.2, h * 1.0, h * 0.35);
        cairo_fill(cr);
        for (int i = 0; i < 4; ++i) {
            double x = cx - h * 0.45 + i * h * 0.3;
            // The outer two fingers start 0.2h lower. All four reach below the palm's top at
            // -0.1h, so the separate fills merge into one shape.
            roundedRect(cr, x - h * 0.12, cy - h * 0.9 + (i == 0 || i == 3 ? h * 0.2 : 0), h * 0.24, h * 1.0, h * 0.12);
            cairo_fill(cr);
        }
        roundedRect(cr, cx - h * 0.95, cy - h * 0.05, h * 0.5, h * 0.24, h * 0.12);
        cairo_fill(cr);
    } else if (name == "music.note") {
        // The head's right edge (-0.3 + 0.35 = 0.05) is where the stem stands.
        cairo_arc(cr, cx - h * 0.3, cy + h * 0.55, h * 0.35, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_move_to(cr, cx + h * 0.05, cy + h * 0.55);
        cairo_line_to(cr, cx + h * 0.05, cy - h * 0.85);
        cairo_line_to(cr, cx + h * 0.6, cy - h * 0.6);
        cairo_stroke(cr);
    } else if (name == "moon.zzz.fill") {
        // A crescent (a disc less an offset disc) and a small z above it.
        cairo_push_group(cr);
        setSource(cr, c);
        cairo_arc(cr, cx - h * 0.15, cy + h * 0.15, h * 0.75, 0, 2 * M_PI);
        cairo_fill(cr);
        // Erases what the next disc covers. Inside the group this touches only the moon; drawn
        // directly, it would also erase the caller's picture.
        cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
        cairo_arc(cr, cx + h * 0.2, cy - h * 0.2, h * 0.6, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_pop_group_to_source(cr);
        cairo_paint(cr);
        // Popping the group made it the source, so the colour has to be set again for the z.
        setSource(cr, c);
        cairo_set_line_width(cr, std::max(0.6, size * 0.07 * weight));
        cairo_move_to(cr, cx + h * 0.45, cy - h * 0.95);
        cairo_line_to(cr, cx + h * 0.9, cy - h * 0.95);
        cairo_line_to(cr, cx + h * 0.45, cy - h * 0.5);
        cairo_line_to(cr, cx + h * 0.9, cy - h * 0.5);
        cairo_stroke(cr);
    } else if (name == "quote.bubble") {
        cairo_set_line_width(cr, std::max(0.8, size * 0.08 * weight));
        roundedRect(cr, cx - h * 0.9, cy - h * 0.75, h * 1.8, h * 1.2, h * 0.35);
        cairo_stroke(cr);
        // The tail starts and ends on the bubble's bottom edge (-0.75 + 1.2 = 0.45), which closes
        // it.
        cairo_move_to(cr, cx - h * 0.45, cy + h * 0.45);
        cairo_line_to(cr, cx - h * 0.55, cy + h * 0.9);
        cairo_line_to(cr, cx - h * 0.05, cy + h * 0.45);
        cairo_stroke(cr);
        cairo_arc(cr, cx - h * 0.3, cy - h * 0.15, h * 0.14, 0, 2 * M_PI);
        // Cairo joins this arc to the previous one with a straight line. It lies at the same
        // height as the closing edge back, so the fill shows two separate dots; a stroke would
        // show a bar.
        cairo_arc(cr, cx + h * 0.3, cy - h * 0.15, h * 0.14, 0, 2 * M_PI);
        cairo_fill(cr);
    } else {
        // chevron.left.forwardslash.chevron.right and anything unknown: </>
        cairo_move_to(cr, cx - h * 0.35, cy - h * 0.5);
        cairo_line_to(cr, cx - h * 0.85, cy);
        cairo_line_to(cr, cx - h * 0.35, cy + h * 0.5);
        cairo_move_to(cr, cx + h * 0.35, cy - h * 0.5);
        cairo_line_to(cr, cx + h * 0.85, cy);
        cairo_line_to(cr, cx + h * 0.35, cy + h * 0.5);
        cairo_move_to(cr, cx + h * 0.15, cy - h * 0.7);
        cairo_line_to(cr, cx - h * 0.15, cy + h * 0.7);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

} // namespace corvalune::app
