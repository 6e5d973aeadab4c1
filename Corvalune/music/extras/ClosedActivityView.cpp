/*
 * Settles, steps and paints the closed row. The view reads its moving parts from a motion kept
 * outside it, and when none is given draw() settles a local one for the snapshot, so both cases
 * take the same painting path.
 */
#include "Corvalune/music/extras/ClosedActivityView.hpp"

#include <algorithm>

namespace corvalune::app {

void ClosedActivityMotion::reset(bool isPlaying)
{
    artworkOpacity.reset(ClosedActivityView::artworkOpacity(isPlaying));
    visualizer = VisualizerMotion::settled(isPlaying);
}

void ClosedActivityMotion::step(double dt, bool isPlaying)
{
    artworkOpacity.setTarget(ClosedActivityView::artworkOpacity(isPlaying));
    artworkOpacity.step(dt);
    visualizer.advance(dt, isPlaying);
}

bool ClosedActivityMotion::isMoving(bool isPlaying) const
{
    // The target is compared too, so a play or pause flip counts as motion before step() has
    // retargeted the easing.
    return !artworkOpacity.isSettled() || artworkOpacity.target() != ClosedActivityView::artworkOpacity(isPlaying) ||
           visualizer.isMoving(isPlaying);
}

void ClosedActivityView::draw(cairo_t* cr, const Rect& box) const
{
    // With the default widths the row is 278 wide, which puts the artwork's centre at midX − 116
    // and the visualizer's at midX + 116.
    const double left = box.midX() - width() / 2 + endPadding;
    const double midY = box.midY();
    ClosedActivityMotion still;
    still.reset(snapshot.isPlaying);
    const ClosedActivityMotion& m = motion ? *motion : still;

    const double shown = std::clamp(appearance, 0.0, 1.0);
    if (shown > 0.001) {
        const double cx = left + sideWidth / 2;
        cairo_save(cr);
        cairo_translate(cr, cx, midY);
        cairo_scale(cr, shown, shown);
        cairo_translate(cr, -cx, -midY);
        artwork().draw(cr, cx - artworkSide / 2, midY - artworkSide / 2, m.artworkOpacity.value() * shown);
        cairo_restore(cr);
    }
    visualizer().draw(cr, left + sideWidth + notchWidth + sideWidth / 2, midY, m.visualizer, visualizerStyle);
}

} // namespace corvalune::app
