#include "Corvalune/widgets/Brand.hpp"

namespace corvalune::app {

Rgb Brand::pink() { return Rgb{1, 0.33, 0.75, 1}; }
Rgb Brand::violet() { return Rgb{0.62, 0.4, 1, 1}; }
Rgb Brand::blue() { return Rgb{0.25, 0.56, 1, 1}; }

std::array<std::pair<double, Rgb>, 3> Brand::gradientStops()
{
    return {{{0.0, pink()}, {0.5, violet()}, {1.0, blue()}}};
}

cairo_pattern_t* Brand::gradient(double x0, double x1)
{
    cairo_pattern_t* pattern = cairo_pattern_create_linear(x0, 0, x1, 0);
    for (const auto& [offset, colour] : gradientStops())
        cairo_pattern_add_color_stop_rgba(pattern, offset, colour.red, colour.green, colour.blue, colour.alpha);
    return pattern;
}

StatusItemIcon::Image Brand::logo()
{
    // Loaded once: the file belongs to the installation and does not change while the app runs.
    static StatusItemIcon::Image image = StatusItemIcon::trimmingTransparentEdges(StatusItemIcon::loadArtwork());
    return image;
}

} // namespace corvalune::app
