#pragma once
// The app's main thread as a queue: work posted from any thread runs there in the order it was posted,
// and repeating timers fire there. The app runs it on the GLib main context; tests use a manual queue.

#include <chrono>
#include <functional>
#include <memory>

typedef struct _GMainContext GMainContext;

namespace corvalune::app {

// A running repeating timer; it stops when cancelled or destroyed.
class MainTimer {
public:
    virtual ~MainTimer() = default;
    virtual void cancel() = 0;
};

class MainQueue {
public:
    virtual ~MainQueue() = default;
    // Any thread. Runs `work` on the main thread, after everything posted before it.
    virtual void post(std::function<void()> work) = 0;
    // Main thread. Calls `tick` every `interval` until the returned timer stops.
    virtual std::unique_ptr<MainTimer> repeating(std::chrono::milliseconds interval, std::function<void()> tick) = 0;

    // The process's main queue over the default GLib main context.
    static std::shared_ptr<MainQueue> main();
};

// Posts to a GLib main context with one idle source per batch, so the order of posts is kept exactly.
class GlibMainQueue : public MainQueue {
public:
    // nullptr means the default main context.
    explicit GlibMainQueue(GMainContext* context = nullptr);
    ~GlibMainQueue() override;

    void post(std::function<void()> work) override;
    std::unique_ptr<MainTimer> repeating(std::chrono::milliseconds interval, std::function<void()> tick) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace corvalune::app
