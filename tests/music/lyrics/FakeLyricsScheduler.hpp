#pragma once
// A virtual main loop for the lyrics side: posted work runs on runPosted(), delayed work when advance()
// passes its time.

#include "Corvalune/music/lyrics/LyricsScheduler.hpp"

#include <algorithm>
#include <deque>
#include <vector>

namespace corvalune::test {

class FakeLyricsScheduler : public app::LyricsScheduler {
public:
    struct Task : Work {
        double due = 0;
        std::function<void()> fn;
        bool cancelled = false;
        void cancel() override { cancelled = true; }
    };

    void post(std::function<void()> fn) override { posted_.push_back(std::move(fn)); }

    std::shared_ptr<Work> after(double seconds, std::function<void()> fn) override
    {
        auto task = std::make_shared<Task>();
        task->due = now_ + seconds;
        task->fn = std::move(fn);
        timed_.push_back(task);
        return task;
    }

    double now() const { return now_; }
    std::size_t postedCount() const { return posted_.size(); }

    // Runs what is posted, including what that posts in turn.
    void runPosted()
    {
        while (!posted_.empty()) {
            auto fn = std::move(posted_.front());
            posted_.pop_front();
            fn();
        }
    }

    // Moves the clock forward, running posted work first and each delayed task when its time comes.
    void advance(double seconds)
    {
        const double end = now_ + seconds;
        runPosted();
        while (true) {
            std::shared_ptr<Task> next;
            for (auto& task : timed_) {
                if (!task->cancelled && task->fn && task->due <= end + 1e-9 && (!next || task->due < next->due))
                    next = task;
            }
            if (!next) break;
            now_ = std::max(now_, next->due);
            auto fn = std::move(next->fn);
            next->fn = nullptr;
            fn();
            runPosted();
        }
        now_ = end;
        std::erase_if(timed_, [](const auto& t) { return t->cancelled || !t->fn; });
    }

private:
    double now_ = 0;
    std::deque<std::function<void()>> posted_;
    std::vector<std::shared_ptr<Task>> timed_;
};

} // namespace corvalune::test
