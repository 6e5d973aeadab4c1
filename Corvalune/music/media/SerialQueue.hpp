#pragma once
// A serial queue on one thread of its own: tasks run one at a time, in order of their due time and then of
// submission. Destroying the queue drops what has not started and joins the thread; destroyed from one of
// its own tasks, it lets that task finish and the thread end on its own.

#include "Corvalune/music/media/TaskQueue.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace corvalune::app {

class SerialQueue final : public TaskQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> task) override;
    void asyncAfter(double seconds, std::function<void()> task) override;

    // Runs the task on the queue and waits for it. Never call it from the queue itself.
    void sync(const std::function<void()>& task);
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    using Deadline = std::chrono::steady_clock::time_point;
    // Shared with the thread, which may outlive the queue object (see above).
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::multimap<std::pair<Deadline, std::uint64_t>, std::function<void()>> tasks;
        std::uint64_t sequence = 0;
        bool stopping = false;
    };
    static void run(std::shared_ptr<State> state, std::string label);

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::thread thread_;
};

} // namespace corvalune::app
