/*
 * Lays out a page's title and summary beside a tile painted with Cairo. The header takes its texts
 * from the page once, at construction, while the tile keeps the page and asks it for tint and
 * symbol at each draw. The title and summary share an inner column that takes the width the tile
 * leaves.
 */
#include "Corvalune/widgets/PageHeader.hpp"

#include "Corvalune/drawing/CairoDrawing.hpp"
#include "Corvalune/drawing/SymbolImage.hpp"

#include <gtkmm/drawingarea.h>

#include <algorithm>

namespace corvalune::app {
namespace {

// The 44-point tile: the tint, lighter at the top, with the page's symbol in white.
class HeaderTile : public Gtk::DrawingArea {
public:
    explicit HeaderTile(AppPage page) : page_(page)
    {
        set_size_request(44, 44);
        set_valign(Gtk::ALIGN_CENTER);
    }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& context) override
    {
        cairo_t* cr = context->cobj();
        const Rgb tint = page_.tint();
        // Scales and lifts a channel, capped at 1: 0.5 becomes 0.6, and 1.0 stays 1.0.
        auto lighter = [](double c) { return std::min(1.0, c * 1.12 + 0.04); };
        cairo_pattern_t* pattern = cairo_pattern_create_linear(0, 0, 0, 44);
        cairo_pattern_add_color_stop_rgb(pattern, 0, lighter(tint.red), lighter(tint.green), lighter(tint.blue));
        cairo_pattern_add_color_stop_rgb(pattern, 1, tint.red, tint.green, tint.blue);
        roundedRect(cr, 0, 0, 44, 44, 10);
        cairo_set_source(cr, pattern);
        cairo_fill(cr);
        // The context holds its own reference to its source, so this drops only ours.
        cairo_pattern_destroy(pattern);
        SymbolImage::draw(cr, page_.symbol(), 22, 22, 20, Rgb{1, 1, 1, 1}, 1.3, SymbolSet::window);
        return true;
    }

private:
    AppPage page_;
};

} // namespace

PageHeader::PageHeader(AppPage page)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 14), lines_(Gtk::ORIENTATION_VERTICAL, 3), title_(page.title()),
      summary_(page.summary())
{
    set_margin_top(6);
    set_margin_bottom(6);
    pack_start(*Gtk::manage(new HeaderTile(page)), Gtk::PACK_SHRINK);
    title_.get_style_context()->add_class("cv-page-title");
    title_.set_xalign(0);
    summary_.get_style_context()->add_class("dim-label");
    summary_.set_xalign(0);
    // Lets a long summary break into lines instead of forcing the window wider.
    summary_.set_line_wrap(true);
    lines_.set_valign(Gtk::ALIGN_CENTER);
    lines_.pack_start(title_, Gtk::PACK_SHRINK);
    lines_.pack_start(summary_, Gtk::PACK_SHRINK);
    pack_start(lines_, Gtk::PACK_EXPAND_WIDGET);
}

} // namespace corvalune::app
