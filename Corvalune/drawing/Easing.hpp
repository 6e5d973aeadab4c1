#pragma once
// A value eased in and out over a fixed time towards its target; a new target starts from where the value
// is, so a change half-way never jumps.

#include <algorithm>

namespace corvalune::app {

class EaseInOut {
public:
    explicit EaseInOut(double duration, double value = 0) : duration_(duration), from_(value), to_(value) {}

    void reset(double value)
    {
        from_ = to_ = value;
        elapsed_ = duration_;
    }
    void setTarget(double target)
    {
        if (target == to_) return;
        from_ = value();
        to_ = target;
        elapsed_ = 0;
    }
    void step(double dt) { elapsed_ = std::min(duration_, elapsed_ + std::max(0.0, dt)); }

    double value() const
    {
        const double t = duration_ > 0 ? std::clamp(elapsed_ / duration_, 0.0, 1.0) : 1.0;
        // Quadratic in, quadratic out.
        const double eased = t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
        return from_ + (to_ - from_) * eased;
    }
    double target() const { return to_; }
    bool isSettled() const { return elapsed_ >= duration_; }

private:
    double duration_;
    double from_;
    double to_;
    double elapsed_ = duration_;
};

// A value eased out (fast start, gentle stop) towards its target after an optional delay; a new target
// starts from where the value is.
class EaseOut {
public:
    explicit EaseOut(double duration, double value = 0, double delay = 0)
        : duration_(duration), delay_(delay), from_(value), to_(value)
    {}

    void reset(double value)
    {
        from_ = to_ = value;
        elapsed_ = delay_ + duration_;
    }
    void setTarget(double target)
    {
        if (target == to_) return;
        from_ = value();
        to_ = target;
        elapsed_ = 0;
    }
    void step(double dt) { elapsed_ = std::min(delay_ + duration_, elapsed_ + std::max(0.0, dt)); }

    double value() const
    {
        const double t = duration_ > 0 ? std::clamp((elapsed_ - delay_) / duration_, 0.0, 1.0) : 1.0;
        const double eased = 1 - (1 - t) * (1 - t);
        return from_ + (to_ - from_) * eased;
    }
    double target() const { return to_; }
    bool isSettled() const { return elapsed_ >= delay_ + duration_; }

private:
    double duration_;
    double delay_;
    double from_;
    double to_;
    double elapsed_ = delay_ + duration_;
};

} // namespace corvalune::app
