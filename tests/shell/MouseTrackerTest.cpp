// The pointer tracker under a fake clock: polling where the platform reports no motion, and where it does,
// reads only after motion, at most once per interval, and nothing at all while the pointer rests.

#include "Corvalune/shell/MouseTracker.hpp"
#include "support/FakeScheduler.hpp"

#include <gtest/gtest.h>

namespace corvalune::app::test {
namespace {

// Stands for both kinds of platform: with reports false, start refuses and the tracker has to
// poll. Refused starts are counted in starts too.
class FakeMotion : public PointerMotionSource {
public:
    bool reports = true;
    bool running = false;
    int starts = 0;
    std::function<void()> moved;

    bool start(std::function<void()> fn) override
    {
        ++starts;
        // Returns before the callback is stored, so a refused source stays idle and a later move
        // does nothing.
        if (!reports) return false;
        running = true;
        moved = std::move(fn);
        return true;
    }
    void stop() override
    {
        running = false;
        moved = nullptr;
    }
    void move()
    {
        if (running && moved) moved();
    }
};

// Member order matters: the tracker is built from the scheduler and the motion source and its
// lambda counts in reads, so all three must come first; they also outlive it on destruction. The
// lambdas hold this, so a Tracker must not be copied or moved.
struct Tracker {
    FakeScheduler scheduler;
    std::shared_ptr<FakeMotion> motion = std::make_shared<FakeMotion>();
    int reads = 0;
    int reports = 0;
    MouseTracker tracker{scheduler,
                         [this] {
                             // The point is the same every time, so equal counts of reads and
                             // reports later show that onMove is called even when the position has
                             // not changed.
                             ++reads;
                             return Point{1, 2};
                         },
                         motion};
    Tracker()
    {
        tracker.onMove = [this](Point) { ++reports; };
    }

