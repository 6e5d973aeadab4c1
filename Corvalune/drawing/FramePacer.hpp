#pragma once
// Paces a continuous animation: frames at most 30 times a second, each measured against a clock rather than
// counted, so that motion after a pause (the display away, the view hidden) picks up at the present instead
// of where it stopped.

#include <optional>

namespace corvalune::app {

class FramePacer {
public:
    static constexpr double interval = 1.0 / 30;

    // Starts the measure at `now`.
    explicit FramePacer(double now = 0) : last_(now) {}

    // The seconds to move on by for a frame at `now`, or nothing while the last frame is under `interval`
    // ago. A clock set back starts the measure again.
    std::optional<double> frame(double now)
    {
        const double elapsed = now - last_;
        if (elapsed < 0) last_ = now;
        if (elapsed < interval) return std::nullopt;
        last_ = now;
        return elapsed;
    }

private:
    double last_;
};

} // namespace corvalune::app
