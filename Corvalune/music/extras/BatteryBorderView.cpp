/*
 * Draws the battery level as strokes along the notch outline, and a small battery glyph. The
 * outline is flattened into points once per draw; track, level and light are then stretches of
 * that one list, cut by fractions of its length. Time and the animated fill come from the caller,
 * so drawing changes none of the state here; only the glyph's fill animation changes, when it is
 * restarted.
 */
#include "Corvalune/music/extras/BatteryBorderView.hpp"

#include "Corvalune/drawing/CairoDrawing.hpp"

#include <algorithm>
#include <cmath>

namespace corvalune::app {
namespace {

double distance(const Point& a, const Point& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Fewer than two points draw nothing, so an empty stretch, such as the level at 0, leaves no dot
// from the round caps.
void strokePolyline(cairo_t* cr, const std::vector<Point>& points)
{
    if (points.size() < 2) return;
    cairo_new_path(cr);
    cairo_move_to(cr, points.front().x, points.front().y);
    for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].x, points[i].y);
    cairo_stroke(cr);
}

void lineStyle(cairo_t* cr, double width)
{
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_miter_limit(cr, 10);
}

Rgb withAlpha(Rgb colour, double alpha)
{
    colour.alpha = alpha;
    return colour;
}

} // namespace

// The 1 by 1 surface only gives cairo a context to build the path in; nothing is painted. Without
// a transform the points come back in the path's own coordinates, with curves replaced by lines
// within 0.05 units.
std::vector<Point> flattenedPath(const NotchPath& path)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    cairo_set_tolerance(cr, 0.05);
    appendNotchPath(cr, path);
    cairo_path_t* flat = cairo_copy_path_flat(cr);
    std::vector<Point> points;
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
        const auto& header = flat->data[i].header;
        if (header.type == CAIRO_PATH_MOVE_TO || header.type == CAIRO_PATH_LINE_TO) {
            points.push_back({flat->data[i + 1].point.x, flat->data[i + 1].point.y});
        }
    }
    cairo_path_destroy(flat);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return points;
}

// Measures the whole line, then walks it and cuts at the two distances. For (0,0), (10,0), (10,10)
// from 0.25 to 0.75 the total is 20 and the cuts lie at 5 and 15, giving (5,0), (10,0), (10,5). An
// empty range or a line without length gives no points.
std::vector<Point> trimmedPolyline(const std::vector<Point>& polyline, double from, double to)
{
    from = std::clamp(from, 0.0, 1.0);
    to = std::clamp(to, 0.0, 1.0);
    if (polyline.size() < 2 || to <= from) return {};
    double total = 0;
    for (std::size_t i = 1; i < polyline.size(); ++i) total += distance(polyline[i - 1], polyline[i]);
    if (total <= 0) return {};
    const double start = from * total;
    const double end = to * total;
    std::vector<Point> out;
    double walked = 0;
    for (std::size_t i = 1; i < polyline.size(); ++i) {
        const Point& a = polyline[i - 1];
        const Point& b = polyline[i];
        const double length = distance(a, b);
        const double next = walked + length;
        // The length check keeps at() from dividing by zero on repeated points.
        if (next >= start && walked <= end && length > 0) {
            auto at = [&](double along) {
                const double t = std::clamp((along - walked) / length, 0.0, 1.0);
                return Point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
            };
            if (out.empty()) out.push_back(at(std::max(start, walked)));
            out.push_back(at(std::min(end, next)));
        }
        walked = next;
        if (walked > end) break;
    }
    return out;
}

double BatteryBorderView::fraction(int level) { return std::clamp(level, 0, 100) / 100.0; }

// The head runs past f by the light's own length, so the tail slides out at the end of the level
// instead of vanishing. With f 0.5 at 0.8 seconds the head is 0.64 * 0.5 = 0.32 and the stretch
// 0.18 to 0.32; from 1.6 seconds until the cycle ends at 3 there is none.
std::optional<BatteryBorderView::Segment> BatteryBorderView::runningLight(double f, double seconds)
{
    double t = std::fmod(seconds, lightCycle);
    if (t < 0) t += lightCycle;
    if (t >= lightTravel) return std::nullopt;
    const double head = (f + lightLength) * (t / lightTravel);
    return Segment{std::max(head - lightLength, 0.0), std::min(head, f)};
}

