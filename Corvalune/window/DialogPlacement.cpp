/*
 * Makes the dialog transient only for a visible owner; otherwise it sets nothing but the
 * screen-centred position.
 */
#include "Corvalune/window/DialogPlacement.hpp"

namespace corvalune::app {

void DialogPlacement::place(Gtk::Window& dialog, Gtk::Window* owner)
{
    if (owner && owner->get_visible()) {
        dialog.set_transient_for(*owner);
        dialog.set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
    } else {
        dialog.set_position(Gtk::WIN_POS_CENTER);
    }
}

} // namespace corvalune::app
