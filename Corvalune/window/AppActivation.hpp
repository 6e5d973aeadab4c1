#pragma once
// The app's activation policy: a tray app (accessory) while no window is open, an ordinary app (regular)
// while its window is. Linux shows a taskbar entry for every mapped ordinary window, so the policy is the
// bookkeeping that decides whether activating the window waits a turn of the main loop.

namespace corvalune::app {

class AppActivation {
public:
    enum class Policy { regular, accessory };

    virtual ~AppActivation() = default;
    virtual Policy policy() const { return policy_; }
    virtual void setPolicy(Policy policy) { policy_ = policy; }

    static AppActivation& shared();

private:
    Policy policy_ = Policy::accessory;
};

} // namespace corvalune::app
