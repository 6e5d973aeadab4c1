/*
 * Paints a square picture, or a gradient with a note symbol, with rounded corners and a thin edge.
 * The drawing is composed in an off-screen group and then painted once at the requested opacity.
 * Inside the group, fillScale sizes a usable image and placeholderColors supplies the gradient
 * otherwise.
 */
#include "Corvalune/music/lyrics/ArtworkView.hpp"

#include "Corvalune/drawing/CairoDrawing.hpp"
#include "Corvalune/drawing/SymbolImage.hpp"

#include <gdk/gdk.h>

#include <algorithm>

namespace corvalune::app {

std::pair<Rgb, Rgb> ArtworkView::placeholderColors(const Rgb& accent)
{
    return {Rgb{accent.red, accent.green, accent.blue, accent.alpha * 0.55},
            Rgb{accent.red, accent.green, accent.blue, accent.alpha * 0.18}};
}

double ArtworkView::fillScale(double side, double width, double height)
{
    // Written as a negation so that NaN is refused along with zero and negative sizes.
    if (!(width > 0) || !(height > 0)) return 0;
    // The larger ratio covers both directions: a 44 × 22 picture in a side of 22 gives max(0.5, 1)
    // = 1, so its width overflows by 22 and draw shifts it left by 11.
    return std::max(side / width, side / height);
}

void ArtworkView::draw(cairo_t* cr, double x, double y, double opacity) const
{
    if (size <= 0 || opacity <= 0) return;
    // The size check above keeps the upper bound of this clamp from being negative.
    const double r = std::clamp(cornerRadius, 0.0, size / 2);
    cairo_save(cr);
    // Grouping makes the opacity apply to the finished picture, so the image does not show through
    // the edge where they overlap. Popping the group also undoes the clip set inside it.
    cairo_push_group(cr);
    roundedRect(cr, x, y, size, size, r);
    cairo_clip(cr);
    const int width = image ? image->get_width() : 0;
    const int height = image ? image->get_height() : 0;
    if (width > 0 && height > 0) {
        // Covers the square with its aspect kept; the clip cuts off what overflows.
        const double scale = fillScale(size, width, height);
        // Limits the scaling to the picture; the edge is stroked later in unscaled units.
        cairo_save(cr);
        cairo_translate(cr, x + (size - width * scale) / 2, y + (size - height * scale) / 2);
        cairo_scale(cr, scale, scale);
        gdk_cairo_set_source_pixbuf(cr, image->gobj(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
    } else {
        auto [from, to] = placeholderColors(accent);
        cairo_pattern_t* gradient = cairo_pattern_create_linear(x, y, x + size, y + size);
        cairo_pattern_add_color_stop_rgba(gradient, 0, from.red, from.green, from.blue, from.alpha);
        cairo_pattern_add_color_stop_rgba(gradient, 1, to.red, to.green, to.blue, to.alpha);
        cairo_set_source(cr, gradient);
        cairo_paint(cr);
        // The context holds its own reference to the source pattern, so this drops only the local
        // one.
        cairo_pattern_destroy(gradient);
        SymbolImage::draw(cr, "music.note", x + size / 2, y + size / 2, noteSize(size), {1, 1, 1, noteOpacity}, 1.3);
    }
    // The edge lies inside the square.
    roundedRect(cr, x + edgeWidth / 2, y + edgeWidth / 2, size - edgeWidth, size - edgeWidth,
                std::max(0.0, r - edgeWidth / 2));
    cairo_set_source_rgba(cr, 1, 1, 1, edgeOpacity);
    cairo_set_line_width(cr, edgeWidth);
    cairo_stroke(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, std::min(1.0, opacity));
    cairo_restore(cr);
}

} // namespace corvalune::app
