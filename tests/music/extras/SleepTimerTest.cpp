// The sleep timer under a fake monotonic scheduler and a fake real-time clock: its modes, the rounding of
// the minutes left, the end-of-song rule over hand-made snapshots, a suspend in the middle of a wait, the
// pause through a real engine over a fake player, and how the tray's sleep-timer entry reads and drives it.
#include "Corvalune/music/extras/SleepTimer.hpp"
#include "Corvalune/music/media/NowPlayingController.hpp"
#include "Corvalune/shell/StatusItemController.hpp"
#include "music/media/FakeProvider.hpp"
#include "music/media/LogCapture.hpp"
#include "music/media/ManualScheduler.hpp"
#include "support/FakeScheduler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace corvalune::app {
namespace {

using Mode = SleepTimer::Mode;

struct TimerHarness {
    test::FakeScheduler scheduler;
    std::shared_ptr<test::SchedulerWallClock> wall = std::make_shared<test::SchedulerWallClock>(scheduler);
    SleepTimer timer{scheduler, wall};
    test::LogCapture log;

    int pauses() const
    {
        auto lines = log.lines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), "[INFO] Sleep timer: paused playback"));
    }
};

NowPlayingSnapshot song(std::string trackID, bool playing, double elapsed, double duration, Instant sampledAt)
{
    NowPlayingSnapshot s;
    s.source = MediaSource::spotify();
    s.trackID = std::move(trackID);
    s.title = "Title";
    s.isPlaying = playing;
    s.elapsed = elapsed;
    s.duration = duration;
    s.sampledAt = sampledAt;
    return s;
}

TEST(SleepTimer, ModeEqualityAndPresets)
{
    EXPECT_EQ(Mode::off(), Mode::off());
    EXPECT_EQ(Mode::endOfSong(), Mode::endOfSong());
    EXPECT_EQ(Mode::until(10), Mode::until(10));
    EXPECT_NE(Mode::until(10), Mode::until(11));
    EXPECT_NE(Mode::until(0), Mode::off());
    EXPECT_NE(Mode::endOfSong(), Mode::off());
    // A stray moment outside `until` does not count.
    EXPECT_EQ((Mode{Mode::Case::endOfSong, 5}), Mode::endOfSong());
    EXPECT_EQ(std::vector<int>(std::begin(SleepTimer::presets), std::end(SleepTimer::presets)),
              (std::vector<int>{15, 30, 45, 60}));
}

TEST(SleepTimer, MinutesLeftRoundsUpAndNeverGoesBelowOne)
{
    struct Row {
        double secondsLeft; // negative: the moment has passed
        int minutesLeft;
    };
    const Row rows[] = {{1, 1}, {59, 1}, {60, 1}, {61, 2}, {119.5, 2}, {120, 2}, {1800, 30}, {0, 1}, {-30, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.secondsLeft);
        TimerHarness h;
        h.timer.mode = Mode::until(h.wall->now() + row.secondsLeft);
        EXPECT_EQ(h.timer.minutesLeft(), row.minutesLeft);
        EXPECT_DOUBLE_EQ(*h.timer.secondsLeft(), std::max(0.0, row.secondsLeft));
    }
    TimerHarness h;
    EXPECT_EQ(h.timer.minutesLeft(), std::nullopt) << "off";
    h.timer.startEndOfSong();
    EXPECT_EQ(h.timer.minutesLeft(), std::nullopt) << "end of song";
    EXPECT_EQ(h.timer.secondsLeft(), std::nullopt);
}

TEST(SleepTimer, AStartedTimerPausesOnTimeAndTurnsOff)
{
    TimerHarness h;
    const Instant started = h.wall->now();
    h.timer.start(30);
    EXPECT_EQ(h.timer.mode.get(), Mode::until(started + 1800));
    EXPECT_EQ(h.timer.chosenMinutes.get(), 30);
    EXPECT_EQ(h.log.lines(), std::vector<std::string>{"[INFO] Sleep timer: pausing in 30 min"});
    h.scheduler.advance(1799.5);
    EXPECT_EQ(h.pauses(), 0);
    EXPECT_EQ(h.timer.minutesLeft(), 1);
    h.scheduler.advance(0.5);
    EXPECT_EQ(h.pauses(), 1) << "the log line is written even without an engine";
    EXPECT_EQ(h.timer.mode.get(), Mode::off());
    EXPECT_EQ(h.timer.chosenMinutes.get(), std::nullopt);
    EXPECT_EQ(h.timer.pendingPause(), std::nullopt);
    h.scheduler.advance(3600);
    EXPECT_EQ(h.pauses(), 1);
}

