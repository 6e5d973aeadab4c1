#pragma once
// The frame both terminal onboarding steps share: badge, heading, a card of three points, then the
// step's own items, centred between two flexible spaces.

#include <gtkmm/box.h>

#include <string>
#include <utility>
#include <vector>

namespace corvalune::app::StepFrame {

// A point: the symbol 22 wide in the brand's violet, then the text, wrapping as needed.
Gtk::Box* point(const std::string& symbol, const std::string& text);

// Fills `step` (a vertical box) with the frame; `items` go below the points' card.
void build(Gtk::Box& step, const std::string& badge, const std::string& title, const std::string& subtitle,
           const std::vector<std::pair<std::string, std::string>>& points, const std::vector<Gtk::Widget*>& items);

// A centred note under a control, in the callout size, wrapping onto as many lines as it needs.
Gtk::Label* note(const std::string& text);

} // namespace corvalune::app::StepFrame
