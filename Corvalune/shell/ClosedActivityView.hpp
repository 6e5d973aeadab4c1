#pragma once
// What is playing, beside the closed notch: the artwork on the left, a small visualizer on the right.

#include "Corvalune/shell/Color.hpp"
#include "Corvalune/shell/IslandServices.hpp"
#include "Corvalune/shell/NotchGeometry.hpp"

#include <cairo.h>

namespace corvalune {

struct ClosedActivityView {
    IslandMediaSnapshot snapshot;
    double notchWidth = 190;
    double sideWidth = 42;  // 62 in the song peek
    Rgb accent{0.45, 0.55, 0.95, 1};

    static constexpr double endPadding = 2;
    static constexpr double artworkSide = 22;
    static constexpr double artworkCornerRadius = 5;
    static constexpr int visualizerBars = 4;
    static constexpr double visualizerHeight = 17;

    double width() const { return 2 * sideWidth + notchWidth + 2 * endPadding; }
    double artworkOpacity() const { return snapshot.isPlaying ? 1.0 : 0.6; }

    // Draws the row centred in `box` (view coordinates).
    void draw(cairo_t* cr, const Rect& box) const;
};

} // namespace corvalune