TEST(SleepTimer, ASuspendCountsTowardTheDeadline)
{
    // The monotonic clock stands still while the computer sleeps; only the real clock moves on.
    TimerHarness h;
    h.timer.start(30);
    h.scheduler.advance(5 * 60);
    h.wall->jump(20 * 60); // asleep for twenty minutes
    EXPECT_EQ(h.timer.minutesLeft(), 5);
    h.scheduler.advance(4 * 60 + 59);
    EXPECT_EQ(h.pauses(), 0);
    h.scheduler.advance(1);
    EXPECT_EQ(h.pauses(), 1) << "on the real clock's deadline";

    // Asleep past the deadline: the pause comes within one recheck of waking.
    TimerHarness late;
    late.timer.start(15);
    late.scheduler.advance(60);
    late.wall->jump(3600);
    EXPECT_EQ(late.timer.minutesLeft(), 1) << "a passed moment still reads 1";
    late.scheduler.advance(SleepTimer::recheckInterval);
    EXPECT_EQ(late.pauses(), 1);
    EXPECT_EQ(late.timer.mode.get(), Mode::off());

    // The clock set back: the timer waits for the real moment, not the monotonic one.
    TimerHarness back;
    back.timer.start(15);
    back.wall->jump(-120);
    back.scheduler.advance(15 * 60);
    EXPECT_EQ(back.pauses(), 0);
    EXPECT_EQ(back.timer.minutesLeft(), 2);
    back.scheduler.advance(120);
    EXPECT_EQ(back.pauses(), 1);
}

TEST(SleepTimer, ANewChoiceReplacesTheRunningOneAndCancelStopsAll)
{
    TimerHarness h;
    h.timer.start(15);
    h.timer.start(45);
    h.scheduler.advance(15 * 60 + 1);
    EXPECT_EQ(h.pauses(), 0);
    EXPECT_EQ(h.timer.chosenMinutes.get(), 45);
    EXPECT_EQ(h.timer.minutesLeft(), 30);

    // No engine: end of song drops the countdown, never schedules and waits until cancelled.
    h.timer.startEndOfSong();
    EXPECT_EQ(h.timer.mode.get(), Mode::endOfSong());
    EXPECT_EQ(h.timer.chosenMinutes.get(), std::nullopt);
    EXPECT_EQ(h.timer.pendingPause(), std::nullopt);
    h.scheduler.advance(3600);
    EXPECT_EQ(h.pauses(), 0);
    EXPECT_EQ(h.timer.mode.get(), Mode::endOfSong());

    h.timer.start(60);
    h.timer.cancel();
    EXPECT_EQ(h.timer.mode.get(), Mode::off());
    EXPECT_EQ(h.timer.chosenMinutes.get(), std::nullopt);
    EXPECT_EQ(h.timer.pendingPause(), std::nullopt);
    h.scheduler.advance(7200);
    EXPECT_EQ(h.pauses(), 0);
}

