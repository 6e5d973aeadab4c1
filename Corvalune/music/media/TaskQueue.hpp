#pragma once
// Where deferred work runs: a serial background queue of our own, or the GLib main loop. Tests substitute a
// queue they turn by hand.

#include <functional>
#include <memory>
#include <string>

namespace corvalune::app {

class TaskQueue {
public:
    virtual ~TaskQueue() = default;
    // Runs the task later, after the tasks queued before it.
    virtual void async(std::function<void()> task) = 0;
    // Runs the task no earlier than `seconds` from now.
    virtual void asyncAfter(double seconds, std::function<void()> task) = 0;

    // A serial queue on a thread of its own, named after `label` (for debuggers).
    static std::shared_ptr<TaskQueue> serial(std::string label);
    // The default GLib main context (the GTK main thread).
    static std::shared_ptr<TaskQueue> main();
};

} // namespace corvalune::app
