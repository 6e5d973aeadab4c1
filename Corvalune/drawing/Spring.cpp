/*
 * Moves a value towards a target as a damped spring, in slices of a millisecond, and stops it dead
 * once it is close and slow.
 */
#include "Corvalune/drawing/Spring.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvalune::app {

void Spring::configure(double response, double dampingFraction)
{
    // A response of 0.22 s gives about 28.6 radians a second; the floor avoids a division by zero.
    omega_ = 2 * std::numbers::pi / std::max(response, 1e-3);
    zeta_ = std::max(dampingFraction, 0.0);
}

void Spring::reset(double value)
{
    value_ = value;
    target_ = value;
    velocity_ = 0;
}

void Spring::step(double dt)
{
    // Written as a negation so that a NaN is turned away too.
    if (!(dt > 0)) {
        return;
    }
    // Semi-implicit Euler in small slices stays stable for the stiff springs of short responses.
    dt = std::min(dt, 0.1);
    const double slice = 1.0 / 1000.0;
    while (dt > 0) {
        const double h = std::min(slice, dt);
        const double acceleration = -omega_ * omega_ * (value_ - target_) - 2 * zeta_ * omega_ * velocity_;
        velocity_ += acceleration * h;
        value_ += velocity_ * h;
        dt -= h;
    }
    // Landing exactly on the target ends the endless small tail.
    if (isSettled()) {
        value_ = target_;
        velocity_ = 0;
    }
}

bool Spring::isSettled() const { return std::abs(value_ - target_) < 0.01 && std::abs(velocity_) < 0.05; }

} // namespace corvalune::app
