// The now-playing engine over fake players, a hand-turned clock and hand-turned queues.

#include "Corvalune/music/media/NowPlayingController.hpp"

#include "FakeProvider.hpp"
#include "FakeWorkspace.hpp"
#include "LogCapture.hpp"
#include "ManualScheduler.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <array>

namespace corvalune::app {
namespace {

using test::FakeProvider;

// Keeps only the second argument of post, in order, so a whole series of key events can be
// compared at once.
class RecordingKeys final : public MediaKeySink {
public:
    std::vector<std::uint32_t> data;
    void post(std::uint32_t, std::uint32_t data1) override { data.push_back(data1); }
};

// Trust is granted by default, so the tests here turn keys on through enableMediaKeys.
class FixedTrust final : public AccessibilityTrust {
public:
    bool trusted = true;
    bool isTrusted() const override { return trusted; }
};

// Turns calls into text, so one comparison covers the call, its port and how often it came. No
// socket is opened.
class RecordingBridge final : public BridgeLifecycle {
public:
    std::vector<std::string> calls;
    void start(std::uint16_t port) override { calls.push_back("start " + std::to_string(port)); }
    void stop() override { calls.push_back("stop"); }
};

// Each test gets a fresh clock, scheduler and set of fakes, and passes its players to make. Time
// moves only when a test or a fake's onFetch moves it, so results do not depend on the speed of
// the machine.
class Engine : public ::testing::Test {
protected:
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    std::shared_ptr<test::ManualScheduler> scheduler = std::make_shared<test::ManualScheduler>(clock);
    std::shared_ptr<RecordingKeys> keys = std::make_shared<RecordingKeys>();
    std::shared_ptr<FixedTrust> trust = std::make_shared<FixedTrust>();
    std::shared_ptr<test::FakeWorkspace> workspace = std::make_shared<test::FakeWorkspace>();
    std::shared_ptr<RecordingBridge> bridge = std::make_shared<RecordingBridge>();
    MediaSwitchesRef switches = std::make_shared<MediaSwitches>();
    std::vector<NowPlayingSnapshot> published;
    test::LogCapture log;

