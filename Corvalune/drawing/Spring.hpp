#pragma once
// A damped spring that carries a value towards its target and keeps its velocity when the target moves.

namespace corvalune::app {

class Spring {
public:
    Spring(double response = 0.42, double dampingFraction = 0.78) { configure(response, dampingFraction); }

    void configure(double response, double dampingFraction);
    void setTarget(double target) { target_ = target; }
    // Jumps to a value with no motion.
    void reset(double value);
    // Advances by dt seconds.
    void step(double dt);

    double value() const { return value_; }
    double target() const { return target_; }
    bool isSettled() const;

private:
    double omega_ = 0;
    double zeta_ = 0;
    double value_ = 0;
    double velocity_ = 0;
    double target_ = 0;
};

} // namespace corvalune::app
