#pragma once
// The grid of live previews, one per visualizer style, with which the user picks the island's visualizer.
// Each tile is a toggle button (so assistive technologies read its title and whether it is chosen).

#include "Corvalune/base/Preferences.hpp"
#include "Corvalune/base/Published.hpp"
#include "Corvalune/drawing/Color.hpp"

#include <gtkmm/grid.h>
#include <gtkmm/togglebutton.h>

#include <vector>

namespace corvalune::app {

class VisualizerStylePicker : public Gtk::Grid {
public:
    static constexpr double previewHeight = 46;
    static constexpr double previewCornerRadius = 10;
    static constexpr double previewVisualizerHeight = 20;
    static constexpr int previewBarCount = 4;

    // `displayVisible` (optional) pauses the previews while nothing on screen can be seen.
    VisualizerStylePicker(Published<VisualizerStyle>& selection, Rgb tint, int columns = 4,
                          const Published<bool>* displayVisible = nullptr);
    ~VisualizerStylePicker() override;

    // The tiles in style order.
    const std::vector<Gtk::ToggleButton*>& tiles() const { return tiles_; }
    // The border width a tile draws: 2 for the chosen style, else 1.
    double borderWidth(VisualizerStyle style) const;

private:
    void copyIn();

    Published<VisualizerStyle>& selection_;
    std::vector<Gtk::ToggleButton*> tiles_;
    std::vector<sigc::connection> connections_;
    bool syncing_ = false;
};

} // namespace corvalune::app
