#pragma once
// The music visualizer: a small row of bars that moves while something plays and settles when it stops.
// The motion is plain state advanced by the host's frame clock, so bar heights are a function of time.

#include "Corvalune/base/Color.hpp"
#include "Corvalune/base/NotchGeometry.hpp"
#include "Corvalune/base/Preferences.hpp"

#include <cairo.h>

#include <optional>
#include <vector>

namespace corvalune::app {

struct VisualizerMotion {
    double phase = 0;   // beats travelled so far
    double energy = 0;  // 0 at rest, 1 in full motion

    // Time constant of the rise and the fall of the energy, in seconds.
    static constexpr double settleTime = 0.15;

    // Advances by dt seconds: the energy moves towards 1 while active and towards 0 otherwise, and the
    // phase moves at `tempo` beats a second while there is any energy.
    void advance(double dt, bool isActive, double tempo);
    // Whether frames still change anything.
    bool isMoving(bool isActive) const { return isActive || energy > 0; }
};

struct VisualizerView {
    bool isActive = false;
    Rgb color{1, 1, 1, 1};
    int barCount = 4;
    double maxHeight = 17;
    double tempo = 1.6;
    std::optional<VisualizerStyle> style;  // none: the setting's style

    static constexpr double barWidth = 3;
    static constexpr double barGap = 2;
    // Resting bars keep this share of the full height so the row stays visible.
    static constexpr double restShare = 0.18;

    // How far bar `index` is raised in `style` at `phase`, 0…1.
    static double level(VisualizerStyle style, int index, int barCount, double phase);
    // The bars' heights in points, each within 0…maxHeight: all at rest height with no energy.
    static std::vector<double> barHeights(const VisualizerMotion& motion, VisualizerStyle style, int barCount,
                                          double maxHeight);
    static double restHeight(double maxHeight) { return maxHeight * restShare; }

    double width() const;
    VisualizerStyle styleFor(VisualizerStyle setting) const { return style.value_or(setting); }

    // Draws the row centred on (cx, cy), `maxHeight` high.
    void draw(cairo_t* cr, double cx, double cy, const VisualizerMotion& motion, VisualizerStyle setting) const;
};

} // namespace corvalune::app
