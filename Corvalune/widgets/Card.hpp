#pragma once
// The rounded frame of the onboarding steps: content inset by its padding, stretched to the full width
// and aligned to the leading edge, on the control background with a faint outline.

#include <gtkmm/box.h>

namespace corvalune::app {

class Card : public Gtk::Box {
public:
    // padding is 18 or 14 (the two paddings the steps use).
    Card(Gtk::Widget& content, int padding);
};

// A managed card holding a managed content widget.
Card* card(Gtk::Widget* content, int padding = 18);

} // namespace corvalune::app
