/*
 * Draws two equal side areas around the notch gap, artwork in the left one and bars in the right,
 * all placed from the centre of the box. The snapshot's playing flag sets both the artwork's
 * opacity and the bars' heights.
 */
#include "Corvalune/shell/ClosedActivityView.hpp"

#include "Corvalune/shell/CairoDrawing.hpp"

#include <cmath>

namespace corvalune {

void ClosedActivityView::draw(cairo_t* cr, const Rect& box) const
{
    // With the default sizes width() is 2 * 42 + 190 + 4 = 278, so left is midX - 137.
    const double left = box.midX() - width() / 2 + endPadding;
    const double midY = box.midY();

    // Artwork placeholder in the accent, dimmed while paused.
    const double artX = left + (sideWidth - artworkSide) / 2;
    cairo_save(cr);
    roundedRect(cr, artX, midY - artworkSide / 2, artworkSide, artworkSide, artworkCornerRadius);
    cairo_set_source_rgba(cr, accent.red, accent.green, accent.blue, artworkOpacity());
    cairo_fill(cr);
    cairo_restore(cr);

    // Visualizer: four bars, resting low while nothing plays.
    const double visLeft = left + sideWidth + notchWidth;
    const double barWidth = 3;
    const double gap = 2;
    // 4 * 3 + 3 * 2 = 18, leaving 12 on each side of a 42-wide area.
    const double total = visualizerBars * barWidth + (visualizerBars - 1) * gap;
    double x = visLeft + (sideWidth - total) / 2;
    const double heights[visualizerBars] = {0.55, 0.9, 0.7, 0.4};
    cairo_save(cr);
    cairo_set_source_rgba(cr, accent.red, accent.green, accent.blue, 1);
    for (int i = 0; i < visualizerBars; ++i) {
        double h = snapshot.isPlaying ? visualizerHeight * heights[i] : 3;
        // Subtracting h from a shared bottom line makes the bars grow upwards.
        roundedRect(cr, x, midY + visualizerHeight / 2 - h, barWidth, h, barWidth / 2 - 0.01);
        cairo_fill(cr);
        x += barWidth + gap;
    }
    cairo_restore(cr);
}

} // namespace corvalune
