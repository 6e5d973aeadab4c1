/*
 * Runs queued functions one at a time on a worker thread, with one mutex guarding the queue and
 * its flags.
 */
#include "Corvalune/music/lyrics/CacheQueue.hpp"

#include <pthread.h>

namespace corvalune::app {

// The thread is the last member, so everything run() uses exists before it starts.
CacheQueue::CacheQueue(std::string label) : label_(std::move(label)), thread_([this] { run(); }) {}

CacheQueue::~CacheQueue()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so the worker cannot miss it between testing its condition and
        // sleeping.
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void CacheQueue::async(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void CacheQueue::drain()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return work_.empty() && !busy_; });
}

void CacheQueue::run()
{
    // Thread names are limited to 15 characters; the label's tail is the telling part.
    const std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(pthread_self(), name.c_str());
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !work_.empty(); });
        if (work_.empty()) break; // stopping, nothing left
        auto work = std::move(work_.front());
        work_.pop_front();
        // Set under the same lock as the pop, so drain never mistakes running work for an idle
        // queue.
        busy_ = true;
        // Unlocked so that work may itself call async.
        lock.unlock();
        work();
        work = nullptr;
        lock.lock();
        busy_ = false;
        if (work_.empty()) idle_.notify_all();
    }
}

} // namespace corvalune::app
