/*
 * Steps a visualizer's clock and energy ramp between frames, and draws a frame from them. advance
 * has to run before draw for a frame to show the new time, since draw only reads the motion it is
 * given.
 */
#include "Corvalune/music/lyrics/VisualizerView.hpp"

#include "Corvalune/music/lyrics/VisualizerRenderer.hpp"
#include "Corvalune/music/lyrics/VisualizerStyles.hpp"

#include <chrono>

namespace corvalune::app {

double VisualizerMotion::referenceNow()
{
    constexpr double referenceDate = 978307200; // 2001-01-01 00:00 UTC in Unix time
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count() - referenceDate;
}

VisualizerMotion VisualizerMotion::settled(bool isActive, double time)
{
    VisualizerMotion motion;
    motion.time = time;
    motion.isActive = isActive;
    return motion;
}

void VisualizerMotion::advance(double dt, bool active)
{
    if (dt > 0) time += dt;
    if (active != isActive) {
        const std::int64_t generation = ramp.activeChanged(time, active);
        isActive = active;
        // Only the latest change's generation is kept, so switching again before settleAt replaces
        // the pending settle and starts the delay afresh.
        pendingSettle = generation;
        settleAt = time + VisualizerRamp::settleDelay;
    }
    if (pendingSettle && time >= settleAt) {
        ramp.settle(*pendingSettle);
        pendingSettle.reset();
    }
}

double VisualizerView::width(VisualizerStyle setting) const
{
    return VisualizerStyles::width(styleFor(setting), maxHeight, barCount);
}

void VisualizerView::draw(cairo_t* cr, double cx, double cy, const VisualizerMotion& motion,
                          VisualizerStyle setting) const
{
    const VisualizerStyle drawn = styleFor(setting);
    const double w = VisualizerStyles::width(drawn, maxHeight, barCount);
    cairo_save(cr);
    // The renderer gets only a size, so the origin is first moved to the frame's top left corner.
    // The save and restore around it keep that shift out of the caller's context.
    cairo_translate(cr, cx - w / 2, cy - maxHeight / 2);
    VisualizerRenderer{drawn, color, barCount, tempo}.draw(cr, w, maxHeight, motion.time, motion.energy());
    cairo_restore(cr);
}

} // namespace corvalune::app
