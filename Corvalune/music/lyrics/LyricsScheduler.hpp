#pragma once
// The lyrics side's main-loop work (the next turn of the loop, and work after a delay), behind a seam so
// its timing rules run on a fake clock in tests.

#include <functional>
#include <memory>

namespace corvalune::app {

class LyricsScheduler {
public:
    // Delayed work that has not run yet; cancelling it means it never runs.
    class Work {
    public:
        virtual ~Work() = default;
        virtual void cancel() = 0;
    };

    virtual ~LyricsScheduler() = default;
    // Runs `fn` on a later turn of the main loop, never before returning.
    virtual void post(std::function<void()> fn) = 0;
    // Runs `fn` on the main loop `seconds` from now, unless cancelled first.
    virtual std::shared_ptr<Work> after(double seconds, std::function<void()> fn) = 0;

    // The default GLib main context.
    static std::shared_ptr<LyricsScheduler> mainLoop();
};

} // namespace corvalune::app
