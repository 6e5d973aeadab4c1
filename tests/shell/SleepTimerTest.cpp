// The sleep timer under a fake clock: what each mode reports, when the pause comes, and how the tray's
// sleep-timer entry reads and drives it.
#include "Corvalune/extras/SleepTimer.hpp"
#include "Corvalune/shell/StatusItemController.hpp"
#include "island/FakeScheduler.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvalune::app {
namespace {

using Mode = SleepTimer::Mode;

// Runs the sleep timer on a fake clock and counts how often it asks for a pause, so hours pass at
// once and an extra or missing pause shows in the count. A timer holds one choice at a time: a
// moment to wait for, the end of the song, or off. The tests start, replace, cancel or let run out
// such a choice, then compare the published mode, the chosen minutes and the time left. The last
// test takes the same timer through the tray's tags and titles.
struct TimerHarness {
    test::FakeScheduler clock;
    SleepTimer timer{clock};
    int pauses = 0;
    TimerHarness()
    {
        timer.pausePlayback = [this] { ++pauses; };
    }
};

TEST(SleepTimer, ModeEquality)
{
    EXPECT_EQ(Mode::off(), Mode::off());
    EXPECT_EQ(Mode::endOfSong(), Mode::endOfSong());
    EXPECT_EQ(Mode::until(10), Mode::until(10));
    EXPECT_NE(Mode::until(10), Mode::until(11));
    // A moment of zero is still a running timer, not another way to write off.
    EXPECT_NE(Mode::until(0), Mode::off());
    EXPECT_NE(Mode::endOfSong(), Mode::off());
    // A stray moment outside `until` does not count.
    EXPECT_EQ((Mode{Mode::Case::endOfSong, 5}), Mode::endOfSong());
    EXPECT_EQ(std::vector<int>(std::begin(SleepTimer::presets), std::end(SleepTimer::presets)),
              (std::vector<int>{15, 30, 45, 60}));
}

TEST(SleepTimer, MinutesLeftRoundUpAndThePauseComesOnTime)
{
    TimerHarness h;
    // The mode holds an absolute moment, so expectations are built from the clock's own start
    // instead of assuming it is zero.
    const double started = h.clock.now();
    h.timer.start(30);
    EXPECT_EQ(h.timer.mode.get(), Mode::until(started + 1800));
    EXPECT_EQ(h.timer.chosenMinutes.get(), 30);
    struct Row {
        double at;  // seconds after the start
        int minutesLeft;
    };
    // Part minutes round up: at 1739 s there are 61 s left, shown as 2, at 1740 s exactly 60 s,
    // shown as 1, and the last half second still shows 1.
    const Row rows[] = {{0, 30}, {1, 30}, {60, 29}, {1739, 2}, {1740, 1}, {1799.5, 1}};
    double now = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.at);
        // The table gives times since the start while advance takes a step, so the rows must stay
        // in ascending order.
        h.clock.advance(row.at - now);
        now = row.at;
        EXPECT_EQ(h.timer.minutesLeft(), row.minutesLeft);
        EXPECT_EQ(h.pauses, 0);
    }
    EXPECT_NEAR(*h.timer.secondsLeft(), 0.5, 1e-9);
    h.clock.advance(0.5);
    EXPECT_EQ(h.pauses, 1);
    EXPECT_EQ(h.timer.mode.get(), Mode::off());
    EXPECT_EQ(h.timer.chosenMinutes.get(), std::nullopt);
    EXPECT_EQ(h.timer.minutesLeft(), std::nullopt);
    // The timer fires once: another hour brings no second pause.
    h.clock.advance(3600);
    EXPECT_EQ(h.pauses, 1);
}

