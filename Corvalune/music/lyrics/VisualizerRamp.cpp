/*
 * Eases the energy along a smoothstep from the value held at the latest change, and numbers the
 * changes so that a settle() left over from an earlier one has no effect.
 */
#include "Corvalune/music/lyrics/VisualizerRamp.hpp"

#include <algorithm>

namespace corvalune::app {

double VisualizerRamp::rampEnergy(double now, double target) const
{
    if (!isSettling_) return target;
    const double f = std::clamp((now - rampStart_) / rampDuration, 0.0, 1.0);
    // The weight f²(3 - 2f) is flat at both ends: f = 0.25 gives 0.156, f = 0.5 gives 0.5.
    return rampFrom_ + (target - rampFrom_) * f * f * (3 - 2 * f);
}

std::int64_t VisualizerRamp::activeChanged(double now, bool isActive)
{
    // What is on screen now, computed with the previous target.
    rampFrom_ = rampEnergy(now, isActive ? 0 : 1);
    rampStart_ = now;
    isSettling_ = true;
    return ++rampGeneration_;
}

void VisualizerRamp::settle(std::int64_t generation)
{
    if (generation == rampGeneration_) isSettling_ = false;
}

} // namespace corvalune::app
