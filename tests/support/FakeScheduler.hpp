#pragma once
// A virtual clock for the island's delayed and repeating work: advance() runs what falls due, in order.

#include "Corvalune/base/NotchScheduler.hpp"
#include "Corvalune/music/media/MediaClock.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace corvalune::app::test {

class FakeScheduler : public NotchScheduler {
public:
    struct Task : NotchWorkItem {
        double due = 0;
        double interval = 0; // 0 for one-shot
        std::function<void()> fn;
        bool cancelled = false;
        bool done = false;
        void cancel() override { cancelled = true; }
        bool isCancelled() const override { return cancelled; }
    };

    double now() const override { return now_; }

    std::shared_ptr<NotchWorkItem> after(double seconds, std::function<void()> fn) override
    {
        auto task = std::make_shared<Task>();
        task->due = now_ + seconds;
        task->fn = std::move(fn);
        tasks_.push_back(task);
        return task;
    }

    std::shared_ptr<NotchWorkItem> every(double interval, std::function<void()> fn) override
    {
        auto task = std::make_shared<Task>();
        task->due = now_ + interval;
        task->interval = interval;
        task->fn = std::move(fn);
        tasks_.push_back(task);
        return task;
    }

    // Moves the clock forward, running every task that falls due on the way.
    void advance(double seconds)
    {
        const double end = now_ + seconds;
        while (true) {
            std::shared_ptr<Task> next;
            for (auto& task : tasks_) {
                if (!task->cancelled && !task->done && task->due <= end + 1e-9 && (!next || task->due < next->due)) {
                    next = task;
                }
            }
            if (!next) {
                break;
            }
            now_ = std::max(now_, next->due);
            if (next->interval > 0) {
                next->due += next->interval;
            } else {
                next->done = true;
            }
            next->fn();
        }
        now_ = end;
        std::erase_if(tasks_, [](const auto& t) { return t->cancelled || t->done; });
    }

    // Live repeating timers and their intervals.
    std::vector<double> repeatingIntervals() const
    {
        std::vector<double> result;
        for (const auto& task : tasks_) {
            if (task->interval > 0 && !task->cancelled) {
                result.push_back(task->interval);
            }
        }
        return result;
    }

    std::size_t pendingOneShots() const
    {
        return std::count_if(tasks_.begin(), tasks_.end(),
                             [](const auto& t) { return t->interval == 0 && !t->cancelled && !t->done; });
    }

private:
    double now_ = 1000;
    std::vector<std::shared_ptr<Task>> tasks_;
};

// The real-time clock as seen beside a fake scheduler: it runs with the scheduler, from a fixed date, and a
// suspend can move it on alone (the monotonic clock stands still while the computer sleeps).
class SchedulerWallClock : public Clock {
public:
    explicit SchedulerWallClock(const NotchScheduler& scheduler, Instant start = 1'800'000'000.0)
        : scheduler_(scheduler), offset_(start - scheduler.now())
    {}
    Instant now() const override { return scheduler_.now() + offset_; }
    // Real time passes without the monotonic clock: a suspend, or the clock being set.
    void jump(double seconds) { offset_ += seconds; }

private:
    const NotchScheduler& scheduler_;
    double offset_;
};

} // namespace corvalune::app::test