TEST(SleepTimer, ANewChoiceReplacesTheRunningOne)
{
    TimerHarness h;
    h.timer.start(15);
    h.timer.start(45);
    // At 901 s the first choice would have paused one second ago. The second has 2700 - 901 = 1799
    // s left, which rounds up to 30 minutes.
    h.clock.advance(15 * 60 + 1);
    EXPECT_EQ(h.pauses, 0);
    EXPECT_EQ(h.timer.chosenMinutes.get(), 45);
    EXPECT_EQ(h.timer.minutesLeft(), 30);

    h.timer.startEndOfSong();
    EXPECT_EQ(h.timer.mode.get(), Mode::endOfSong());
    EXPECT_EQ(h.timer.chosenMinutes.get(), std::nullopt);
    EXPECT_EQ(h.timer.minutesLeft(), std::nullopt);
    // Long enough for the replaced 45 minutes to run out, so a leftover deadline would be counted
    // here.
    h.clock.advance(3600);
    EXPECT_EQ(h.pauses, 0);
    h.timer.songEnded();
    EXPECT_EQ(h.pauses, 1);
    EXPECT_EQ(h.timer.mode.get(), Mode::off());
    h.timer.songEnded();  // off: a song's end does nothing
    EXPECT_EQ(h.pauses, 1);

    h.timer.start(60);
    h.timer.songEnded();  // a timer until a moment ignores songs
    EXPECT_EQ(h.pauses, 1);
    h.timer.cancel();
    EXPECT_EQ(h.timer.mode.get(), Mode::off());
    EXPECT_EQ(h.timer.chosenMinutes.get(), std::nullopt);
    // Twice the cancelled hour, so a deadline that outlived the cancel would show.
    h.clock.advance(7200);
    EXPECT_EQ(h.pauses, 1);
}

TEST(SleepTimer, WithoutAPlayerItRunsOutQuietlyAndPublishesEachChange)
{
    // Built without the harness, so pausePlayback is never set and running out must cope with
    // that.
    test::FakeScheduler clock;
    SleepTimer timer{clock};
    std::vector<Mode> seen;
    // Connected before the start, so the list holds each published change in order: the start and
    // the return to off, with nothing in between.
    timer.mode.changed().connect([&](const Mode& m) { seen.push_back(m); });
    const double started = clock.now();
    timer.start(15);
    clock.advance(15 * 60);
    EXPECT_EQ(timer.mode.get(), Mode::off());
    EXPECT_EQ(seen, (std::vector<Mode>{Mode::until(started + 900), Mode::off()}));
}

TEST(SleepTimer, FeedsTheTraysSleepTimerEntry)
{
    TimerHarness h;
    using State = SleepTimerState::Mode;
    struct Row {
        int tag;
        State mode;
        const char* title;
    };
    const Row rows[] = {
        {30, State::until, "Sleep Timer \xE2\x80\x94 30 min left"},
        {-1, State::endOfSong, "Sleep Timer \xE2\x80\x94 End of Song"},
        {60, State::until, "Sleep Timer \xE2\x80\x94 60 min left"},
        {0, State::off, "Sleep Timer"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tag);
        // One timer serves all rows, so each tag also replaces the choice before it. Tag -1 picks
        // the end of the song, 0 turns the timer off, and other tags are minutes.
        chooseSleepTimer(h.timer, row.tag);
        SleepTimerState state = sleepTimerStateOf(h.timer);
        EXPECT_EQ(state.mode, row.mode);
        EXPECT_EQ(StatusItemController::sleepTimerTitle(state), row.title);
        EXPECT_TRUE(StatusItemController::sleepEntryChecked(state, row.tag));
    }
    chooseSleepTimer(h.timer, 45);
    // 2670 of 2700 s have passed, and the remaining 30 s read as one minute. The chosen minutes
    // stay at 45, so the menu can still mark the entry that was picked.
    h.clock.advance(44 * 60 + 30);
    SleepTimerState state = sleepTimerStateOf(h.timer);
    EXPECT_EQ(state.minutesLeft, 1);
    EXPECT_EQ(state.chosenMinutes, 45);
}

} // namespace
} // namespace corvalune::app