TEST(SleepTimer, EndOfSongSchedulesFromEachSnapshot)
{
    struct Row {
        const char* name;
        bool playing;
        double elapsed, duration;
        double sampledAgo; // seconds; NaN for "no sample time"
        std::optional<double> pauseIn; // from now; none: nothing pending
    };
    const double none = std::numeric_limits<double>::quiet_NaN();
    const Row rows[] = {
        {"sampled ten seconds ago", true, 150, 200, 10, 39.4}, {"no sample time", true, 150, 200, none, 49.4},
        {"elapsed beyond the end", true, 250, 200, 0, 0},      {"less than the lead left", true, 199.7, 200, 0, 0},
        {"sampled in the future", true, 100, 200, -10, 109.4}, {"not-a-number elapsed", true, none, 200, 0, 0},
        {"paused", false, 150, 200, 0, std::nullopt},          {"no duration", true, 150, 0, 0, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TimerHarness h;
        h.timer.startEndOfSong();
        const Instant now = h.wall->now();
        const Instant sampled = std::isnan(row.sampledAgo) ? distantPast : now - row.sampledAgo;
        h.timer.follow(song("a", row.playing, row.elapsed, row.duration, sampled));
        if (!row.pauseIn) {
            EXPECT_EQ(h.timer.pendingPause(), std::nullopt);
            h.scheduler.advance(3600);
            EXPECT_EQ(h.pauses(), 0);
            EXPECT_EQ(h.timer.mode.get(), Mode::endOfSong());
            continue;
        }
        ASSERT_TRUE(h.timer.pendingPause());
        EXPECT_NEAR(*h.timer.pendingPause() - now, *row.pauseIn, 1e-6);
        if (*row.pauseIn > 0.01) {
            h.scheduler.advance(*row.pauseIn - 0.01);
            EXPECT_EQ(h.pauses(), 0);
        }
        h.scheduler.advance(0.02);
        EXPECT_EQ(h.pauses(), 1);
        EXPECT_EQ(h.timer.mode.get(), Mode::off());
    }
}

TEST(SleepTimer, EndOfSongFollowsTheSongAcrossSnapshots)
{
    TimerHarness h;
    const Instant t0 = h.wall->now();
    h.timer.startEndOfSong();

    // Nothing known yet: the first song reported is adopted.
    h.timer.follow(song("", false, 0, 0, t0));
    EXPECT_EQ(h.timer.mode.get(), Mode::endOfSong());
    h.timer.follow(song("a", true, 0, 200, t0));
    EXPECT_NEAR(*h.timer.pendingPause() - t0, 199.4, 1e-6);

    // Paused: nothing pending; resuming schedules again, from the new position.
    h.scheduler.advance(50);
    h.timer.follow(song("a", false, 50, 200, h.wall->now()));
    EXPECT_EQ(h.timer.pendingPause(), std::nullopt);
    h.scheduler.advance(600);
    EXPECT_EQ(h.pauses(), 0);
    h.timer.follow(song("a", true, 50, 200, h.wall->now()));
    EXPECT_NEAR(*h.timer.pendingPause() - h.wall->now(), 149.4, 1e-6);

    // The player briefly not found: an idle snapshot waits like a pause and does not end the timer.
    h.timer.follow(NowPlayingSnapshot::idle());
    EXPECT_EQ(h.timer.mode.get(), Mode::endOfSong());
    EXPECT_EQ(h.timer.pendingPause(), std::nullopt);
    EXPECT_EQ(h.pauses(), 0);
    h.scheduler.advance(3);
    h.timer.follow(song("a", true, 53, 200, h.wall->now()));
    EXPECT_NEAR(*h.timer.pendingPause() - h.wall->now(), 146.4, 1e-6);

    // Skipping to another track pauses at once and turns the timer off.
    h.timer.follow(song("b", true, 0, 180, h.wall->now()));
    EXPECT_EQ(h.pauses(), 1);
    EXPECT_EQ(h.timer.mode.get(), Mode::off());
    EXPECT_EQ(h.timer.pendingPause(), std::nullopt);
    h.scheduler.advance(3600);
    EXPECT_EQ(h.pauses(), 1);

    // Off or counting down: snapshots change nothing.
    h.timer.follow(song("c", true, 0, 10, h.wall->now()));
    EXPECT_EQ(h.timer.mode.get(), Mode::off());
    h.timer.start(15);
    h.timer.follow(song("d", true, 0, 10, h.wall->now()));
    h.scheduler.advance(60);
    EXPECT_EQ(h.pauses(), 1);
    EXPECT_EQ(h.timer.minutesLeft(), 14);
}

TEST(SleepTimer, PausesThroughTheAttachedEngine)
{
    auto clock = std::make_shared<test::ManualClock>();
    auto engineScheduler = std::make_shared<test::ManualScheduler>(clock);
    NowPlayingEnvironment env;
    env.clock = clock;
    env.queue = std::make_shared<test::ManualQueue>(engineScheduler);
    env.main = std::make_shared<test::ManualQueue>(engineScheduler);
    env.switches = test::switchesWithoutBridge();
    auto player = std::make_shared<test::FakeProvider>(MediaSource::spotify());
    player->state = test::FakeProvider::track("a", true, 10, 200);
    auto engine = NowPlayingController::create(ProviderList{player}, env);
    engine->start();
    engineScheduler->runUntilIdle();
    ASSERT_EQ(engine->snapshot().trackID, "a");

    test::FakeScheduler scheduler;
    test::LogCapture log;
    SleepTimer timer{scheduler, clock};
    timer.attach(engine);
    timer.startEndOfSong();
    ASSERT_TRUE(timer.pendingPause());
    EXPECT_NEAR(*timer.pendingPause() - clock->now(), 189.4, 1e-6);

    // The player moves on to another song; the engine's next poll reports it and the timer pauses.
    player->state = test::FakeProvider::track("b", true, 0, 200);
    engineScheduler->advance(NowPlayingController::pollInterval);
    EXPECT_EQ(timer.mode.get(), Mode::off());
    engineScheduler->runUntilIdle();
    EXPECT_EQ(player->commands, std::vector<std::string>{"playPause"});

    // A released engine: the pause is a no-op, the state still returns to off.
    engine.reset();
    timer.start(15);
    clock->advance(15 * 60);
    scheduler.advance(SleepTimer::recheckInterval);
    EXPECT_EQ(timer.mode.get(), Mode::off());
    EXPECT_EQ(player->commands.size(), 1u);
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
        chooseSleepTimer(h.timer, row.tag);
        SleepTimerState state = sleepTimerStateOf(h.timer);
        EXPECT_EQ(state.mode, row.mode);
        EXPECT_EQ(StatusItemController::sleepTimerTitle(state), row.title);
        EXPECT_TRUE(StatusItemController::sleepEntryChecked(state, row.tag));
    }
    chooseSleepTimer(h.timer, 45);
    h.scheduler.advance(44 * 60 + 30);
    SleepTimerState state = sleepTimerStateOf(h.timer);
    EXPECT_EQ(state.minutesLeft, 1);
    EXPECT_EQ(state.chosenMinutes, 45);
}

} // namespace
} // namespace corvalune::app
