/*
 * Paints a fixed 300 by 104 picture, centred in whatever width the widget gets, by filling shapes
 * from back to front: screen, menu bar, island, then the island's contents. NotchPaths supplies
 * two of the outlines through a small adapter that turns its calls into Cairo commands.
 * cairo_fill() also clears the path, so the next outline starts from an empty one.
 */
#include "Corvalune/window/NotchIllustration.hpp"

#include "Corvalune/drawing/CairoDrawing.hpp"
#include "Corvalune/drawing/SymbolImage.hpp"
#include "Corvalune/widgets/Brand.hpp"
#include "Corvalune/window/NotchPaths.hpp"

namespace corvalune::app {
namespace {

// Draws the outlines with Cairo, whose only curves are cubic: a quadratic from P0 with control C to P1
// is the cubic with controls P0 + 2/3 (C - P0) and P1 + 2/3 (C - P1).
class CairoPath : public PathSink {
public:
    explicit CairoPath(cairo_t* cr) : cr_(cr) {}
    void moveTo(double x, double y) override { cairo_move_to(cr_, x, y); }
    void lineTo(double x, double y) override { cairo_line_to(cr_, x, y); }
    void quadTo(double cx, double cy, double x, double y) override
    {
        // The curve starts where the path stands, so a moveTo or lineTo must come first. From
        // (100,34) with control (100,50) to (84,50), the cubic controls are (100,44.67) and
        // (94.67,50).
        double x0 = 0, y0 = 0;
        cairo_get_current_point(cr_, &x0, &y0);
        cairo_curve_to(cr_, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x + 2.0 / 3 * (cx - x),
                       y + 2.0 / 3 * (cy - y), x, y);
    }
    void close() override { cairo_close_path(cr_); }

private:
    cairo_t* cr_;
};

void capsule(cairo_t* cr, double x, double y, double w, double h, double alpha)
{
    roundedRect(cr, x, y, w, h, h / 2);
    cairo_set_source_rgba(cr, 1, 1, 1, alpha);
    cairo_fill(cr);
}

} // namespace

NotchIllustration::NotchIllustration()
{
    set_size_request(width, height);
    set_halign(Gtk::ALIGN_CENTER);
}

bool NotchIllustration::on_draw(const Cairo::RefPtr<Cairo::Context>& context)
{
    cairo_t* cr = context->cobj();
    const double x0 = (get_allocated_width() - width) / 2.0;
    auto fg = get_style_context()->get_color(get_state_flags());
    CairoPath path(cr);

    // The screen and its menu bar.
    roundedRect(cr, x0, 0, width, height, 10);
    cairo_set_source_rgba(cr, fg.get_red(), fg.get_green(), fg.get_blue(), 0.06);
    cairo_fill(cr);
    NotchPaths::unevenTopCorners(path, x0, 0, width, 14, 10);
    // This lies over the screen's own tint, so with an opaque foreground the bar's opacity comes
    // to 1 - 0.94 * 0.9 = 0.154.
    cairo_set_source_rgba(cr, fg.get_red(), fg.get_green(), fg.get_blue(), 0.1);
    cairo_fill(cr);

    // The island: padding 12, rows 8 apart: artwork row (34), progress (3), transport (11).
    const double padding = 12, innerWidth = 150;
    const double islandWidth = innerWidth + 2 * padding;
    // The sum is 88, which leaves 16 of the screen's height visible below the island.
    const double islandHeight = padding + 34 + 8 + 3 + 8 + 11 + padding;
    const double ix = x0 + (width - islandWidth) / 2;
    NotchPaths::bottomRoundedRectangle(path, ix, 0, islandWidth, islandHeight, 16);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);

    double x = ix + padding, y = padding;
    roundedRect(cr, x, y, 34, 34, 6);
    cairo_pattern_t* gradient = Brand::gradient(x, x + 34);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    // The context holds its own reference to its source, so this one must be given up here.
    cairo_pattern_destroy(gradient);
    const double textX = x + 34 + 10;
    // Integer division: (34 - 17) / 2 is 8, so the bars start at the whole coordinates 20 and 31.
    const double barsTop = y + (34 - (6 + 5 + 6)) / 2;
    capsule(cr, textX, barsTop, 78, 6, 0.9);
    capsule(cr, textX, barsTop + 11, 52, 6, 0.45);

    y += 34 + 8;
    capsule(cr, x, y, innerWidth, 3, 0.25);
    capsule(cr, x, y, 60, 3, 1);

    y += 3 + 8;
    const double mid = x + innerWidth / 2;
    const char* symbols[] = {"backward.fill", "pause.fill", "forward.fill"};
    // i - 1 runs from -1 to 1, which gives mid - 29, mid and mid + 29.
    for (int i = 0; i < 3; ++i)
        SymbolImage::draw(cr, symbols[i], mid + (i - 1) * (11 + 18), y + 5.5, 11, Rgb{1, 1, 1, 1}, 1.3,
                          SymbolSet::window);
    return true;
}

} // namespace corvalune::app
