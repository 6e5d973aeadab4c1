#include "Corvalune/shell/MouseTracker.hpp"

namespace corvalune::app {

MouseTracker::MouseTracker(NotchScheduler& scheduler, std::function<Point()> pointerLocation)
    : scheduler_(scheduler), pointerLocation_(std::move(pointerLocation))
{}

MouseTracker::~MouseTracker() { stop(); }

void MouseTracker::start()
{
    stop();
    localMonitor_ = true;
    startPolling();
}

void MouseTracker::stop()
{
    localMonitor_ = false;
    if (pollTimer_) {
        pollTimer_->cancel();
        pollTimer_.reset();
    }
    isPrecise_ = false;
}

void MouseTracker::localEvent()
{
    if (localMonitor_) {
        report();
    }
}

void MouseTracker::setPrecise(bool precise)
{
    if (precise == isPrecise_) {
        return;
    }
    isPrecise_ = precise;
    if (pollTimer_) {
        startPolling();
    }
}

void MouseTracker::startPolling()
{
    if (pollTimer_) {
        pollTimer_->cancel();
    }
    std::weak_ptr<int> alive = lifetime_;
    pollTimer_ = scheduler_.every(pollInterval(), [this, alive] {
        if (!alive.expired()) {
            report();
        }
    });
}

// The location is read at this moment, never taken from an event.
void MouseTracker::report()
{
    if (onMove && pointerLocation_) {
        onMove(pointerLocation_());
    }
}

} // namespace corvalune::app
