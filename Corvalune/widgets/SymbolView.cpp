/*
 * Reserves a square for a symbol and paints it in the middle of whatever area GTK allocates.
 */
#include "Corvalune/widgets/SymbolView.hpp"

#include "Corvalune/drawing/SymbolImage.hpp"

#include <cmath>

namespace corvalune::app {

SymbolView::SymbolView(std::string name, double size, std::optional<Rgb> colour, double weight, int box)
    : name_(std::move(name)), size_(size), colour_(colour), weight_(weight)
{
    // Without a box the side is the size rounded up, so 13.5 reserves 14.
    const int side = box > 0 ? box : static_cast<int>(std::ceil(size));
    set_size_request(side, side);
    set_valign(Gtk::ALIGN_CENTER);
}

bool SymbolView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr)
{
    Rgb colour;
    if (colour_) {
        colour = *colour_;
    } else {
        // Read at each draw, so the symbol follows the widget's state and theme.
        auto fg = get_style_context()->get_color(get_state_flags());
        colour = Rgb{fg.get_red(), fg.get_green(), fg.get_blue(), fg.get_alpha()};
    }
    SymbolImage::draw(cr->cobj(), name_, get_allocated_width() / 2.0, get_allocated_height() / 2.0, size_, colour,
                      weight_, SymbolSet::window);
    return true;
}

} // namespace corvalune::app
