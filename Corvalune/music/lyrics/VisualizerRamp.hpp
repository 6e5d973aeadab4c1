#pragma once
// The visualizer's energy ramp: when playback starts or stops the energy eases from where it is to 1 or 0
// over 0.35 s, and the view counts as settling until 0.4 s after the latest change.

#include <cstdint>

namespace corvalune::app {

class VisualizerRamp {
public:
    static constexpr double rampDuration = 0.35;
    static constexpr double settleDelay = 0.4;

    bool isSettling() const { return isSettling_; }
    std::int64_t rampGeneration() const { return rampGeneration_; }

    // The energy shown at `now` (seconds) for the target energy.
    double rampEnergy(double now, double target) const;
    // Starts a ramp towards `isActive`; returns the generation to pass to settle() settleDelay later.
    std::int64_t activeChanged(double now, bool isActive);
    // Ends the ramp, unless a newer one has started since.
    void settle(std::int64_t generation);

private:
    bool isSettling_ = false;
    double rampStart_ = -1e300; // the distant past
    double rampFrom_ = 0;
    std::int64_t rampGeneration_ = 0;
};

} // namespace corvalune::app