NotchPath BatteryBorderView::outline(const Rect& notch) const
{
    return OutsetNotchOutline{topFlare, bottomRadius, thickness / 2}.path(notch);
}

void BatteryBorderView::draw(cairo_t* cr, const Rect& notch, double shown, double seconds) const
{
    const auto line = flattenedPath(outline(notch));
    const double f = std::clamp(shown, 0.0, 1.0);
    cairo_save(cr);
    lineStyle(cr, thickness);

    setSource(cr, withAlpha(color, trackOpacity));
    strokePolyline(cr, line);

    const auto level = trimmedPolyline(line, 0, f);
    if (isCharging) {
        // A glow without offset: wider, fainter strokes under the line, fading out over the radius.
        for (int ring = 3; ring >= 1; --ring) {
            // With thickness 2 the widths are 10, 7.3 and 4.7, at an alpha of 0.125 each. They
            // overlap near the line, so the glow is strongest there.
            lineStyle(cr, thickness + 2 * glowRadius * ring / 3.0);
            setSource(cr, withAlpha(color, glowOpacity / 6));
            strokePolyline(cr, level);
        }
        lineStyle(cr, thickness);
    }
    setSource(cr, color);
    strokePolyline(cr, level);

    // Reduced motion removes the light but leaves the glow, which depends on charging alone.
    if (showsRunningLight()) {
        if (auto segment = runningLight(f, seconds)) {
            const auto light = trimmedPolyline(line, segment->from, segment->to);
            if (light.size() >= 2) {
                // The gradient spans the whole outline, not the light's stretch, so the light is
                // stronger the further right it is.
                double left = line.front().x;
                double right = line.front().x;
                for (const auto& p : line) {
                    left = std::min(left, p.x);
                    right = std::max(right, p.x);
                }
                cairo_push_group(cr);
                cairo_pattern_t* gradient = cairo_pattern_create_linear(left, 0, right, 0);
                cairo_pattern_add_color_stop_rgba(gradient, 0, color.red, color.green, color.blue, 0);
                cairo_pattern_add_color_stop_rgba(gradient, 1, 1, 1, 1, 1);
                cairo_set_source(cr, gradient);
                strokePolyline(cr, light);
                cairo_pattern_destroy(gradient);
                cairo_pop_group_to_source(cr);
                cairo_paint_with_alpha(cr, lightOpacity);
            }
        }
    }
    cairo_restore(cr);
}

// The 4 is the inset of 2 on both sides: a body 27 wide gives 11.5 at half and 23 when full, while
// 0.05 gives 1.15 and is raised to 2.
double BatteryGlyph::fillWidth(double bodyWidth, double fill) { return std::max((bodyWidth - 4) * fill, 2.0); }

void BatteryGlyph::draw(cairo_t* cr, double x, double midY, double fill) const
{
    const Rgb outlineColour{1, 1, 1, 0.35};
    const double top = midY - bodySize.height / 2;
    cairo_save(cr);
    // The outline is stroked inside the body's bounds.
    cairo_set_line_width(cr, 1);
    roundedRect(cr, x + 0.5, top + 0.5, bodySize.width - 1, bodySize.height - 1, 3.5 - 0.5);
    setSource(cr, outlineColour);
    cairo_stroke(cr);

    const double fillW = fillWidth(bodySize.width, std::clamp(fill, 0.0, 1.0));
    const double fillH = bodySize.height - 2 * fillInset;
    // The radius stays within half the fill: a sliver 2 wide gets 1 instead of 2, so its corners
    // do not overlap.
    roundedRect(cr, x + fillInset, top + fillInset, fillW, fillH, std::min({2.0, fillW / 2, fillH / 2}));
    setSource(cr, color);
    cairo_fill(cr);

    roundedRect(cr, x + bodySize.width + spacing, midY - nubHeight / 2, nubWidth, nubHeight, 1);
    setSource(cr, outlineColour);
    cairo_fill(cr);
    cairo_restore(cr);
}

void BatteryGlyphFill::appear(int level, bool reduceMotion)
{
    const double target = BatteryBorderView::fraction(level);
    if (reduceMotion) {
        ease_.reset(target);
    } else {
        // Back to 0 before the target is set, so the glyph fills from empty again at a new
        // appearance.
        ease_.reset(0);
        ease_.setTarget(target);
    }
}

} // namespace corvalune::app
