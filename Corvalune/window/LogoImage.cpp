/*
 * Copies the logo surface into a pixbuf and scales that to the wanted height.
 */
#include "Corvalune/window/LogoImage.hpp"

#include "Corvalune/widgets/Brand.hpp"

#include <gdk/gdk.h>

#include <algorithm>
#include <cmath>

namespace corvalune::app {

Gtk::Image* LogoImage::make(int height)
{
    auto logo = Brand::logo();
    // Also keeps the division by the logo's height below from meeting zero.
    if (!logo || logo->get_width() <= 0 || logo->get_height() <= 0) return nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(logo->cobj(), 0, 0, logo->get_width(), logo->get_height());
    if (!pixbuf) return nullptr;
    auto full = Glib::wrap(pixbuf);
    // A 300 × 100 logo at height 40 becomes 120 wide; the minimum of 1 keeps a very narrow logo
    // scalable.
    const int width = std::max(
        1, static_cast<int>(std::lround(static_cast<double>(logo->get_width()) * height / logo->get_height())));
    auto scaled = full->scale_simple(width, height, Gdk::INTERP_BILINEAR);
    return Gtk::manage(new Gtk::Image(scaled));
}

} // namespace corvalune::app
