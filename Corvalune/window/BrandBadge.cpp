/*
 * Draws back to front: shadow, gradient disc, then symbol, all from one centre and radius. The
 * constructor requests the space that on_draw() relies on, so the margins in both must change
 * together.
 */
#include "Corvalune/window/BrandBadge.hpp"

#include "Corvalune/drawing/SymbolImage.hpp"
#include "Corvalune/widgets/Brand.hpp"

#include <cmath>

namespace corvalune::app {

BrandBadge::BrandBadge(std::string symbol, double size) : symbol_(std::move(symbol)), size_(size)
{
    // Room for the shadow below and around the circle.
    const int margin = static_cast<int>(shadowBlur);
    // A size of 64 asks for 84 × 88: ten on each side, plus four below for the shadow's offset.
    set_size_request(static_cast<int>(std::ceil(size)) + 2 * margin,
                     static_cast<int>(std::ceil(size)) + 2 * margin + static_cast<int>(shadowOffsetY));
    set_halign(Gtk::ALIGN_CENTER);
}

int BrandBadge::symbolPixelSize(double size) { return static_cast<int>(std::lround(symbolSize(size))); }

bool BrandBadge::on_draw(const Cairo::RefPtr<Cairo::Context>& context)
{
    cairo_t* cr = context->cobj();
    const double cx = get_allocated_width() / 2.0;
    // Measured from the top, not centred, so the extra height stays below the disc.
    const double cy = shadowBlur + size_ / 2;
    const double r = size_ / 2;
    const Rgb violet = Brand::violet();

    // The shadow: stacked discs fading outwards approximate a blur of the given radius.
    const int layers = 10;
    // Radii run from r + 5 down to r + 0.5. Each disc has opacity 0.035; where all ten overlap
    // they build up to about 0.30.
    for (int i = layers; i >= 1; --i) {
        const double spread = shadowBlur * i / layers;
        cairo_set_source_rgba(cr, violet.red, violet.green, violet.blue, shadowOpacity / layers);
        cairo_arc(cr, cx, cy + shadowOffsetY, r + spread / 2, 0, 2 * M_PI);
        cairo_fill(cr);
    }

    cairo_pattern_t* gradient = Brand::gradient(cx - r, cx + r);
    cairo_set_source(cr, gradient);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);

    SymbolImage::draw(cr, symbol_, cx, cy, symbolPixelSize(size_), Rgb{1, 1, 1, 1}, 1.3, SymbolSet::window);
    return true;
}

} // namespace corvalune::app
