#pragma once
// File work of the caches, run in order on one thread of its own. Destroying the queue runs what is still
// queued (so no answer is lost from the disk), then stops.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace corvalune::app {

class CacheQueue {
public:
    explicit CacheQueue(std::string label);
    ~CacheQueue();
    CacheQueue(const CacheQueue&) = delete;
    CacheQueue& operator=(const CacheQueue&) = delete;

    const std::string& label() const { return label_; }

    // Any thread. Runs `work` after everything queued before it.
    void async(std::function<void()> work);
    // Any thread but the queue's own. Returns once everything queued so far has run.
    void drain();

private:
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> work_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace corvalune::app
