/*
 * Drives one Spring between 0 and 1 and remembers the pressed state, so that settle knows which
 * end to jump to.
 */
#include "Corvalune/drawing/PressSpring.hpp"

namespace corvalune::app {

PressSpring::PressSpring() : spring_(response, dampingFraction) { spring_.reset(0); }

void PressSpring::setPressed(bool pressed)
{
    pressed_ = pressed;
    spring_.setTarget(pressed ? 1 : 0);
}

void PressSpring::settle() { spring_.reset(pressed_ ? 1 : 0); }

void PressSpring::step(double seconds) { spring_.step(seconds); }

} // namespace corvalune::app
