/*
 * Styles a box through CSS classes; it fills the width while its content keeps to the start.
 */
#include "Corvalune/widgets/Card.hpp"

namespace corvalune::app {

Card::Card(Gtk::Widget& content, int padding) : Gtk::Box(Gtk::ORIENTATION_VERTICAL)
{
    auto style = get_style_context();
    style->add_class("cv-card");
    // Any padding but 14 gets the 18 class.
    style->add_class(padding == 14 ? "cv-pad-14" : "cv-pad-18");
    set_hexpand(true);
    set_halign(Gtk::ALIGN_FILL);
    content.set_halign(Gtk::ALIGN_START);
    pack_start(content, Gtk::PACK_SHRINK);
}

Card* card(Gtk::Widget* content, int padding) { return Gtk::manage(new Card(*content, padding)); }

} // namespace corvalune::app
