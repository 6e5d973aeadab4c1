/*
 * Paints the marks with Cairo and derives their motion from the time passed in, keeping nothing
 * between frames. The phase functions number the periods, and the opacity and swell functions ease
 * from one period's value to the next. Each draw function works around a centre point and restores
 * the context's state when done.
 */
#include "Corvalune/terminal/ActivityGlyphs.hpp"

#include "Corvalune/drawing/CairoDrawing.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace corvalune::app {

namespace {

constexpr double referenceDate = 978307200.0; // 2001-01-01T00:00:00Z in Unix seconds

double easeInOut(double x)
{
    // The clamp holds the curve at its ends, so a value stays on target once its fade time is
    // over.
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

} // namespace

double referenceSeconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count() - referenceDate;
}

void PromptGlyph::draw(cairo_t* cr, double cx, double cy, double size, const Rgb& tint)
{
    cairo_save(cr);
    const double x = cx - size / 2, y = cy - size / 2;
    roundedRect(cr, x, y, size, size, cornerRadius);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.10);
    cairo_fill(cr);

    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Monospace");
    pango_font_description_set_weight(font, PANGO_WEIGHT_HEAVY);
    // An absolute size ignores the font resolution, so the text keeps its proportion to the
    // square: size 20 gives 8.4 units.
    pango_font_description_set_absolute_size(font, 0.42 * size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, ">_", -1);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    setSource(cr, tint);
    cairo_move_to(cr, cx - logical.width / 2.0, cy - logical.height / 2.0 - 0.5);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);

    // A stroke straddles its path, so the 0.25 inset keeps the 0.5 wide line within the square.
    roundedRect(cr, x + 0.25, y + 0.25, size - 0.5, size - 0.5, cornerRadius - 0.25);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
    cairo_set_line_width(cr, 0.5);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Rounding down, not towards zero, keeps periods equal before the reference date too: t = -0.1 is
// phase -1.
long BlinkingCursor::phase(double t) { return static_cast<long>(std::floor(t / period)); }

double BlinkingCursor::opacity(double t)
{
    long p = phase(t);
    double target = p % 2 == 0 ? 0.9 : 0.15;
    double before = p % 2 == 0 ? 0.15 : 0.9;
    double since = t - p * period;
    // At t = 0.64 the phase is 1 and 0.09 has passed, half the fade, so the opacity is midway at
    // 0.525.
    return before + (target - before) * easeInOut(since / fade);
}

void BlinkingCursor::draw(cairo_t* cr, double cx, double cy, const Rgb& c, double opacity)
{
    cairo_save(cr);
    roundedRect(cr, cx - width / 2, cy - height / 2, width, height, 1);
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * opacity);
    cairo_fill(cr);
    cairo_restore(cr);
}

int WorkingDots::phase(double t)
{
    long p = static_cast<long>(std::floor(t / period));
    // The remainder of a negative number is negative in C++; adding 3 brings p = -1 to index 2.
    return static_cast<int>(((p % 3) + 3) % 3);
}

double WorkingDots::opacity(int index, double t)
{
    int now = phase(t);
    // The last bright dot fades out while the next fades in: at t = 0.4 dots 0 and 1 are both at
    // 0.65 and dot 2 rests at 0.3.
    int before = phase(t - period);
    double since = t - std::floor(t / period) * period;
    double k = easeInOut(since / fade);
    double target = index == now ? 1.0 : 0.3;
    double from = index == before ? 1.0 : 0.3;
    return from + (target - from) * k;
}

void WorkingDots::draw(cairo_t* cr, double cx, double cy, const Rgb& c, double t)
{
    cairo_save(cr);
    double x = cx - width / 2 + dot / 2;
    for (int i = 0; i < 3; ++i) {
        cairo_arc(cr, x + i * (dot + spacing), cy, dot / 2, 0, 2 * M_PI);
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * opacity(i, t));
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

double PulsingDot::swell(double t, double shownAt)
{
    double x = std::max(0.0, t - shownAt) / period;
    long n = static_cast<long>(std::floor(x));
    double f = x - n;
    // Odd periods run the ramp backwards, so the size never jumps: 1.0 s after shownAt, x is 1.25
    // and the ramp stands at 0.75, easing to about 0.84.
    return easeInOut(n % 2 == 0 ? f : 1 - f);
}

void PulsingDot::draw(cairo_t* cr, double cx, double cy, const Rgb& c, double t, double shownAt)
{
    double k = swell(t, shownAt);
    double scale = 0.85 + (1.15 - 0.85) * k;
    double blur = 1 + (4 - 1) * k;
    double r = side / 2 * scale;
    cairo_save(cr);
    // The glow: a radial fade of the colour at 0.8 standing in for a blurred shadow.
    cairo_pattern_t* glow = cairo_pattern_create_radial(cx, cy, r * 0.6, cx, cy, r + blur);
    cairo_pattern_add_color_stop_rgba(glow, 0, c.red, c.green, c.blue, 0.8 * c.alpha);
    cairo_pattern_add_color_stop_rgba(glow, 1, c.red, c.green, c.blue, 0);
    cairo_set_source(cr, glow);
    cairo_arc(cr, cx, cy, r + blur, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
    setSource(cr, c);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_restore(cr);
}

} // namespace corvalune::app
