#pragma once
// Reports the pointer's location: from the panel's own pointer events and from a polling timer (fast
// while the island is open). X11 offers no global pointer monitor, so polling covers other windows.

#include "Corvalune/base/NotchGeometry.hpp"
#include "Corvalune/base/NotchScheduler.hpp"

#include <functional>
#include <memory>

namespace corvalune::app {

class MouseTracker {
public:
    static constexpr double preciseInterval = 0.03;
    static constexpr double relaxedInterval = 0.2;

    MouseTracker(NotchScheduler& scheduler, std::function<Point()> pointerLocation);
    ~MouseTracker();

    void start();
    void stop();
    // The panel's local pointer monitor; ignored while the tracker is stopped.
    void localEvent();

    // Changing it while polling restarts the timer with the new interval.
    void setPrecise(bool precise);
    bool isPolling() const { return pollTimer_ != nullptr; }
    double pollInterval() const { return isPrecise_ ? preciseInterval : relaxedInterval; }

    std::function<void(Point)> onMove;

private:
    void startPolling();
    void report();

    NotchScheduler& scheduler_;
    std::function<Point()> pointerLocation_;
    bool localMonitor_ = false;
    std::shared_ptr<NotchWorkItem> pollTimer_;
    bool isPrecise_ = false;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

} // namespace corvalune::app
