#pragma once
// Delayed and repeating work on the main loop, behind a seam so the island's logic runs under a fake clock.

#include <functional>
#include <memory>

namespace corvalune::app {

// A pending delayed task. Cancelling keeps the handle: a holder may still tell "stored but cancelled"
// apart from "absent".
class NotchWorkItem {
public:
    virtual ~NotchWorkItem() = default;
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
};

class NotchScheduler {
public:
    virtual ~NotchScheduler() = default;
    // Monotonic seconds.
    virtual double now() const = 0;
    // Runs fn once, seconds from now, on the main loop, unless cancelled first.
    virtual std::shared_ptr<NotchWorkItem> after(double seconds, std::function<void()> fn) = 0;
    // Runs fn every interval until cancelled.
    virtual std::shared_ptr<NotchWorkItem> every(double interval, std::function<void()> fn) = 0;
};

// The real scheduler: GLib timeouts on the default main context (they also fire inside menus and
// modal loops, which run that context).
class GlibNotchScheduler : public NotchScheduler {
public:
    double now() const override;
    std::shared_ptr<NotchWorkItem> after(double seconds, std::function<void()> fn) override;
    std::shared_ptr<NotchWorkItem> every(double interval, std::function<void()> fn) override;
};

} // namespace corvalune::app