    std::shared_ptr<NowPlayingController> make(ProviderList providers)
    {
        NowPlayingEnvironment env;
        env.clock = clock;
        // Both queues feed one scheduler, so work handed from one to the other runs in a single
        // order of time and submission, and one runUntilIdle drains both.
        env.queue = std::make_shared<test::ManualQueue>(scheduler);
        env.main = std::make_shared<test::ManualQueue>(scheduler);
        env.switches = switches;
        env.mediaKeys = std::make_shared<MediaKeys>(trust, keys, nullptr);
        env.workspace = workspace;
        env.browserBridge = bridge;
        auto engine = NowPlayingController::create(std::move(providers), env);
        // Connected before the engine is started, so the first publication is collected too.
        engine->snapshotChanged().connect([this](const NowPlayingSnapshot& s) { published.push_back(s); });
        return engine;
    }
    // One poll, as the timer would run it, and its publication.
    void pollOnce(const std::shared_ptr<NowPlayingController>& engine)
    {
        engine->start();
        scheduler->runUntilIdle();
    }
};

std::shared_ptr<FakeProvider> fake(MediaSource source) { return std::make_shared<FakeProvider>(std::move(source)); }

// Polls fall at 0, 3.5, 7 and 10.5 seconds. At 3.4 the count is still one, at 3.5 it is two, and
// the last step ends at 10.5 and adds two more.
TEST_F(Engine, PollsAtOnceThenEveryInterval)
{
    auto a = fake(MediaSource::spotify());
    auto engine = make({a});
    engine->start();
    scheduler->runUntilIdle();
    EXPECT_EQ(a->fetches, 1);
    scheduler->advance(3.4);
    EXPECT_EQ(a->fetches, 1);
    scheduler->advance(0.1);
    EXPECT_EQ(a->fetches, 2);
    scheduler->advance(7.0);
    EXPECT_EQ(a->fetches, 4);
}

TEST_F(Engine, LongPollGivesOneCatchUpNotABurst)
{
    auto a = fake(MediaSource::spotify());
    auto engine = make({a});
    engine->start();
    scheduler->runUntilIdle();
    // The timer's poll at +3.5 s takes 10 s: three deadlines pass meanwhile.
    a->onFetch = [&] { clock->advance(10); };
    // The poll starts at 3.5 and leaves the clock at 13.5, past this advance's own target of 3.5,
    // so work that falls due after the poll waits for the runUntilIdle below.
    scheduler->advance(3.5);
    a->onFetch = nullptr;
    const int after = a->fetches;
    scheduler->runUntilIdle();
    EXPECT_EQ(a->fetches, after + 1); // one catch-up
    scheduler->advance(3.4);
    EXPECT_EQ(a->fetches, after + 1);
    // The interval counts anew from the catch-up at 13.5, which puts the next poll at 17 and not
    // at 14, where the first timetable would have it.
    scheduler->advance(0.1);
    EXPECT_EQ(a->fetches, after + 2);
}

// The second player's fetch count shows whether the scan went on: a playing first player makes it
// 0, the other rows expect 1. The chosen source alone would not tell.
TEST_F(Engine, ChoosingAmongReports)
{
    struct Case {
        const char* name;
        std::optional<ProviderState> first, second;
        std::optional<MediaSource> lastActive;
        std::optional<MediaSource> expected;
        int secondFetches;
    };
    auto one = MediaSource::system("one", "One");
    auto two = MediaSource::system("two", "Two");
    const Case cases[] = {
        {"later playing beats earlier paused",
         FakeProvider::track("a", false),
         FakeProvider::track("b", true),
         {},
         two,
         1},
        {"first playing stops the scan", FakeProvider::track("a", true), FakeProvider::track("b", true), {}, one, 0},
        {"both paused: the first", FakeProvider::track("a", false), FakeProvider::track("b", false), {}, one, 1},
        {"both paused: the last published", FakeProvider::track("a", false), FakeProvider::track("b", false), two, two,
         1},
        {"nothing reports", std::nullopt, std::nullopt, {}, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        published.clear();
        auto a = fake(one);
        auto b = fake(two);
        auto engine = make({a, b});
        if (c.lastActive) {
            // Publish the last-active source first, then let it go quiet for three polls.
            (c.lastActive == one ? a : b)->state = FakeProvider::track("x", false);
            pollOnce(engine);
            (c.lastActive == one ? a : b)->state.reset();
            // Three misses end the session, so the next poll has to scan again, and what remains
            // is the memory of the source last published. That memory lets two win a tie between
            // paused players that one would win otherwise.
            scheduler->advance(3.5 * 3);
        }
        a->fetches = b->fetches = 0;
        a->state = c.first;
        b->state = c.second;
        scheduler->advance(3.5);
        // Without a last-active source the engine has not been started yet, so the advance above
        // polled nothing and its first poll sees both reports.
        if (!c.lastActive) {
            engine->start();
            scheduler->runUntilIdle();
        }
        EXPECT_EQ(engine->snapshot().source, c.expected) << c.name;
        if (!c.lastActive) {
            EXPECT_EQ(b->fetches, c.secondFetches) << c.name;
        }
    }
}

// A miss is a poll in which the session's player reports nothing. Tolerating two keeps the
// snapshot through a brief gap, and the third hands over to another player within the same poll.
TEST_F(Engine, StaysWithItsPlayerUntilThreeMisses)
{
    auto a = fake(MediaSource::system("one", "One"));
    auto b = fake(MediaSource::system("two", "Two"));
    a->state = FakeProvider::track("a", true);
    auto engine = make({a, b});
    pollOnce(engine);
    ASSERT_EQ(engine->snapshot().trackID, "a");
    a->state.reset();
    b->state = FakeProvider::track("b", false);
    b->fetches = 0;
    scheduler->advance(3.5);
    scheduler->advance(3.5);
    EXPECT_EQ(engine->snapshot().trackID, "a") << "two misses keep the old snapshot";
    EXPECT_EQ(b->fetches, 0) << "no scan before the third miss";
    scheduler->advance(3.5);
    EXPECT_EQ(engine->snapshot().trackID, "b");
    EXPECT_EQ(b->fetches, 1);

    // With nothing else reporting, the third miss publishes idle.
    b->state.reset();
    // b became the session in the last poll, so its misses count from zero and three more polls
    // are needed.
    scheduler->advance(3.5 * 3);
    EXPECT_TRUE(engine->snapshot() == NowPlayingSnapshot::idle());
    EXPECT_EQ(engine->controllingProvider(), a) << "falls back to the first enabled, controllable, running player";
}

// While the session is paused the other players are still asked. A paused report does not displace
// it, but a playing one does, even from the last place in the list.
TEST_F(Engine, PausedSessionYieldsOnlyToAPlayingChallenger)
{
    auto a = fake(MediaSource::system("one", "One"));
    auto b = fake(MediaSource::system("two", "Two"));
    auto c = fake(MediaSource::system("three", "Three"));
    b->state = FakeProvider::track("b", false);
    auto engine = make({a, b, c});
    pollOnce(engine);
    ASSERT_EQ(engine->snapshot().trackID, "b");
    a->state = FakeProvider::track("a", false);
    c->state = FakeProvider::track("c", false);
    scheduler->advance(3.5);
    EXPECT_EQ(engine->snapshot().trackID, "b") << "paused others do not take over";
    c->state = FakeProvider::track("c", true);
    // Zeroed so that a count of one proves a was asked in the very poll that c won.
    a->fetches = 0;
    scheduler->advance(3.5);
    EXPECT_EQ(engine->snapshot().trackID, "c");
    EXPECT_EQ(a->fetches, 1) << "every provider before the winner is asked";
    // c is now the session: b playing too is not asked while c plays.
    b->fetches = 0;
    scheduler->advance(3.5);
    EXPECT_EQ(b->fetches, 0);
}

// FakeProvider only records the command, so its reports keep contradicting the user. The report at
// 0.8 s is overruled and the one at 3.5 s is believed, so a command without effect ends up showing
// the player's real state.
TEST_F(Engine, TransportSettleWindow)
{
    auto a = fake(MediaSource::spotify());
    a->state = FakeProvider::track("a", true, 10);
    auto engine = make({a});
    pollOnce(engine);
    ASSERT_TRUE(engine->snapshot().isPlaying);
    engine->playPause();
    EXPECT_FALSE(engine->snapshot().isPlaying) << "optimistic";
    EXPECT_EQ(a->commands, std::vector<std::string>{"playPause"});
    // The refresh 0.8 s later still reports playing: the user's choice holds.
    scheduler->advance(0.8);
    EXPECT_FALSE(engine->snapshot().isPlaying);
    scheduler->advance(1.6); // 2.4 s
    EXPECT_FALSE(engine->snapshot().isPlaying);
    // 2.4 plus 1.2 gives 3.6, just past the regular poll at 3.5.
    scheduler->advance(1.2); // the 3.5 s poll, after the window
    EXPECT_TRUE(engine->snapshot().isPlaying);
}

// Shuffle goes from off to on, and repeat from all to one because repeatOne is true. Both modes
// are protected like the play state: the local choice first, the player's report once the window
// has passed.
TEST_F(Engine, ModeSettleWindowAndCommands)
{
    auto a = fake(MediaSource::appleMusic());
    auto s = FakeProvider::track("a", true);
    s.shuffle = false;
    s.repeatMode = RepeatMode::all;
    a->state = s;
    a->repeatOne = true;
    auto engine = make({a});
    pollOnce(engine);
    engine->toggleShuffle();
    engine->cycleRepeat();
    EXPECT_EQ(engine->snapshot().shuffle, true);
    EXPECT_EQ(engine->snapshot().repeatMode, RepeatMode::one);
    EXPECT_EQ(a->commands, (std::vector<std::string>{"shuffle on", "repeat one"}));
    // The player still reports the old modes, and its elapsed moved enough to be published.
    a->state->elapsed = 30;
    scheduler->advance(2.0);
    EXPECT_EQ(engine->snapshot().shuffle, true);
    EXPECT_EQ(engine->snapshot().repeatMode, RepeatMode::one);
    // Another jump far beyond the projected position, so the poll at 3.5 s publishes and shows the
    // player's own modes again.
    a->state->elapsed = 60;
    scheduler->advance(1.5); // 3.5 s: the window is over
    EXPECT_EQ(engine->snapshot().shuffle, false);
    EXPECT_EQ(engine->snapshot().repeatMode, RepeatMode::all);
}

// The cycle runs off, all, one, off, and leaves out one when the player cannot repeat a single
// track. Starting from one without that support still leads to off, so the cycle cannot get stuck.
TEST_F(Engine, CycleRepeatTable)
{
    struct Case {
        RepeatMode from;
        bool repeatOne;
        RepeatMode to;
    };
    const Case cases[] = {
        {RepeatMode::off, false, RepeatMode::all}, {RepeatMode::all, false, RepeatMode::off},
        {RepeatMode::all, true, RepeatMode::one},  {RepeatMode::one, true, RepeatMode::off},
        {RepeatMode::one, false, RepeatMode::off}, {RepeatMode::off, true, RepeatMode::all},
    };
    for (const auto& c : cases) {
        auto a = fake(MediaSource::spotify());
        auto s = FakeProvider::track("a", true);
        s.repeatMode = c.from;
        a->state = s;
        a->repeatOne = c.repeatOne;
        auto engine = make({a});
        pollOnce(engine);
        engine->cycleRepeat();
        EXPECT_EQ(engine->snapshot().repeatMode, c.to);
    }
    // Without a repeat setting or a controlling player, nothing happens.
    auto a = fake(MediaSource::spotify());
    // track fills in neither shuffle nor repeat, so the two calls below have no known value to
    // change.
    a->state = FakeProvider::track("a", true);
    auto engine = make({a});
    pollOnce(engine);
    engine->cycleRepeat();
    engine->toggleShuffle();
    EXPECT_TRUE(a->commands.empty());
}

TEST_F(Engine, SmoothingKeepsThePositionRunning)
{
    struct Case {
        double reportedOffset;
        bool keepsOld;
    };
    // Against a projected 13.5, a report of 14.5 or 12.5 is taken as jitter and 14.8 or 12.2 as a
    // real jump, so the limit lies between 1.0 and 1.3 seconds on both sides.
    const Case cases[] = {{1.0, true}, {-1.0, true}, {1.3, false}, {-1.3, false}};
    for (const auto& c : cases) {
        auto a = fake(MediaSource::spotify());
        a->state = FakeProvider::track("a", true, 10);
        auto engine = make({a});
        pollOnce(engine);
        const auto firstSampled = engine->snapshot().sampledAt;
        // 3.5 s later the projected position is 13.5.
        a->state->elapsed = 13.5 + c.reportedOffset;
        scheduler->advance(3.5);
        if (c.keepsOld) {
            // Elapsed and sampledAt have to stay a pair: 10 plus the 3.5 seconds since sampling
            // still gives 13.5, while a new sampledAt beside the old elapsed would throw the
            // position back to 10.
            EXPECT_EQ(engine->snapshot().elapsed, 10) << c.reportedOffset;
            EXPECT_EQ(engine->snapshot().sampledAt, firstSampled);
        } else {
            EXPECT_EQ(engine->snapshot().elapsed, 13.5 + c.reportedOffset) << c.reportedOffset;
        }
    }
}

// The first command goes out at 0. The 0.3 set at 0.03 is replaced at 0.06 by 1.7, clamped to 1.0,
// and the pending level is sent at 0.12, so 0.3 does not reach the player.
TEST_F(Engine, VolumeCommandsAreSpacedAndTheNewestWins)
{
    auto a = fake(MediaSource::spotify());
    a->state = FakeProvider::track("a", true);
    auto engine = make({a});
    pollOnce(engine);
    engine->setVolume(0.2);
    EXPECT_EQ(a->volumes, std::vector<double>{0.2}) << "first change after a quiet spell goes out at once";
    scheduler->advance(0.03);
    engine->setVolume(0.3);
    EXPECT_EQ(engine->snapshot().volume, 0.3) << "the published level follows at once";
    scheduler->advance(0.03);
    engine->setVolume(1.7);
    EXPECT_EQ(engine->snapshot().volume, 1.0);
    scheduler->advance(0.05); // 0.11 s
    EXPECT_EQ(a->volumes.size(), 1u);
    scheduler->advance(0.01); // 0.12 s
    EXPECT_EQ(a->volumes, (std::vector<double>{0.2, 1.0}));
}

// Tells a throttle from a debounce: a delay restarted by each of the 121 changes would send next
// to nothing during the drag and miss the lower bound of 15.
TEST_F(Engine, LongVolumeDragEndsPromptly)
{
    auto a = fake(MediaSource::spotify());
    a->state = FakeProvider::track("a", true);
    auto engine = make({a});
    pollOnce(engine);
    const Instant start = clock->now();
    std::vector<Instant> sentAt;
    // Two seconds of dragging at 60 Hz.
    for (int i = 0; i <= 120; ++i) {
        engine->setVolume(i / 120.0);
        scheduler->advance(1.0 / 60);
    }
    // Longer than one spacing of 0.12 s, so a level still pending at the end of the drag has time
    // to go out.
    scheduler->advance(0.2);
    ASSERT_FALSE(a->volumes.empty());
    EXPECT_EQ(a->volumes.back(), 1.0);
    // At most one command per 0.12 s, and about one per 0.12 s over the drag.
    EXPECT_LE(a->volumes.size(), static_cast<std::size_t>(2.2 / 0.12) + 1);
    // The drag lasts about 2.02 s, or roughly 16.8 spacings, so the bounds of 15 and 19 leave a
    // little room on both sides.
    EXPECT_GE(a->volumes.size(), 15u);
    EXPECT_LT(clock->now() - start, 2.5);
}

TEST_F(Engine, SeekTargets)
{
    struct Case {
        double duration, fraction;
        std::optional<double> sent;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The target is the fraction of the duration, clamped to the track: 0.25 of 200 gives 50, 1.7
    // gives 200 and -1 gives 0. An infinite fraction clamps to the end as well, but NaN has no
    // nearest end and sends nothing. A duration of zero, infinity or NaN offers no target at all.
    const Case cases[] = {{200, 1.7, 200},          {200, -1, 0},
                          {200, 0.25, 50},          {0, 0.5, std::nullopt},
                          {200, nan, std::nullopt}, {inf, 0.5, std::nullopt},
                          {nan, 0.5, std::nullopt}, {200, inf, 200}};
    for (const auto& c : cases) {
        auto a = fake(MediaSource::spotify());
        a->state = FakeProvider::track("a", false, 5, c.duration);
        auto engine = make({a});
        pollOnce(engine);
        const auto before = engine->snapshot();
        engine->seek(c.fraction);
        if (c.sent) {
            // An assertion, not an expectation, because the index below needs an element.
            ASSERT_EQ(a->seeks.size(), 1u);
            EXPECT_EQ(a->seeks[0], *c.sent);
            EXPECT_EQ(engine->snapshot().elapsed, *c.sent);
        } else {
            EXPECT_TRUE(a->seeks.empty()) << c.duration << " " << c.fraction;
            EXPECT_EQ(engine->snapshot().elapsed, before.elapsed) << "nothing published";
        }
    }
}

TEST_F(Engine, ArtworkFetchedOncePerKeyAndLateImagesDropped)
{
    auto a = fake(MediaSource::spotify());
    // Held completions line up with artworkRequests by index: 0 is one, 1 is two, 2 is three. That
    // lets the test deliver them late and out of turn.
    a->holdArtwork = true;
    a->state = FakeProvider::track("one", true);
    auto engine = make({a});
    pollOnce(engine);
    scheduler->advance(3.5);
    EXPECT_EQ(a->artworkRequests, std::vector<std::string>{"one"}) << "in flight: not asked again";
    auto image = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 1, 1);
    a->pendingArtwork[0](image);
    scheduler->runUntilIdle();
    EXPECT_EQ(engine->snapshot().artwork, image);
    scheduler->advance(3.5);
    EXPECT_EQ(a->artworkRequests.size(), 1u) << "resolved: not asked again";

    // Track two's image arrives after track three started: dropped, and two is not retried.
    a->state = FakeProvider::track("two", true);
    scheduler->advance(3.5);
    // A new track starts without the image of the one before, even while its own is still loading.
    EXPECT_FALSE(engine->snapshot().artwork);
    a->state = FakeProvider::track("three", true);
    scheduler->advance(3.5);
    ASSERT_EQ(a->pendingArtwork.size(), 3u);
    // Accepting this image would put the cover of two on three.
    a->pendingArtwork[1](Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 1, 1));
    scheduler->runUntilIdle();
    EXPECT_FALSE(engine->snapshot().artwork);
    a->pendingArtwork[2](ImageRef()); // a failed load counts as resolved
    scheduler->advance(3.5);
    EXPECT_EQ(a->artworkRequests, (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(Engine, DebugLinesOnlyWhenTrackOrPlayStateChanges)
{
    auto a = fake(MediaSource::spotify());
    auto s = FakeProvider::track("t1", true, 0);
    s.title = "Song";
    s.artist = "Band";
    a->state = s;
    auto engine = make({a});
    pollOnce(engine);
    a->state->elapsed = 30; // published, but no line
    scheduler->advance(3.5);
    a->state->isPlaying = false;
    scheduler->advance(3.5);
    a->state.reset();
    // Two misses keep the paused snapshot without a line, and the third logs that nothing is
    // playing.
    scheduler->advance(3.5 * 3);
    std::vector<std::string> expected = {
        "[DEBUG] Now playing via Spotify: \"Song\" \u2014 Band [playing]",
        "[DEBUG] Now playing via Spotify: \"Song\" \u2014 Band [paused]",
        "[DEBUG] Nothing playing",
    };
    // Comparing the whole list also catches an extra line, such as one caused by the change of
    // elapsed.
    EXPECT_EQ(log.lines(), expected);

    struct Case {
        std::optional<MediaSource> source;
        const char* title;
        const char* artist;
        bool playing;
        const char* line;
    };
    // An empty artist takes its dash away with it. A missing title or source reads as nothing
    // playing, even when isPlaying is set.
    const Case cases[] = {
        {MediaSource::appleMusic(), "T", "", false, "Now playing via Music: \"T\" [paused]"},
        {MediaSource::system("org.videolan.vlc", "VLC"), "T", "A", true,
         "Now playing via VLC: \"T\" \u2014 A [playing]"},
        {MediaSource::spotify(), "", "A", true, "Nothing playing"},
        {std::nullopt, "T", "A", true, "Nothing playing"},
    };
    for (const auto& c : cases) {
        NowPlayingSnapshot n;
        n.source = c.source;
        n.title = c.title;
        n.artist = c.artist;
        n.isPlaying = c.playing;
        EXPECT_EQ(NowPlayingController::describe(n), c.line);
    }
}

// With no players, play/pause and track skipping fall back to the media keys once these are
// switched on, while seek, shuffle and repeat have nothing to act on.
TEST_F(Engine, EmptyListPublishesNothingAndOnlyKeysAnswer)
{
    auto engine = make({});
    pollOnce(engine);
    scheduler->advance(10);
    EXPECT_TRUE(published.empty());
    EXPECT_EQ(engine->controllingProvider(), nullptr);
    engine->seek(0.5);
    engine->toggleShuffle();
    engine->cycleRepeat();
    engine->pause();
    engine->playPause();
    scheduler->advance(1);
    EXPECT_TRUE(keys->data.empty()) << "keys are off by default";
    switches->enableMediaKeys = true;
    engine->playPause();
    engine->nextTrack();
    engine->previousTrack();
    // Each command posts two values, so three commands give six in call order; the playPause made
    // before the switch was on is absent.
    EXPECT_EQ(keys->data, (std::vector<std::uint32_t>{0x100A00, 0x100B00, 0x110A00, 0x110B00, 0x120A00, 0x120B00}));
}

// The player is paused through a toggle, which would start one that is already paused, so the play
// state has to decide whether the command is sent.
TEST_F(Engine, PauseForTheSleepTimer)
{
    auto a = fake(MediaSource::spotify());
    a->state = FakeProvider::track("a", false);
    auto engine = make({a});
    pollOnce(engine);
    engine->pause();
    // Drains the queues first, so a command sent from queued work would show up in the check.
    scheduler->runUntilIdle();
    EXPECT_TRUE(a->commands.empty()) << "not playing: nothing to pause";
    a->state->isPlaying = true;
    scheduler->advance(3.5);
    ASSERT_TRUE(engine->snapshot().isPlaying);
    engine->pause();
    scheduler->runUntilIdle();
    EXPECT_EQ(a->commands, std::vector<std::string>{"playPause"});
    EXPECT_FALSE(engine->snapshot().isPlaying);
    scheduler->advance(2.0);
    EXPECT_FALSE(engine->snapshot().isPlaying) << "inside the settle window";
}

TEST_F(Engine, OpenPlayerApp)
{
    auto a = fake(MediaSource::spotify());
    a->state = FakeProvider::track("a", true);
    auto engine = make({a});
    engine->openPlayerApp();
    EXPECT_TRUE(workspace->opened.empty() && workspace->activated.empty()) << "no source: nothing";
    pollOnce(engine);
    workspace->apps.push_back(test::FakeWorkspace::app(42, "com.spotify.client"));
    engine->openPlayerApp();
    EXPECT_EQ(workspace->activated, std::vector<pid_t>{42});
    // Process 42 was activated while the workspace did not know its id. Once the id is known,
    // opening by id is preferred, although the process is still listed as running.
    workspace->known.insert("com.spotify.client");
    engine->openPlayerApp();
    EXPECT_EQ(workspace->opened, std::vector<std::string>{"com.spotify.client"});
}

TEST_F(Engine, ControllingProvider)
{
    struct Case {
        const char* name;
        bool publishedControls; // the published player's canControl
        std::vector<std::array<bool, 3>> others; // enabled, canControl, running of the players after it
        int expected; // index into [published, others...], -1: none
    };
    // In the second row the first three others each lack one flag: enabled, canControl, then
    // running. The fourth has them all and sits at index 4, because the published player takes
    // index 0. In the last row the only other player is not running, so nobody is left.
    const Case cases[] = {
        {"the published player", true, {{true, true, true}}, 0},
        {"first fully able other",
         false,
         {{false, true, true}, {true, false, true}, {true, true, false}, {true, true, true}},
         4},
        {"nobody", false, {{true, true, false}}, -1},
    };
    for (const auto& c : cases) {
        // This local hides the fixture's snapshot list for the rest of the loop body; the handler
        // connected in make still appends to that list.
        auto published = fake(MediaSource::spotify());
        published->state = FakeProvider::track("a", true);
        published->controllable = c.publishedControls;
        published->enabled = false; // only reachable as the published one
        ProviderList list{published};
        for (auto& flags : c.others) {
            auto other = fake(MediaSource::system("x", "X"));
            other->enabled = flags[0];
            other->controllable = flags[1];
            other->running = flags[2];
            list.push_back(other);
        }
        auto engine = make(list);
        pollOnce(engine);
        auto chosen = engine->controllingProvider();
        if (c.expected < 0) {
            EXPECT_EQ(chosen, nullptr) << c.name;
        } else {
            EXPECT_EQ(chosen, list[static_cast<std::size_t>(c.expected)]) << c.name;
        }
    }
}

// The preference is wider than a port number, so it is clamped to 0 through 65535. A plain
// conversion to 16 bits would wrap instead: 70000 would become 4464 and -5 would become 65531,
// both of them plausible but wrong ports.
TEST_F(Engine, BridgeFollowsItsPreferences)
{
    struct Case {
        bool on;
        std::int64_t port;
        const char* call;
    };
    const Case cases[] = {
        {true, 17872, "start 17872"}, {true, 70000, "start 65535"}, {true, -5, "start 0"}, {false, 17872, "stop"}};
    auto engine = make({});
    for (const auto& c : cases) {
        bridge->calls.clear();
        switches->enableBrowserBridge = c.on;
        switches->bridgePort = c.port;
        engine->applyBridgePreferences();
        // One engine serves all rows, so a repeated start is passed on without a stop in between,
        // and the exact list shows a single call for each change.
        EXPECT_EQ(bridge->calls, std::vector<std::string>{c.call});
    }
}

} // namespace
} // namespace corvalune::app
