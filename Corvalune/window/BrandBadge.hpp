#pragma once
// A round badge filled with the brand gradient, a white symbol in its centre, casting a violet shadow.

#include <gtkmm/drawingarea.h>

#include <string>

namespace corvalune::app {

class BrandBadge : public Gtk::DrawingArea {
public:
    static constexpr double shadowOpacity = 0.35;
    static constexpr double shadowBlur = 10;
    static constexpr double shadowOffsetY = 4;

    BrandBadge(std::string symbol, double size);

    // The symbol's size for a badge of this diameter, and the whole pixels it is drawn at.
    static double symbolSize(double size) { return size * 0.42; }
    static int symbolPixelSize(double size);

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    std::string symbol_;
    double size_;
};

} // namespace corvalune::app
