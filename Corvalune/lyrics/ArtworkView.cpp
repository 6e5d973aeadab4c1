/*
 * Paints a square cover picture with rounded corners, or a two-tone gradient with a music note
 * when the image is absent or has no pixels, and runs a thin translucent edge over either. draw()
 * builds the tile in an offscreen group and paints that group once, so the opacity acts on the
 * finished tile and its layers don't show through each other.
 */
#include "Corvalune/lyrics/ArtworkView.hpp"

#include "Corvalune/base/CairoDrawing.hpp"
#include "Corvalune/base/SymbolImage.hpp"

#include <gdk/gdk.h>

#include <algorithm>

namespace corvalune::app {

std::pair<Rgb, Rgb> ArtworkView::placeholderColors(const Rgb& accent)
{
    // A lighter accent fading into a much darker one.
    auto mix = [](const Rgb& c, double towards, double share) {
        return Rgb{c.red + (towards - c.red) * share, c.green + (towards - c.green) * share,
                   c.blue + (towards - c.blue) * share, 1};
    };
    // An accent channel of 0.4 gives 0.4 + 0.6 * 0.25 = 0.55 at the light end and 0.4 - 0.4 * 0.6
    // = 0.16 at the dark end.
    return {mix(accent, 1, 0.25), mix(accent, 0, 0.6)};
}

void ArtworkView::draw(cairo_t* cr, double x, double y, double opacity) const
{
    if (size <= 0 || opacity <= 0) return;
    // Half the side already makes a circle; a larger radius would make the corner arcs overlap.
    const double r = std::clamp(cornerRadius, 0.0, size / 2);
    cairo_save(cr);
    cairo_push_group(cr);
    roundedRect(cr, x, y, size, size, r);
    cairo_clip(cr);
    const int width = image ? image->get_width() : 0;
    const int height = image ? image->get_height() : 0;
    if (width > 0 && height > 0) {
        // Stretched to fill the square.
        cairo_save(cr);
        cairo_translate(cr, x, y);
        // The axes scale apart: a 300 by 150 image in a square of 60 gets factors 0.2 and 0.4.
        cairo_scale(cr, size / width, size / height);
        gdk_cairo_set_source_pixbuf(cr, image->gobj(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
    } else {
        auto [from, to] = placeholderColors(accent);
        cairo_pattern_t* gradient = cairo_pattern_create_linear(x, y, x + size, y + size);
        cairo_pattern_add_color_stop_rgb(gradient, 0, from.red, from.green, from.blue);
        cairo_pattern_add_color_stop_rgb(gradient, 1, to.red, to.green, to.blue);
        cairo_set_source(cr, gradient);
        cairo_paint(cr);
        cairo_pattern_destroy(gradient);
        SymbolImage::draw(cr, "music.note", x + size / 2, y + size / 2, size * 0.5, {1, 1, 1, 0.85}, 1.3);
    }
    // The edge lies inside the square.
    roundedRect(cr, x + edgeWidth / 2, y + edgeWidth / 2, size - edgeWidth, size - edgeWidth,
                std::max(0.0, r - edgeWidth / 2));
    cairo_set_source_rgba(cr, 1, 1, 1, edgeOpacity);
    cairo_set_line_width(cr, edgeWidth);
    cairo_stroke(cr);
    // Popping also restores the state saved by the push, which ends the rounded clip.
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, std::min(1.0, opacity));
    cairo_restore(cr);
}

} // namespace corvalune::app
