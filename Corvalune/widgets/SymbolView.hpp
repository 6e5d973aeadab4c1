#pragma once
// A symbol drawn by name at a fixed size, in a given colour or in the widget's foreground colour.

#include "Corvalune/drawing/Color.hpp"

#include <gtkmm/drawingarea.h>

#include <optional>
#include <string>

namespace corvalune::app {

class SymbolView : public Gtk::DrawingArea {
public:
    // `box` is the widget's square side; the symbol is drawn `size` large in its centre.
    SymbolView(std::string name, double size, std::optional<Rgb> colour = std::nullopt, double weight = 1.3,
               int box = 0);

    const std::string& name() const { return name_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    std::string name_;
    double size_;
    std::optional<Rgb> colour_;
    double weight_;
};

} // namespace corvalune::app
