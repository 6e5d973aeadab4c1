/*
 * Assembles a step's layout out of managed widgets, which their containers then own. build() packs
 * everything top to bottom into the caller's box and calls point() for each row of the card;
 * note() stands apart, for callers that want such a label among their items.
 */
#include "Corvalune/window/StepFrame.hpp"

#include "Corvalune/widgets/Brand.hpp"
#include "Corvalune/widgets/Card.hpp"
#include "Corvalune/widgets/SymbolView.hpp"
#include "Corvalune/window/BrandBadge.hpp"
#include "Corvalune/window/StepHeading.hpp"

#include <gtkmm/label.h>

namespace corvalune::app::StepFrame {

Gtk::Box* point(const std::string& symbol, const std::string& text)
{
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
    // The symbol stays level with the first line when the text beside it wraps.
    auto* icon = Gtk::manage(new SymbolView(symbol, 16, Brand::violet(), 1.3, 22));
    icon->set_size_request(22, 22);
    icon->set_valign(Gtk::ALIGN_START);
    auto* label = Gtk::manage(new Gtk::Label(text));
    label->set_xalign(0);
    label->set_line_wrap(true);
    // Caps the natural width, so long text wraps instead of widening the window.
    label->set_max_width_chars(52);
    row->pack_start(*icon, Gtk::PACK_SHRINK);
    row->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
    return row;
}

Gtk::Label* note(const std::string& text)
{
    auto* label = Gtk::manage(new Gtk::Label(text));
    label->set_line_wrap(true);
    // Justification centres the wrapped lines against each other; alignment alone would only place
    // the block.
    label->set_justify(Gtk::JUSTIFY_CENTER);
    label->set_max_width_chars(60);
    label->get_style_context()->add_class("cv-callout");
    return label;
}

// Packing appends, so `step` should arrive empty: a second call would add a second frame below the
// first. The items keep the order they have in the vector.
void build(Gtk::Box& step, const std::string& badge, const std::string& title, const std::string& subtitle,
           const std::vector<std::pair<std::string, std::string>>& points, const std::vector<Gtk::Widget*>& items)
{
    step.set_orientation(Gtk::ORIENTATION_VERTICAL);
    step.set_spacing(22);
    // This empty box and the one packed last both expand, so they share the spare height equally
    // and hold the content in the middle.
    step.pack_start(*Gtk::manage(new Gtk::Box), Gtk::PACK_EXPAND_WIDGET);
    auto* icon = Gtk::manage(new BrandBadge(badge, 64));
    icon->set_halign(Gtk::ALIGN_CENTER);
    step.pack_start(*icon, Gtk::PACK_SHRINK);
    step.pack_start(*Gtk::manage(new StepHeading(title, subtitle)), Gtk::PACK_SHRINK);
    auto* list = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12));
    // With no points the card is still added, around an empty list.
    for (const auto& [symbol, text] : points) list->pack_start(*point(symbol, text), Gtk::PACK_SHRINK);
    step.pack_start(*card(list, 18), Gtk::PACK_SHRINK);
    for (auto* item : items) step.pack_start(*item, Gtk::PACK_SHRINK);
    step.pack_start(*Gtk::manage(new Gtk::Box), Gtk::PACK_EXPAND_WIDGET);
}

} // namespace corvalune::app::StepFrame
