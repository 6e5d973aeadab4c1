#pragma once
// The how-it-works step's drawing: the top of a screen with its menu bar and an open island hanging
// from it, showing artwork, title and artist bars, progress and the transport symbols.

#include <gtkmm/drawingarea.h>

namespace corvalune::app {

class NotchIllustration : public Gtk::DrawingArea {
public:
    static constexpr int width = 300;
    static constexpr int height = 104;

    NotchIllustration();

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
};

} // namespace corvalune::app