    // Moves the pointer every `step` seconds for `seconds`, as the platform would report it.
    void moveFor(double seconds, double step)
    {
        // The small tolerance absorbs rounding in the repeated additions: 3 s in steps of 0.005
        // gives 600 moves, where a sum just short of 3 would otherwise add another.
        for (double t = 0; t < seconds - 1e-9; t += step) {
            motion->move();
            scheduler.advance(step);
        }
    }
};

// Having no source and having one that refuses must lead to the same polling, at 0.2 s closed and
// 0.03 s open.
TEST(MouseTracker, PollsAtTheIslandsIntervalsWhereNothingReportsMotion)
{
    struct Case {
        const char* name;
        bool hasSource;
        bool precise;
        double interval;
    };
    for (const auto& c :
         {Case{"no source, closed", false, false, 0.2}, Case{"no source, open", false, true, 0.03},
          Case{"source refuses, closed", true, false, 0.2}, Case{"source refuses, open", true, true, 0.03}}) {
        FakeScheduler scheduler;
        int reads = 0;
        auto motion = std::make_shared<FakeMotion>();
        motion->reports = false;
        MouseTracker tracker(
            scheduler,
            [&] {
                ++reads;
                return Point{};
            },
            c.hasSource ? motion : nullptr);
        tracker.onMove = [](Point) {};
        tracker.start();
        // Called after start, so the open cases also check that the 0.2 s timer is replaced: the
        // list below must hold one interval, not two.
        tracker.setPrecise(c.precise);
        EXPECT_TRUE(tracker.isPolling()) << c.name;
        EXPECT_FALSE(tracker.isListening()) << c.name;
        EXPECT_EQ(scheduler.repeatingIntervals(), std::vector<double>{c.interval}) << c.name;
        // Ten and a half intervals, 2.1 s when closed, end clear of a tick so that rounding cannot
        // add or drop one. Exactly ten reads also means that neither start nor setPrecise reads at
        // once while polling.
        scheduler.advance(c.interval * 10 + c.interval / 2);
        EXPECT_EQ(reads, 10) << c.name;
    }
}

TEST(MouseTracker, ReadsOnlyAfterMotionAndAtMostOncePerInterval)
{
    struct Case {
        const char* name;
        bool precise;
        double interval;
    };
    for (const auto& c : {Case{"closed", false, 0.2}, Case{"open", true, 0.03}}) {
        Tracker t;
        t.tracker.start();
        EXPECT_TRUE(t.tracker.isListening()) << c.name;
        EXPECT_EQ(t.reads, 1) << c.name << ": where the pointer is at the start";
        if (c.precise) {
            t.tracker.setPrecise(true);
            // Lets the read that follows a change of mode happen first, so it is not counted among
            // those caused by motion.
            t.scheduler.advance(1);
        }
        const int before = t.reads;
        // Motion reported every 5 ms for 3 s: 600 events.
        t.moveFor(3.0, 0.005);
        const int during = t.reads - before;
        // For 3 s this gives 15 + 2 = 17 reads closed and 100 + 2 = 102 open, out of 600 events.
        // The lower bounds are 13 and 98, so a tracker that drops motion fails as well.
        const int most = static_cast<int>(3.0 / c.interval) + 2;
        EXPECT_LE(during, most) << c.name;
        EXPECT_GE(during, most - 4) << c.name << ": motion is still followed at the interval";
        EXPECT_TRUE(t.scheduler.repeatingIntervals().empty()) << c.name << ": no polling while events arrive";
        EXPECT_FALSE(t.tracker.isPolling()) << c.name;

        // The pointer rests: one read for the last motion at most, then nothing, and no timer waits.
        t.scheduler.advance(c.interval * 2);
        // Taken after two intervals of rest, by which time the last motion must have been read;
        // the following minute may add nothing.
        const int settled = t.reads;
        EXPECT_LE(settled - before - during, 1) << c.name;
        t.scheduler.advance(60);
        EXPECT_EQ(t.reads, settled) << c.name;
        EXPECT_EQ(t.scheduler.pendingOneShots(), 0u) << c.name;
        EXPECT_EQ(t.reports, t.reads) << c.name;
    }
}

TEST(MouseTracker, TheFirstMotionAfterARestIsReadAtOnce)
{
    Tracker t;
    t.tracker.start();
    t.scheduler.advance(5);
    const int before = t.reads;
    t.motion->move();
    // No time has passed on the fake clock since the move, so the read happened inside the call
    // itself.
    EXPECT_EQ(t.reads, before + 1);
    t.motion->move();
    t.motion->move();
    EXPECT_EQ(t.reads, before + 1) << "more motion within the interval waits for its end";
    // The mode was never set to precise, so the relaxed interval applies. The two moves held back
    // inside it are answered by a single read at its end.
    t.scheduler.advance(MouseTracker::relaxedInterval);
    EXPECT_EQ(t.reads, before + 2);
}

// The read is put off by one precise interval and not made inside setPrecise, where the caller may
// be halfway through its own change. It comes without motion, and only once.
TEST(MouseTracker, AChangeOfModeIsFollowedByOneRead)
{
    Tracker t;
    t.tracker.start();
    t.scheduler.advance(5);
    const int before = t.reads;
    t.tracker.setPrecise(true);
    EXPECT_EQ(t.reads, before) << "not while the caller changes the island's state";
    t.scheduler.advance(MouseTracker::preciseInterval);
    EXPECT_EQ(t.reads, before + 1);
    t.scheduler.advance(30);
    EXPECT_EQ(t.reads, before + 1);
    EXPECT_EQ(t.scheduler.pendingOneShots(), 0u);
}

// A rule of the caller's that only time ends (the grace after a change of pane) needs one more reading when
// it ends, though the pointer rests away and no motion comes.
TEST(MouseTracker, AReadAskedForLaterComesOnceThoughThePointerRests)
{
    Tracker t;
    t.tracker.start();
    t.tracker.setPrecise(true);
    // Long enough for the read due after setPrecise to pass before counting starts.
    t.scheduler.advance(5);
    const int before = t.reads;
    t.tracker.readAgainAfter(0.4);
    t.tracker.readAgainAfter(0.5);
    // Past the first request's 0.4 s but short of the second's 0.5 s: the later request replaces
    // the earlier one. The next 0.02 s brings the total to 0.51 s and releases the read.
    t.scheduler.advance(0.49);
    EXPECT_EQ(t.reads, before);
    t.scheduler.advance(0.02);
    EXPECT_EQ(t.reads, before + 1) << "once, at the later time asked for";
    t.scheduler.advance(30);
    EXPECT_EQ(t.reads, before + 1);
    EXPECT_EQ(t.scheduler.pendingOneShots(), 0u);
    EXPECT_TRUE(t.scheduler.repeatingIntervals().empty()) << "no polling for it";

    // Stopped, the read asked for is dropped.
    t.tracker.readAgainAfter(0.5);
    t.tracker.stop();
    t.scheduler.advance(1);
    EXPECT_EQ(t.reads, before + 1);
}

TEST(MouseTracker, AReadAskedForWhilePollingAddsNoTimer)
{
    Tracker t;
    // Must be set before start, since that is when the source is asked and the tracker settles on
    // polling.
    t.motion->reports = false;
    t.tracker.start();
    ASSERT_TRUE(t.tracker.isPolling());
    t.tracker.readAgainAfter(0.5);
    EXPECT_EQ(t.scheduler.pendingOneShots(), 0u) << "the poll reads by then anyway";
}

TEST(MouseTracker, StopEndsTheSourceAndLateMotionIsIgnored)
{
    Tracker t;
    t.tracker.start();
    // Leaves an interval running, so that stop has a timer to cancel.
    t.motion->move();
    t.tracker.stop();
    EXPECT_FALSE(t.motion->running);
    EXPECT_FALSE(t.tracker.isListening());
    const int before = t.reads;
    t.scheduler.advance(5);
    EXPECT_EQ(t.reads, before) << "the pending end of the interval was cancelled";
    // A local event must not cause a read in a stopped tracker either.
    t.tracker.localEvent();
    EXPECT_EQ(t.reads, before);
    // Started again, it listens again.
    t.tracker.start();
    EXPECT_TRUE(t.motion->running);
    EXPECT_EQ(t.motion->starts, 2);
}

} // namespace
} // namespace corvalune::app::test
