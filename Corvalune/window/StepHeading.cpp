/*
 * Stacks two centred, wrapping labels; both are members of the box, so they live exactly as long
 * as it does and are not managed.
 */
#include "Corvalune/window/StepHeading.hpp"

namespace corvalune::app {

StepHeading::StepHeading(const std::string& title, const std::string& subtitle)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), title_(title), subtitle_(subtitle)
{
    set_halign(Gtk::ALIGN_FILL);
    title_.get_style_context()->add_class("cv-step-title");
    title_.set_justify(Gtk::JUSTIFY_CENTER);
    title_.set_line_wrap(true);
    subtitle_.get_style_context()->add_class("cv-step-subtitle");
    subtitle_.get_style_context()->add_class("dim-label");
    subtitle_.set_justify(Gtk::JUSTIFY_CENTER);
    subtitle_.set_line_wrap(true);
    // Breaks inside a word when the word alone is longer than a line, so a long path or name
    // cannot force the subtitle wider.
    subtitle_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    subtitle_.set_ellipsize(Pango::ELLIPSIZE_NONE);
    subtitle_.set_max_width_chars(60);
    pack_start(title_, Gtk::PACK_SHRINK);
    pack_start(subtitle_, Gtk::PACK_SHRINK);
}

} // namespace corvalune::app
