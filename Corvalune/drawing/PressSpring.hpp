#pragma once
// The pressed look of the island's and window's small buttons: while pressed the label shrinks to 0.86
// about its centre and fades to 65 %, released it returns to full size; both follow one spring of
// response 0.22 s and damping fraction 0.6. Pure: the owner steps it from its frame clock.

#include "Corvalune/drawing/Spring.hpp"

namespace corvalune::app {

class PressSpring {
public:
    static constexpr double pressedScale = 0.86;
    static constexpr double pressedOpacity = 0.65;
    static constexpr double response = 0.22;
    static constexpr double dampingFraction = 0.6;

    PressSpring();

    void setPressed(bool pressed);
    // Jumps straight to the target (animations off).
    void settle();
    void step(double seconds);

    bool isPressed() const { return pressed_; }
    bool isSettled() const { return spring_.isSettled(); }
    // 0 released … 1 pressed, overshooting on the way.
    double progress() const { return spring_.value(); }
    double scale() const { return 1 + (pressedScale - 1) * progress(); }
    double opacity() const { return 1 + (pressedOpacity - 1) * progress(); }

private:
    Spring spring_;
    bool pressed_ = false;
};

} // namespace corvalune::app
