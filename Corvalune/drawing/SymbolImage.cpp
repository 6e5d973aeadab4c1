/*
 * Draws small icons as Cairo paths, picked by name and scaled about a centre point.
 * SymbolImage::draw is the way in: names of the window set go to drawWindowSymbol if windowNames
 * lists them, and otherwise fall back to the island's symbols, where drawPlayerSymbol has the
 * first try and a chain of names takes the rest. Coordinates are fractions of h, half the symbol's
 * size, with y growing downwards. Colour, line width and round line ends are set before each
 * chain, and the closing restore undoes whatever a branch changed. The lists of known names are
 * kept apart from the branches that draw them, so the two have to change together.
 */
#include "Corvalune/drawing/SymbolImage.hpp"

#include "Corvalune/drawing/CairoDrawing.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace corvalune::app {

namespace {

// Fills a star whose points lie r from the centre, joined by four curves in the caller's source
// colour. The control points sit close to the centre, which pulls the sides inwards: with r 10
// they are 2.8 off along one axis and 0.84 along the other.
void star(cairo_t* cr, double cx, double cy, double r)
{
    // A four-pointed sparkle with concave sides.
    const double k = r * 0.28;
    cairo_move_to(cr, cx, cy - r);
    cairo_curve_to(cr, cx + k * 0.3, cy - k, cx + k, cy - k * 0.3, cx + r, cy);
    cairo_curve_to(cr, cx + k, cy + k * 0.3, cx + k * 0.3, cy + k, cx, cy + r);
    cairo_curve_to(cr, cx - k * 0.3, cy + k, cx - k, cy + k * 0.3, cx - r, cy);
    cairo_curve_to(cr, cx - k, cy - k * 0.3, cx - k * 0.3, cy - k, cx, cy - r);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// The player's symbols: transport, modes, volume, lock and gear. False for a name that is not one of them.
bool drawPlayerSymbol(cairo_t* cr, const std::string& name, double cx, double cy, double h, const Rgb& c)
{
    // Only adds to the path, so that several triangles can share one fill, as the heads of the
    // repeat symbol do.
    auto triangle = [cr](double x0, double y0, double x1, double y1, double x2, double y2) {
        cairo_move_to(cr, x0, y0);
        cairo_line_to(cr, x1, y1);
        cairo_line_to(cr, x2, y2);
        cairo_close_path(cr);
    };
    // A speaker's box and cone, filled, with its front edge at x.
    auto speaker = [&](double x) {
        // The box reaches from 0.7 h to 0.4 h behind x, and the cone widens from there to 0.65 h
        // above and below the axis at x.
        cairo_move_to(cr, x - h * 0.7, cy - h * 0.25);
        cairo_line_to(cr, x - h * 0.4, cy - h * 0.25);
        cairo_line_to(cr, x, cy - h * 0.65);
        cairo_line_to(cr, x, cy + h * 0.65);
        cairo_line_to(cr, x - h * 0.4, cy + h * 0.25);
        cairo_line_to(cr, x - h * 0.7, cy + h * 0.25);
        cairo_close_path(cr);
        cairo_fill(cr);
    };
    // Sound waves in front of a speaker whose front edge is at x.
    auto waves = [&](double x, int count) {
        for (int i = 1; i <= count; ++i) {
            cairo_new_sub_path(cr);
            // The radii come to 0.6 h and 1.0 h for the first two waves, each arc opening about 51
            // degrees to either side of the axis.
            cairo_arc(cr, x, cy, h * (0.2 + 0.4 * i), -M_PI / 3.5, M_PI / 3.5);
            cairo_stroke(cr);
        }
    };
    if (name == "play.fill") {
        // The triangle sits 0.1 h to the right of centre because its area lies mostly towards the
        // flat side; the middle of that area is still 0.13 h left of cx.
        triangle(cx - h * 0.6, cy - h * 0.8, cx + h * 0.8, cy, cx - h * 0.6, cy + h * 0.8);
        cairo_fill(cr);
    } else if (name == "pause.fill") {
        // The bars run from -0.6 h to -0.18 h and from 0.18 h to 0.6 h, which centres the gap on
        // cx.
        roundedRect(cr, cx - h * 0.6, cy - h * 0.8, h * 0.42, h * 1.6, h * 0.08);
        roundedRect(cr, cx + h * 0.18, cy - h * 0.8, h * 0.42, h * 1.6, h * 0.08);
        cairo_fill(cr);
    } else if (name == "forward.end.fill" || name == "backward.end.fill") {
        // Multiplying the horizontal offsets by d mirrors the symbol about cx, so both directions
        // share the same numbers.
        const double d = name == "forward.end.fill" ? 1 : -1;
        triangle(cx - d * h * 0.7, cy - h * 0.7, cx + d * h * 0.45, cy, cx - d * h * 0.7, cy + h * 0.7);
        cairo_fill(cr);
        const double bar = cx + d * h * 0.58;
        // The bar is placed by its middle, which lets one sum serve both directions: with h 10 it
        // covers 4.6 to 7 forwards and -7 to -4.6 backwards, just clear of the tip at 4.5.
        cairo_rectangle(cr, bar - h * 0.12, cy - h * 0.7, h * 0.24, h * 1.4);
        cairo_fill(cr);
    } else if (name == "shuffle") {
        // Two crossing paths, each ending in an arrowhead on the right.
        cairo_move_to(cr, cx - h * 0.9, cy - h * 0.5);
        // Each control point has the height of the end it belongs to, so the curve leaves and
        // arrives level and meets its arrowhead straight on.
        cairo_curve_to(cr, cx - h * 0.15, cy - h * 0.5, cx - h * 0.05, cy + h * 0.5, cx + h * 0.5, cy + h * 0.5);
        cairo_move_to(cr, cx - h * 0.9, cy + h * 0.5);
        cairo_curve_to(cr, cx - h * 0.15, cy + h * 0.5, cx - h * 0.05, cy - h * 0.5, cx + h * 0.5, cy - h * 0.5);
        cairo_stroke(cr);
        // The heads start at 0.4 h while the curves end at 0.5 h; the overlap hides the round line
        // ends and leaves no gap.
        for (double y : {-0.5, 0.5}) {
            triangle(cx + h * 0.4, cy + h * (y - 0.38), cx + h * 1.0, cy + h * y, cx + h * 0.4, cy + h * (y + 0.38));
            cairo_fill(cr);
        }
    } else if (name == "repeat" || name == "repeat.1") {
        // Two arrows chasing each other round a loop: rightwards along the top, leftwards along the bottom.
        const double r = h * 0.3;
        cairo_move_to(cr, cx - h * 0.85, cy + h * 0.1);
        // The arc begins at its left side, 0.2 h above the centre, and cairo_arc draws the upright
        // line to it from the point set before.
        cairo_arc(cr, cx - h * 0.85 + r, cy - h * 0.5 + r, r, M_PI, 1.5 * M_PI);
        cairo_line_to(cr, cx + h * 0.45, cy - h * 0.5);
        // The bottom half is the top half turned by 180 degrees, arrowheads included. A change to
        // one half needs the same change in the other with both signs flipped.
        cairo_move_to(cr, cx + h * 0.85, cy - h * 0.1);
        cairo_arc(cr, cx + h * 0.85 - r, cy + h * 0.5 - r, r, 0, 0.5 * M_PI);
        cairo_line_to(cr, cx - h * 0.45, cy + h * 0.5);
        cairo_stroke(cr);
        triangle(cx + h * 0.35, cy - h * 0.85, cx + h * 0.95, cy - h * 0.5, cx + h * 0.35, cy - h * 0.15);
        triangle(cx - h * 0.35, cy + h * 0.85, cx - h * 0.95, cy + h * 0.5, cx - h * 0.35, cy + h * 0.15);
        cairo_fill(cr);
        if (name == "repeat.1") {
            // The digit's line is taken from h alone and does not follow the weight. The width
            // need not be put back here, since SymbolImage::draw restores the context after this
            // function returns.
            cairo_set_line_width(cr, std::max(0.6, h * 0.16));
            cairo_move_to(cr, cx - h * 0.12, cy - h * 0.08);
            cairo_line_to(cr, cx + h * 0.05, cy - h * 0.22);
            cairo_line_to(cr, cx + h * 0.05, cy + h * 0.25);
            cairo_stroke(cr);
        }
    } else if (name == "lock.fill") {
        roundedRect(cr, cx - h * 0.7, cy - h * 0.1, h * 1.4, h * 0.95, h * 0.15);
        cairo_fill(cr);
        cairo_new_sub_path(cr);
        // With y pointing down, the angles from pi to 2 pi run over the top, from the left side to
        // the right. The right leg follows on from the arc, while the left one needs a move of its
        // own.
        cairo_arc(cr, cx, cy - h * 0.35, h * 0.4, M_PI, 2 * M_PI);
        cairo_line_to(cr, cx + h * 0.4, cy - h * 0.1);
        cairo_move_to(cr, cx - h * 0.4, cy - h * 0.35);
        cairo_line_to(cr, cx - h * 0.4, cy - h * 0.1);
        cairo_stroke(cr);
    } else if (name == "gearshape.fill") {
        // Eight teeth round a ring with a hole.
        cairo_push_group(cr);
        // The gear is put together in a group, so that cutting the hole takes colour from the gear
        // alone and not from what is already on the surface.
        setSource(cr, c);
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            cairo_save(cr);
            // Each tooth is laid out above the origin, from 0.55 h to 0.95 h, and turned into
            // place in steps of 45 degrees. Points already in the path do not move when the matrix
            // is restored, so all eight teeth gather in one path.
            cairo_translate(cr, cx, cy);
            cairo_rotate(cr, a);
            cairo_rectangle(cr, -h * 0.17, -h * 0.95, h * 0.34, h * 0.4);
            cairo_restore(cr);
        }
        // Keeps the ring from being joined to the last tooth by a line.
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx, cy, h * 0.68, 0, 2 * M_PI);
        // Teeth and ring run the same way round and are filled together, so they merge into one
        // shape and a translucent colour is not laid down twice where they overlap.
        cairo_fill(cr);
        // This operator takes away what is there by the alpha of the source; an alpha of 1 cuts
        // right through.
        cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
        cairo_arc(cr, cx, cy, h * 0.27, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        // The finished group becomes the source in place of the colour, and the paint lays it on
        // the surface below.
        cairo_pop_group_to_source(cr);
        cairo_paint(cr);
    } else if (name == "speaker.fill") {
        // The speaker moves left as waves are added to make room for them: its front edge is at
        // 0.1 h without waves, -0.05 h with one and -0.3 h with two. The outer wave of two then
        // ends at -0.4 h + 1.0 h = 0.6 h.
        speaker(cx + h * 0.1);
    } else if (name == "speaker.wave.1.fill") {
        speaker(cx - h * 0.05);
        waves(cx - h * 0.15, 1);
    } else if (name == "speaker.wave.2.fill") {
        speaker(cx - h * 0.3);
        waves(cx - h * 0.4, 2);
    } else if (name == "speaker.slash.fill") {
        speaker(cx + h * 0.1);
        cairo_move_to(cr, cx - h * 0.9, cy - h * 0.9);
        cairo_line_to(cr, cx + h * 0.9, cy + h * 0.9);
        cairo_stroke(cr);
    } else if (name == "speaker.wave.2.circle.fill" || name == "speaker.slash.circle.fill") {
        // A filled disc with the speaker cut out of it.
        cairo_push_group(cr);
        // A group again confines the cut-out to the disc just drawn.
        setSource(cr, c);
        cairo_arc(cr, cx, cy, h, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
        // The parts cut out are measured from this smaller length to stay inside the disc: the
        // slash ends 0.78 h from the centre and the outer wave reaches 0.52 h to the right. The
        // speaker helper above measures from h and would come out too large here.
        const double inner = h * 0.55;
        cairo_move_to(cr, cx - inner * 0.7, cy - inner * 0.25);
        cairo_line_to(cr, cx - inner * 0.35, cy - inner * 0.25);
        cairo_line_to(cr, cx + inner * 0.1, cy - inner * 0.65);
        cairo_line_to(cr, cx + inner * 0.1, cy + inner * 0.65);
        cairo_line_to(cr, cx - inner * 0.35, cy + inner * 0.25);
        cairo_line_to(cr, cx - inner * 0.7, cy + inner * 0.25);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_set_line_width(cr, std::max(0.6, h * 0.12));
        if (name == "speaker.slash.circle.fill") {
            cairo_move_to(cr, cx - inner, cy - inner);
            cairo_line_to(cr, cx + inner, cy + inner);
        } else {
            cairo_arc(cr, cx + inner * 0.1, cy, inner * 0.5, -M_PI / 4, M_PI / 4);
            // Without a new sub-path a line would be cut from the end of the first wave to the
            // start of the second.
            cairo_new_sub_path(cr);
            cairo_arc(cr, cx + inner * 0.1, cy, inner * 0.85, -M_PI / 4, M_PI / 4);
        }
        cairo_stroke(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_pop_group_to_source(cr);
        cairo_paint(cr);
    } else if (name == "music.note.list") {
        cairo_move_to(cr, cx - h * 0.9, cy - h * 0.6);
        cairo_line_to(cr, cx - h * 0.05, cy - h * 0.6);
        cairo_move_to(cr, cx - h * 0.9, cy - h * 0.15);
        cairo_line_to(cr, cx - h * 0.05, cy - h * 0.15);
        // The third line stops at -0.4 h, short of the note's head, which begins at -0.07 h and
        // reaches up to about the same height.
        cairo_move_to(cr, cx - h * 0.9, cy + h * 0.3);
        cairo_line_to(cr, cx - h * 0.4, cy + h * 0.3);
        // The stem stands at 0.55 h, just inside the right edge of the head at 0.57 h, so the two
        // join.
        cairo_move_to(cr, cx + h * 0.55, cy + h * 0.6);
        cairo_line_to(cr, cx + h * 0.55, cy - h * 0.85);
        cairo_line_to(cr, cx + h * 0.95, cy - h * 0.65);
        cairo_stroke(cr);
        cairo_arc(cr, cx + h * 0.25, cy + h * 0.6, h * 0.32, 0, 2 * M_PI);
        cairo_fill(cr);
    } else {
        // Nothing has been drawn or changed by now, so SymbolImage::draw can go on to its own
        // symbols with the same context.
        return false;
    }
    return true;
}

// Fills at once, unlike the triangle helper in drawPlayerSymbol. The fill takes in the whole
// current path and clears it, so a caller has to stroke or fill its own path first.
void filledTriangle(cairo_t* cr, double x0, double y0, double x1, double y1, double x2, double y2)
{
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// A digit in a filled circle, the digit knocked out.
void numberedCircle(cairo_t* cr, char digit, double cx, double cy, double h, const Rgb& c)
{
    cairo_push_group(cr);
    setSource(cr, c);
    cairo_arc(cr, cx, cy, h * 0.95, 0, 2 * M_PI);
    cairo_fill(cr);
    // CLEAR wipes the digit's shape out whatever the colour's alpha. It needs no resetting,
    // because the pop below brings back the state saved when the group was pushed.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, h * 1.3);
    const char text[2] = {digit, 0};
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text, &extents);
    // The bearings lead from the text's origin to the corner of its ink, so taking them off
    // centres the ink itself. A digit 10 high with a y bearing of -10 gets its origin at cy - 5 +
    // 10, which is cy + 5.
    cairo_move_to(cr, cx - extents.width / 2 - extents.x_bearing, cy - extents.height / 2 - extents.y_bearing);
    cairo_show_text(cr, text);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
}

// Strokes a diagonal shaft and, as a second sub-path, the two sides of the head, which meet at the
// shaft's end. The line width is the caller's, so passing a smaller h shortens the arrow without
// thinning it.
void arrowUpRight(cairo_t* cr, double cx, double cy, double h)
{
    cairo_move_to(cr, cx - h * 0.55, cy + h * 0.55);
    cairo_line_to(cr, cx + h * 0.55, cy - h * 0.55);
    cairo_move_to(cr, cx - h * 0.2, cy - h * 0.55);
    cairo_line_to(cr, cx + h * 0.55, cy - h * 0.55);
    cairo_line_to(cr, cx + h * 0.55, cy + h * 0.2);
    cairo_stroke(cr);
}

// The settings window's own symbols (page symbols, link arrows, feature and step symbols).
const std::set<std::string>& windowNames()
{
    // A name listed here goes to drawWindowSymbol even if the island has one of the same name, as
    // with "pause.fill". Each entry needs a branch there: a listed name without one would draw
    // nothing, not even the </> that stands in for unknown names.
    static const std::set<std::string> names = {"house",
                                                "gearshape",
                                                "paintbrush",
                                                "info.circle",
                                                "battery.100.bolt",
                                                "apple.terminal",
                                                "iphone",
                                                "globe",
                                                "waveform",
                                                "1.circle.fill",
                                                "2.circle.fill",
                                                "3.circle.fill",
                                                "arrow.up.right.square",
                                                "arrow.up.right",
                                                "cursorarrow.motionlines",
                                                "pin",
                                                "backward.fill",
                                                "pause.fill",
                                                "forward.fill",
                                                "questionmark.circle",
                                                "hand.raised",
                                                "wand.and.stars",
                                                "plus.square.on.square",
                                                "lock.shield",
                                                "number",
                                                "keyboard"};
    return names;
}

// The window calls the crescent by its plain name.
std::string islandName(const std::string& name) { return name == "moon.zzz" ? "moon.zzz.fill" : name; }

// Draws one of windowNames(), with finer strokes than the island's.
// A globe: its rim and one meridian (squeezed to `meridian` of its width) stroked, the equator left in the path
// for the caller to stroke with whatever it adds.
void globeOutline(cairo_t* cr, double cx, double cy, double radius, double meridian)
{
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    cairo_stroke(cr);
    // The squeeze is undone before the stroke, so it shapes the ellipse but not the pen, and the
    // meridian is as thick as the rim.
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, meridian, 1);
    cairo_arc(cr, 0, 0, radius, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_stroke(cr);
    // Save and restore do not cover the path, so this line stays in it even past a restore until a
    // stroke or fill uses it up.
    cairo_move_to(cr, cx - radius, cy);
    cairo_line_to(cr, cx + radius, cy);
}

void drawWindowSymbol(cairo_t* cr, const std::string& name, double cx, double cy, double size, const Rgb& c,
                      double weight)
{
    cairo_save(cr);
    setSource(cr, c);
    const double h = size / 2;
    // Size 16 at weight 1 gives a line of 1.28, against 1.76 for the island's symbols; at weight 1
    // the floor takes over below size 10.
    cairo_set_line_width(cr, std::max(0.8, size * 0.08 * weight));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    if (name == "house") {
        cairo_move_to(cr, cx - h * 0.9, cy - h * 0.05);
        cairo_line_to(cr, cx, cy - h * 0.85);
        cairo_line_to(cr, cx + h * 0.9, cy - h * 0.05);
        // The walls begin at -0.25 h, just under the roof line, which at that distance from the
        // centre is at -0.27 h.
        cairo_move_to(cr, cx - h * 0.65, cy - h * 0.25);
        cairo_line_to(cr, cx - h * 0.65, cy + h * 0.85);
        cairo_line_to(cr, cx + h * 0.65, cy + h * 0.85);
        cairo_line_to(cr, cx + h * 0.65, cy - h * 0.25);
        cairo_stroke(cr);
        cairo_rectangle(cr, cx - h * 0.18, cy + h * 0.3, h * 0.36, h * 0.55);
        cairo_fill(cr);
    } else if (name == "gearshape") {
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            // The teeth are spokes from the ring's radius outwards, gathered in one path for a
            // single stroke.
            cairo_move_to(cr, cx + std::cos(a) * h * 0.6, cy + std::sin(a) * h * 0.6);
            cairo_line_to(cr, cx + std::cos(a) * h * 0.92, cy + std::sin(a) * h * 0.92);
        }
        // Only the teeth get the thicker line. The path is not part of the saved state, so the
        // spokes are still there to be stroked.
        cairo_save(cr);
        cairo_set_line_width(cr, std::max(1.0, size * 0.14 * weight));
        cairo_stroke(cr);
        cairo_restore(cr);
        cairo_arc(cr, cx, cy, h * 0.6, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_arc(cr, cx, cy, h * 0.22, 0, 2 * M_PI);
        cairo_stroke(cr);
    } else if (name == "paintbrush") {
        cairo_save(cr);
        cairo_set_line_width(cr, std::max(1.0, size * 0.12 * weight));
        cairo_move_to(cr, cx + h * 0.85, cy - h * 0.85);
        cairo_line_to(cr, cx - h * 0.1, cy + h * 0.1);
        cairo_stroke(cr);
        cairo_restore(cr);
        // The brush's head is two curves that meet in a tip at the lower left; its upper end
        // covers the end of the handle.
        cairo_move_to(cr, cx - h * 0.2, cy + h * 0.05);
        cairo_curve_to(cr, cx - h * 0.7, cy + h * 0.1, cx - h * 0.6, cy + h * 0.7, cx - h * 0.95, cy + h * 0.9);
        cairo_curve_to(cr, cx - h * 0.4, cy + h * 0.95, cx, cy + h * 0.6, cx - h * 0.05, cy + h * 0.2);
        cairo_close_path(cr);
        cairo_fill(cr);
    } else if (name == "info.circle" || name == "questionmark.circle") {
        cairo_arc(cr, cx, cy, h * 0.9, 0, 2 * M_PI);
        cairo_stroke(cr);
        if (name == "info.circle") {
            cairo_arc(cr, cx, cy - h * 0.42, h * 0.1, 0, 2 * M_PI);
            cairo_fill(cr);
            cairo_move_to(cr, cx, cy - h * 0.1);
            cairo_line_to(cr, cx, cy + h * 0.5);
            cairo_stroke(cr);
        } else {
            // The hook runs clockwise from the left over the top to 2.3 pi, 54 degrees past the
            // right side, and the line leads from there back to the middle and down.
            cairo_arc(cr, cx, cy - h * 0.2, h * 0.3, M_PI, M_PI * 2.3);
            cairo_line_to(cr, cx, cy + h * 0.2);
            cairo_stroke(cr);
            cairo_arc(cr, cx, cy + h * 0.5, h * 0.09, 0, 2 * M_PI);
            cairo_fill(cr);
        }
    } else if (name == "battery.100.bolt") {
        roundedRect(cr, cx - h * 0.95, cy - h * 0.45, h * 1.7, h * 0.9, h * 0.2);
        cairo_stroke(cr);
        // The terminal starts 0.05 h beyond the body's edge at 0.75 h. The body's stroke reaches
        // 0.08 h outwards at weight 1 and closes that gap, and the whole spans -0.95 h to 0.95 h.
        cairo_rectangle(cr, cx + h * 0.8, cy - h * 0.18, h * 0.15, h * 0.36);
        cairo_fill(cr);
        // The bolt is two triangles, each the other turned by 180 degrees about the centre,
        // overlapping in a narrow band there.
        filledTriangle(cr, cx + h * 0.1, cy - h * 0.4, cx - h * 0.35, cy + h * 0.05, cx - h * 0.05, cy + h * 0.05);
        filledTriangle(cr, cx - h * 0.1, cy + h * 0.4, cx + h * 0.35, cy - h * 0.05, cx + h * 0.05, cy - h * 0.05);
    } else if (name == "apple.terminal") {
        roundedRect(cr, cx - h * 0.9, cy - h * 0.75, h * 1.8, h * 1.5, h * 0.28);
        cairo_stroke(cr);
        cairo_move_to(cr, cx - h * 0.9, cy - h * 0.35);
        cairo_line_to(cr, cx + h * 0.9, cy - h * 0.35);
        cairo_stroke(cr);
        // The prompt and the line after it are separate sub-paths, drawn by one stroke below the
        // title bar.
        cairo_move_to(cr, cx - h * 0.5, cy - h * 0.05);
        cairo_line_to(cr, cx - h * 0.2, cy + h * 0.2);
        cairo_line_to(cr, cx - h * 0.5, cy + h * 0.45);
        cairo_move_to(cr, cx, cy + h * 0.45);
        cairo_line_to(cr, cx + h * 0.45, cy + h * 0.45);
        cairo_stroke(cr);
    } else if (name == "iphone") {
        roundedRect(cr, cx - h * 0.5, cy - h * 0.92, h, h * 1.84, h * 0.22);
        cairo_stroke(cr);
        cairo_move_to(cr, cx - h * 0.15, cy - h * 0.7);
        cairo_line_to(cr, cx + h * 0.15, cy - h * 0.7);
        cairo_stroke(cr);
    } else if (name == "globe") {
        globeOutline(cr, cx, cy, h * 0.9, 0.42);
        // The equator is still in the path, so the stroke below draws it along with these two
        // parallels. At 0.45 h from the centre the rim is 0.78 h wide to each side, and 0.75 h
        // keeps the lines inside it.
        cairo_move_to(cr, cx - h * 0.75, cy - h * 0.45);
        cairo_line_to(cr, cx + h * 0.75, cy - h * 0.45);
        cairo_move_to(cr, cx - h * 0.75, cy + h * 0.45);
        cairo_line_to(cr, cx + h * 0.75, cy + h * 0.45);
        cairo_stroke(cr);
    } else if (name == "waveform") {
        // Each entry is a bar's share of the full half height, 0.85 h. Seven bars 0.3 h apart run
        // from -0.9 h to 0.9 h, so another entry would need a new spacing and loop count.
        const double heights[] = {0.3, 0.7, 1.0, 0.55, 0.85, 0.4, 0.2};
        for (int i = 0; i < 7; ++i) {
            const double x = cx - h * 0.9 + i * h * 0.3;
            cairo_move_to(cr, x, cy - h * 0.85 * heights[i]);
            cairo_line_to(cr, x, cy + h * 0.85 * heights[i]);
        }
        cairo_stroke(cr);
    } else if (name == "1.circle.fill" || name == "2.circle.fill" || name == "3.circle.fill") {
        // These three names begin with the digit to show.
        numberedCircle(cr, name[0], cx, cy, h, c);
    } else if (name == "arrow.up.right.square") {
        roundedRect(cr, cx - h * 0.85, cy - h * 0.85, h * 1.7, h * 1.7, h * 0.3);
        cairo_stroke(cr);
        // The smaller arrow fits the frame, yet its line stays as thick as the frame's.
        arrowUpRight(cr, cx, cy, h * 0.7);
    } else if (name == "arrow.up.right") {
        arrowUpRight(cr, cx, cy, h);
    } else if (name == "cursorarrow.motionlines") {
        cairo_move_to(cr, cx - h * 0.1, cy - h * 0.8);
        cairo_line_to(cr, cx + h * 0.8, cy + h * 0.1);
        cairo_line_to(cr, cx + h * 0.35, cy + h * 0.2);
        cairo_line_to(cr, cx + h * 0.55, cy + h * 0.7);
        cairo_line_to(cr, cx + h * 0.35, cy + h * 0.8);
        cairo_line_to(cr, cx + h * 0.15, cy + h * 0.3);
        cairo_line_to(cr, cx - h * 0.1, cy + h * 0.55);
        cairo_close_path(cr);
        cairo_fill(cr);
        // Three lines at -0.5 h, -0.1 h and 0.3 h trail the arrow, ending at -0.4 h, short of its
        // left edge at -0.1 h.
        for (int i = 0; i < 3; ++i) {
            cairo_move_to(cr, cx - h * 0.95, cy - h * 0.5 + i * h * 0.4);
            cairo_line_to(cr, cx - h * 0.4, cy - h * 0.5 + i * h * 0.4);
        }
        cairo_stroke(cr);
    } else if (name == "pin") {
        cairo_arc(cr, cx, cy - h * 0.45, h * 0.4, 0, 2 * M_PI);
        cairo_fill(cr);
        // The stem starts inside the head, whose lower edge is at -0.05 h.
        cairo_move_to(cr, cx, cy - h * 0.1);
        cairo_line_to(cr, cx, cy + h * 0.9);
        cairo_stroke(cr);
    } else if (name == "backward.fill" || name == "forward.fill") {
        const double d = name == "forward.fill" ? 1 : -1;
        // The first triangle's tip touches the flat side of the second at cx; d mirrors the pair
        // for the backward symbol.
        filledTriangle(cr, cx - d * h * 0.9, cy - h * 0.6, cx, cy, cx - d * h * 0.9, cy + h * 0.6);
        filledTriangle(cr, cx, cy - h * 0.6, cx + d * h * 0.9, cy, cx, cy + h * 0.6);
    } else if (name == "pause.fill") {
        roundedRect(cr, cx - h * 0.6, cy - h * 0.8, h * 0.4, h * 1.6, h * 0.1);
        roundedRect(cr, cx + h * 0.2, cy - h * 0.8, h * 0.4, h * 1.6, h * 0.1);
        cairo_fill(cr);
    } else if (name == "hand.raised") {
        roundedRect(cr, cx - h * 0.55, cy - h * 0.1, h * 1.1, h * 0.95, h * 0.35);
        cairo_stroke(cr);
        for (int i = 0; i < 4; ++i) {
            // The fingers are 0.28 h apart, from -0.42 h to 0.42 h, and start on the palm's upper
            // edge; the outer two are shorter.
            const double x = cx - h * 0.42 + i * h * 0.28;
            cairo_move_to(cr, x, cy - h * 0.1);
            cairo_line_to(cr, x, cy - h * (i == 0 || i == 3 ? 0.6 : 0.85));
        }
        cairo_stroke(cr);
    } else if (name == "wand.and.stars") {
        cairo_save(cr);
        cairo_set_line_width(cr, std::max(1.0, size * 0.1 * weight));
        cairo_move_to(cr, cx - h * 0.85, cy + h * 0.85);
        cairo_line_to(cr, cx + h * 0.25, cy - h * 0.25);
        cairo_stroke(cr);
        cairo_restore(cr);
        // The sparkle belongs to the island's symbols, so these calls go back through draw without
        // naming a set. Each call saves and restores the context around its own settings.
        SymbolImage::draw(cr, "sparkle", cx + h * 0.55, cy - h * 0.55, h * 0.8, c, weight);
        SymbolImage::draw(cr, "sparkle", cx + h * 0.6, cy + h * 0.35, h * 0.5, c, weight);
        SymbolImage::draw(cr, "sparkle", cx - h * 0.35, cy - h * 0.7, h * 0.45, c, weight);
    } else if (name == "plus.square.on.square") {
        // The square behind shows only its top and left edges.
        cairo_move_to(cr, cx - h * 0.9, cy + h * 0.35);
        cairo_line_to(cr, cx - h * 0.9, cy - h * 0.65);
        // The arc starts exactly where the left edge ends and turns it into the top edge, giving
        // the rear square its one rounded corner.
        cairo_arc(cr, cx - h * 0.65, cy - h * 0.65, h * 0.25, M_PI, 1.5 * M_PI);
        cairo_line_to(cr, cx + h * 0.35, cy - h * 0.9);
        cairo_stroke(cr);
        // This square spans -0.55 h to 0.9 h, which puts its middle, and so the plus, at 0.175 h.
        // The plus is drawn at size h, where the island's width is 0.11 of the size; the factor 16
        // / 11 makes it 0.16 h, the same as 0.08 of the full size.
        roundedRect(cr, cx - h * 0.55, cy - h * 0.55, h * 1.45, h * 1.45, h * 0.28);
        cairo_stroke(cr);
        // The island's plus at half the size, its strokes as thick as the square's.
        SymbolImage::draw(cr, "plus", cx + h * 0.175, cy + h * 0.175, h, c, weight * 16 / 11);
    } else if (name == "lock.shield") {
        cairo_move_to(cr, cx, cy - h * 0.95);
        // The outline runs clockwise from the top point, and its left half mirrors the right, so
        // the curves have to be changed in pairs.
        cairo_curve_to(cr, cx + h * 0.35, cy - h * 0.7, cx + h * 0.6, cy - h * 0.65, cx + h * 0.8, cy - h * 0.65);
        cairo_curve_to(cr, cx + h * 0.8, cy + h * 0.2, cx + h * 0.5, cy + h * 0.7, cx, cy + h * 0.95);
        cairo_curve_to(cr, cx - h * 0.5, cy + h * 0.7, cx - h * 0.8, cy + h * 0.2, cx - h * 0.8, cy - h * 0.65);
        cairo_curve_to(cr, cx - h * 0.6, cy - h * 0.65, cx - h * 0.35, cy - h * 0.7, cx, cy - h * 0.95);
        cairo_close_path(cr);
        cairo_stroke(cr);
        // The lock: a filled body under a shackle.
        roundedRect(cr, cx - h * 0.32, cy - h * 0.02, h * 0.64, h * 0.48, h * 0.08);
        cairo_fill(cr);
        cairo_save(cr);
        cairo_set_line_width(cr, std::max(0.8, size * 0.06 * weight));
        // The half circle ends 0.03 h above the lock's body, and the round line ends bridge that
        // distance.
        cairo_arc(cr, cx, cy - h * 0.05, h * 0.2, M_PI, 2 * M_PI);
        cairo_stroke(cr);
        cairo_restore(cr);
    } else if (name == "number") {
        // "#": two slanted uprights crossed by two bars.
        for (double x : {-0.3, 0.3}) {
            // Each upright leans by 0.15 h either way: the left one runs from -0.15 h at the top
            // to -0.45 h at the bottom.
            cairo_move_to(cr, cx + h * (x + 0.15), cy - h * 0.85);
            cairo_line_to(cr, cx + h * (x - 0.15), cy + h * 0.85);
        }
        for (double y : {-0.3, 0.3}) {
            cairo_move_to(cr, cx - h * 0.75, cy + h * y);
            cairo_line_to(cr, cx + h * 0.75, cy + h * y);
        }
        cairo_stroke(cr);
    } else if (name == "keyboard") {
        roundedRect(cr, cx - h * 0.95, cy - h * 0.6, h * 1.9, h * 1.2, h * 0.2);
        cairo_stroke(cr);
        // Two rows of keys and the space bar.
        const double key = h * 0.2;
        // Keys 0.2 h wide in steps of 0.3 h leave gaps of 0.1 h. The fifth ends at -0.7 h + 1.2 h
        // + 0.2 h = 0.7 h, so the rows are centred.
        for (int row = 0; row < 2; ++row)
            for (int i = 0; i < 5; ++i)
                cairo_rectangle(cr, cx - h * 0.7 + i * h * 0.3, cy - h * 0.38 + row * h * 0.3, key, key);
        cairo_fill(cr);
        cairo_move_to(cr, cx - h * 0.4, cy + h * 0.32);
        cairo_line_to(cr, cx + h * 0.4, cy + h * 0.32);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

} // namespace

// Tells whether draw has a picture meant for the name and would not fall back to </> for want of
// one. The window set accepts its own names and, after the moon's name is translated, the island's
// as well, in the same order as draw looks them up.
bool SymbolImage::knows(const std::string& name, SymbolSet set)
{
    if (set == SymbolSet::window) return windowNames().count(name) > 0 || knows(islandName(name));
    // These names have to match the branches of drawPlayerSymbol and draw. The chevron name has no
    // branch of its own: it is drawn by the last else, which also serves unknown names.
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
                                                "quote.bubble",
                                                "music.note.list",
                                                "play.fill",
                                                "pause.fill",
                                                "forward.end.fill",
                                                "backward.end.fill",
                                                "shuffle",
                                                "repeat",
                                                "repeat.1",
                                                "lock.fill",
                                                "gearshape.fill",
                                                "speaker.fill",
                                                "speaker.wave.1.fill",
                                                "speaker.wave.2.fill",
                                                "speaker.slash.fill",
                                                "speaker.wave.2.circle.fill",
                                                "speaker.slash.circle.fill"};
    return names.count(name) > 0;
}

// Draws a symbol centred on (cx, cy), with weight scaling its lines. An unknown name is not
// refused but drawn as </>, so a caller that wants to leave it out has to ask knows first. Colour
// and line settings are restored before returning; the path is not, and one left unfinished by the
// caller would be painted along with the symbol.
void SymbolImage::draw(cairo_t* cr, const std::string& name, double cx, double cy, double size, const Rgb& c,
                       double weight, SymbolSet set)
{
    if (set == SymbolSet::window) {
        if (windowNames().count(name) > 0)
            drawWindowSymbol(cr, name, cx, cy, size, c, weight);
        else
            draw(cr, islandName(name), cx, cy, size, c, weight);
        return;
    }
    cairo_save(cr);
    setSource(cr, c);
    // Size 16 at weight 1 gives 1.76; at weight 1 the floor of 0.8 holds for sizes below about
    // 7.3.
    cairo_set_line_width(cr, std::max(0.8, size * 0.11 * weight));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    const double h = size / 2;
    // A true result means the symbol is already painted. This way out skips the restore at the end
    // and so needs its own.
    if (drawPlayerSymbol(cr, name, cx, cy, h, c)) {
        cairo_restore(cr);
        return;
    }
    if (name == "plus") {
        cairo_move_to(cr, cx - h * 0.8, cy);
        cairo_line_to(cr, cx + h * 0.8, cy);
        cairo_move_to(cr, cx, cy - h * 0.8);
        cairo_line_to(cr, cx, cy + h * 0.8);
        cairo_stroke(cr);
    } else if (name == "xmark") {
        // The arms reach 0.99 h along the diagonal, a little further than the plus's 0.8 h.
        const double d = h * 0.7;
        cairo_move_to(cr, cx - d, cy - d);
        cairo_line_to(cr, cx + d, cy + d);
        cairo_move_to(cr, cx + d, cy - d);
        cairo_line_to(cr, cx - d, cy + d);
        cairo_stroke(cr);
    } else if (name == "terminal") {
        // A finer line than the shared 0.11 keeps the frame and the prompt inside it apart; the
        // document and the bubble do the same.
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
        // The large star sits low and to the left, leaving the upper right corner to one of half
        // its size.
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
        globeOutline(cr, cx, cy, h * 0.85, 0.4);
        // Draws the equator that globeOutline left in the path; without this stroke it would run
        // into whatever is drawn next.
        cairo_stroke(cr);
    } else if (name == "arrow.triangle.branch") {
        cairo_move_to(cr, cx - h * 0.4, cy + h * 0.9);
        cairo_line_to(cr, cx - h * 0.4, cy - h * 0.9);
        cairo_move_to(cr, cx - h * 0.4, cy + h * 0.2);
        // The last control point lies straight below the end, so the branch finishes upright,
        // parallel to the trunk.
        cairo_curve_to(cr, cx + h * 0.5, cy + h * 0.1, cx + h * 0.5, cy - h * 0.3, cx + h * 0.5, cy - h * 0.9);
        cairo_stroke(cr);
    } else if (name == "chart.bar") {
        const double w = h * 0.4;
        // The three bars stand on one base line at 0.9 h: each top and height add up to it, as in
        // -0.5 h + 1.4 h.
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
        // The tick is painted in opaque black over the disc, not cut out of it like the digits of
        // numberedCircle, so the background does not show through.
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
            // The outer fingers start 0.2 h lower than the inner ones. With a length of 1.0 h they
            // end at 0.3 h and 0.1 h, below the palm's upper edge at -0.1 h, so no gap shows.
            roundedRect(cr, x - h * 0.12, cy - h * 0.9 + (i == 0 || i == 3 ? h * 0.2 : 0), h * 0.24, h * 1.0, h * 0.12);
            cairo_fill(cr);
        }
        roundedRect(cr, cx - h * 0.95, cy - h * 0.05, h * 0.5, h * 0.24, h * 0.12);
        cairo_fill(cr);
    } else if (name == "music.note") {
        cairo_arc(cr, cx - h * 0.3, cy + h * 0.55, h * 0.35, 0, 2 * M_PI);
        cairo_fill(cr);
        // The stem stands on the right edge of the head: -0.3 h + 0.35 h = 0.05 h.
        cairo_move_to(cr, cx + h * 0.05, cy + h * 0.55);
        cairo_line_to(cr, cx + h * 0.05, cy - h * 0.85);
        cairo_line_to(cr, cx + h * 0.6, cy - h * 0.6);
        cairo_stroke(cr);
    } else if (name == "moon.zzz.fill") {
        // A crescent (a disc less an offset disc) and a small z above it.
        cairo_push_group(cr);
        // The group lets the second disc cut into the first without touching the surface below.
        setSource(cr, c);
        cairo_arc(cr, cx - h * 0.15, cy + h * 0.15, h * 0.75, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
        // The cutting disc is smaller and lies up and to the right, which leaves the crescent at
        // the lower left.
        cairo_arc(cr, cx + h * 0.2, cy - h * 0.2, h * 0.6, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_pop_group_to_source(cr);
        cairo_paint(cr);
        // The group is still the source after the paint, so the colour has to be set again for the
        // z.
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
        // The tail begins and ends on the bubble's lower edge, at -0.75 h + 1.2 h = 0.45 h. It is
        // left open, since the bubble's own outline already runs across its top.
        cairo_move_to(cr, cx - h * 0.45, cy + h * 0.45);
        cairo_line_to(cr, cx - h * 0.55, cy + h * 0.9);
        cairo_line_to(cr, cx - h * 0.05, cy + h * 0.45);
        cairo_stroke(cr);
        cairo_arc(cr, cx - h * 0.3, cy - h * 0.15, h * 0.14, 0, 2 * M_PI);
        // cairo_arc joins the two dots with a line, but it runs level between their starting
        // points and encloses no area, so the fill does not show it.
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
        // The slash passes through the centre and reaches 0.7 h up and down, past the chevrons'
        // 0.5 h.
        cairo_move_to(cr, cx + h * 0.15, cy - h * 0.7);
        cairo_line_to(cr, cx - h * 0.15, cy + h * 0.7);
        cairo_stroke(cr);
    }
    // Takes back the colour, line width and line ends, including those a branch set for itself, so
    // that one symbol does not affect the next.
    cairo_restore(cr);
}

} // namespace corvalune::app
