#pragma once
// Reports the pointer's location: from the panel's own pointer events and, for the rest of the screen, from
// the platform's motion events where it has them (a report at most once per interval while they come, none
// while the pointer rests), else from a polling timer (fast while the island is open).

#include "Corvalune/base/NotchGeometry.hpp"
#include "Corvalune/base/NotchScheduler.hpp"

#include <functional>
#include <memory>

namespace corvalune::app {

// Says that the pointer moved anywhere on the screen; the tracker then reads where it is.
class PointerMotionSource {
public:
    virtual ~PointerMotionSource() = default;
    // Starts calling `moved` on the main thread; false when the platform reports no motion (then it is polled).
    virtual bool start(std::function<void()> moved) = 0;
    virtual void stop() = 0;
};

class MouseTracker {
public:
    static constexpr double preciseInterval = 0.03;
    static constexpr double relaxedInterval = 0.2;
    // While motion is reported, how often a hold that only an unreported change can end is checked again.
    static constexpr double holdRecheckInterval = 1.0;

    MouseTracker(NotchScheduler& scheduler, std::function<Point()> pointerLocation,
                 std::shared_ptr<PointerMotionSource> motion = nullptr);
    ~MouseTracker();

    void start();
    void stop();
    // The panel's local pointer monitor; ignored while the tracker is stopped.
    void localEvent();

    // Changing it while polling restarts the timer with the new interval; while motion is reported, the
    // pointer is read once more after the new interval (the state it is compared with has changed).
    void setPrecise(bool precise);
    // For a rule of the caller's that only time ends (a grace after a change of the island): the pointer is
    // read once more after `seconds` though it rests, since a resting pointer brings no motion. Polling
    // reads it by then anyway. A later call replaces the pending read.
    void readAgainAfter(double seconds);
    bool isPolling() const { return pollTimer_ != nullptr; }
    bool isListening() const { return listening_; }
    double pollInterval() const { return isPrecise_ ? preciseInterval : relaxedInterval; }

    std::function<void(Point)> onMove;

private:
    void startPolling();
    void moved();
    void holdReports(double seconds);
    void report();

    NotchScheduler& scheduler_;
    std::function<Point()> pointerLocation_;
    std::shared_ptr<PointerMotionSource> motion_;
    bool localMonitor_ = false;
    bool listening_ = false;
    std::shared_ptr<NotchWorkItem> pollTimer_;
    // While motion is reported: the end of the interval after the last report, and whether the pointer
    // moved since that report.
    std::shared_ptr<NotchWorkItem> holdTimer_;
    bool movedSinceReport_ = false;
    std::shared_ptr<NotchWorkItem> readAgainTimer_;
    bool isPrecise_ = false;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

} // namespace corvalune::app
