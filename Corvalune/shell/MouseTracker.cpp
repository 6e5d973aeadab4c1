#include "Corvalune/shell/MouseTracker.hpp"

namespace corvalune::app {

MouseTracker::MouseTracker(NotchScheduler& scheduler, std::function<Point()> pointerLocation,
                           std::shared_ptr<PointerMotionSource> motion)
    : scheduler_(scheduler), pointerLocation_(std::move(pointerLocation)), motion_(std::move(motion))
{}

MouseTracker::~MouseTracker() { stop(); }

void MouseTracker::start()
{
    stop();
    localMonitor_ = true;
    std::weak_ptr<int> alive = lifetime_;
    if (motion_ && motion_->start([this, alive] {
            if (!alive.expired()) moved();
        })) {
        listening_ = true;
        // Where the pointer is now; from here on only motion brings a report.
        report();
        return;
    }
    startPolling();
}

void MouseTracker::stop()
{
    localMonitor_ = false;
    if (listening_) {
        listening_ = false;
        motion_->stop();
    }
    if (holdTimer_) {
        holdTimer_->cancel();
        holdTimer_.reset();
    }
    movedSinceReport_ = false;
    if (readAgainTimer_) {
        readAgainTimer_->cancel();
        readAgainTimer_.reset();
    }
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
    } else if (listening_) {
        // Not at once: the caller is in the middle of changing the island's state.
        movedSinceReport_ = true;
        if (!holdTimer_) {
            holdReports(pollInterval());
        }
    }
}

void MouseTracker::readAgainAfter(double seconds)
{
    if (!listening_) {
        return;
    }
    if (readAgainTimer_) {
        readAgainTimer_->cancel();
    }
    std::weak_ptr<int> alive = lifetime_;
    readAgainTimer_ = scheduler_.after(seconds, [this, alive] {
        if (alive.expired()) {
            return;
        }
        readAgainTimer_.reset();
        report();
    });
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

// The first motion after a rest is reported at once; more motion within the interval is reported once at its
// end, and so on while the pointer moves. A resting pointer costs no timer at all.
void MouseTracker::moved()
{
    if (!localMonitor_) {
        return;
    }
    if (holdTimer_) {
        movedSinceReport_ = true;
        return;
    }
    holdReports(pollInterval());
    report();
}

void MouseTracker::holdReports(double seconds)
{
    std::weak_ptr<int> alive = lifetime_;
    holdTimer_ = scheduler_.after(seconds, [this, alive] {
        if (alive.expired()) {
            return;
        }
        holdTimer_.reset();
        if (movedSinceReport_) {
            movedSinceReport_ = false;
            holdReports(pollInterval());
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
