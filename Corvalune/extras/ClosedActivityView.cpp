/*
 * Draws the artwork left of the closed notch and the visualizer right of it, and eases both
 * between their playing and paused looks. reset() jumps straight to the look for a play state,
 * while step() moves towards it.
 */
#include "Corvalune/extras/ClosedActivityView.hpp"

namespace corvalune::app {

void ClosedActivityMotion::reset(bool isPlaying)
{
    artworkOpacity.reset(ClosedActivityView::artworkOpacity(isPlaying));
    visualizer = VisualizerMotion{0, isPlaying ? 1.0 : 0.0};
}

void ClosedActivityMotion::step(double dt, bool isPlaying)
{
    artworkOpacity.setTarget(ClosedActivityView::artworkOpacity(isPlaying));
    artworkOpacity.step(dt);
    visualizer.advance(dt, isPlaying, ClosedActivityView::visualizerTempo);
}

bool ClosedActivityMotion::isMoving(bool isPlaying) const
{
    // The target is compared too: right after a play change, before the next step(), the old fade
    // is settled although a new one is due.
    return !artworkOpacity.isSettled() || artworkOpacity.target() != ClosedActivityView::artworkOpacity(isPlaying) ||
           visualizer.isMoving(isPlaying);
}

void ClosedActivityView::draw(cairo_t* cr, const Rect& box) const
{
    const double left = box.midX() - width() / 2 + endPadding;
    const double midY = box.midY();
    ClosedActivityMotion still;
    still.reset(snapshot.isPlaying);
    const ClosedActivityMotion& m = motion ? *motion : still;

    artwork().draw(cr, left + (sideWidth - artworkSide) / 2, midY - artworkSide / 2, m.artworkOpacity.value());
    visualizer().draw(cr, left + sideWidth + notchWidth + sideWidth / 2, midY, m.visualizer, visualizerStyle);
}

} // namespace corvalune::app
