#pragma once
// A hand-turned clock and queues for the music side: tasks run only when a test advances time, in order of
// due time and then of submission, across every queue that shares the scheduler.

#include "Corvalune/music/media/MediaClock.hpp"
#include "Corvalune/music/media/TaskQueue.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace corvalune::app::test {

class ManualClock final : public Clock {
public:
    Instant now() const override { return now_; }
    void set(Instant t) { now_ = t; }
    void advance(double seconds) { now_ += seconds; }

private:
    Instant now_ = 1'800'000'000.0;
};

class ManualScheduler {
public:
    explicit ManualScheduler(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}

    void schedule(double delay, std::function<void()> task)
    {
        tasks_.emplace(std::make_pair(clock_->now() + (delay > 0 ? delay : 0), sequence_++), std::move(task));
    }
    // Runs everything due now, including what those tasks queue for now.
    void runUntilIdle() { advance(0); }
    // Moves time forward by `seconds`, running each task at its due time.
    void advance(double seconds)
    {
        const Instant target = clock_->now() + seconds;
        while (!tasks_.empty() && tasks_.begin()->first.first <= target) {
            auto first = tasks_.begin();
            if (first->first.first > clock_->now()) clock_->set(first->first.first);
            auto task = std::move(first->second);
            tasks_.erase(first);
            task();
        }
        if (clock_->now() < target) clock_->set(target);
    }
    std::size_t pending() const { return tasks_.size(); }

private:
    std::shared_ptr<ManualClock> clock_;
    std::multimap<std::pair<Instant, std::uint64_t>, std::function<void()>> tasks_;
    std::uint64_t sequence_ = 0;
};

class ManualQueue final : public TaskQueue {
public:
    explicit ManualQueue(std::shared_ptr<ManualScheduler> scheduler) : scheduler_(std::move(scheduler)) {}
    void async(std::function<void()> task) override { scheduler_->schedule(0, std::move(task)); }
    void asyncAfter(double seconds, std::function<void()> task) override
    {
        scheduler_->schedule(seconds, std::move(task));
    }

private:
    std::shared_ptr<ManualScheduler> scheduler_;
};

} // namespace corvalune::app::test
