// The lyrics controller's state machine on a fake clock and a fake repository.
#include "Corvalune/music/lyrics/LyricsController.hpp"
#include "Corvalune/music/lyrics/LRCParser.hpp"

#include "FakeLyricsLookup.hpp"
#include "FakeLyricsScheduler.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

namespace corvalune::app {
namespace {

using State = LyricsController::State;

// Drives the controller along its whole path: a request comes in through receive or observe, waits
// out the 0.6 s pause and becomes a call that the fake lookup records, and the test then answers
// that call by hand. Time moves when a test advances the fake scheduler, and an answer changes the
// state only once the scheduler runs posted work. Most tests therefore play a track, call the
// recorded completion, run the posted work and only then look at the state and the log lines.
LyricsRequest request(std::string trackID, std::string title, std::string source = "Music")
{
    return LyricsRequest{std::move(trackID), LyricsQuery{std::move(title), "Artist", "", 200, std::move(source)}};
}

// Timed lines at 10 s and 12 s; the limits in the ActiveIndex test follow from these two times.
Lyrics syncedLyrics() { return LRCParser::parse("[00:10]first\n[00:12]second"); }

class LyricsControllerTest : public testing::Test {
protected:
    // Lets the lookup stamp each call with the scheduler's time. The pointer does not own the
    // scheduler, which is declared before the lookup and so is destroyed after it.
    LyricsControllerTest() { lookup->clock = scheduler.get(); }

    test::TempFolder folder{"corvalune-lyrics-controller"};
    UserDefaults defaults{folder / "settings.json"};
    NotificationCenter center;
    Preferences preferences{defaults, center};
    std::shared_ptr<test::FakeLyricsScheduler> scheduler = std::make_shared<test::FakeLyricsScheduler>();
    std::shared_ptr<test::FakeLookup> lookup = std::make_shared<test::FakeLookup>();
    std::vector<std::pair<LogLevel, std::string>> logLines;
    // Declared last and so destroyed first, while the preferences and the log list it uses still
    // exist. It is held by pointer so that a test can release it early.
    std::unique_ptr<LyricsController> controller = std::make_unique<LyricsController>(
        lookup, 0.6, preferences, scheduler,
        [this](LogLevel level, const std::string& line) { logLines.emplace_back(level, line); });

    // Feeds a track and lets its handling run.
    void play(const LyricsRequest& r, double thenWait = 0)
    {
        controller->receive(r);
        scheduler->advance(thenWait);
    }
};

TEST_F(LyricsControllerTest, StartsIdleAndStaysSoWithoutTracks)
{
    EXPECT_TRUE(controller->state.get().isIdle());
    scheduler->advance(10);
    EXPECT_TRUE(controller->state.get().isIdle());
    EXPECT_TRUE(lookup->calls.empty());
}

TEST_F(LyricsControllerTest, LyricsSwitchedOffNeverLookUp)
{
    // The switch counts before the title does: "x" would otherwise give "No track name yet", yet
    // the state stays idle. Five seconds is far beyond the 0.6 s pause, so a lookup would have
    // shown.
    preferences.enableLyrics = false;
    play(request("t1", "Song"), 5);
    EXPECT_TRUE(controller->state.get().isIdle());
    play(request("t2", "x"), 5);
    EXPECT_TRUE(controller->state.get().isIdle());
    EXPECT_TRUE(lookup->calls.empty());
}

TEST_F(LyricsControllerTest, UnusableTitles)
{
    // An empty track ID means idle whatever the title is. With a track ID, a title of one
    // character or one equal to the source's name is unavailable. The rows alternate between the
    // two results, so each one has to change the state left by the row before.
    const std::tuple<LyricsRequest, State> cases[] = {
        {request("t1", "x"), State::unavailable("No track name yet")},
        {request("", "x"), State::idle()},
        {request("t2", "Spotify", "Spotify"), State::unavailable("No track name yet")},
        {request("", ""), State::idle()},
    };
    for (const auto& [r, expected] : cases) {
        SCOPED_TRACE(r.trackID + "/" + r.query.title);
        play(r, 5);
        EXPECT_EQ(controller->state.get(), expected);
    }
    EXPECT_TRUE(lookup->calls.empty());
}

TEST_F(LyricsControllerTest, QuickTrackChangesMakeOneLookupForTheLast)
{
    play(request("t1", "First"), 0.3);
    EXPECT_TRUE(controller->state.get().isLoading());
    // The second track arrives at 0.3 s and restarts the pause, so its lookup is due at 0.9 s.
    // This step ends at 0.89 s, past the 0.6 s at which the first track would have been looked up,
    // and still nothing has been asked.
    play(request("t2", "Second"), 0.59);
    EXPECT_TRUE(lookup->calls.empty());
    EXPECT_TRUE(controller->state.get().isLoading());
    scheduler->advance(0.02);
    ASSERT_EQ(lookup->calls.size(), 1u);
    EXPECT_EQ(lookup->calls[0].query.title, "Second");
    // The call carries the moment it was due, 0.3 + 0.6, and not 0.91, where the advance ends.
    EXPECT_NEAR(lookup->calls[0].at, 0.9, 1e-9);
    scheduler->advance(10);
    EXPECT_EQ(lookup->calls.size(), 1u);
}

TEST_F(LyricsControllerTest, RepeatedSnapshotsOfOneTrackAskNothing)
{
    play(request("t1", "Song"), 1);
    ASSERT_EQ(lookup->calls.size(), 1u);
    // Position, volume or artwork changes give an equal request.
    play(request("t1", "Song"), 1);
    EXPECT_EQ(lookup->calls.size(), 1u);
    // The first lookup is still unanswered here, and the equal request has left no work queued
    // beside it.
    EXPECT_EQ(scheduler->postedCount(), 0u);
}

TEST_F(LyricsControllerTest, OutcomesAndTheirLogLines)
{
    play(request("t1", "Song"), 1);
    ASSERT_EQ(lookup->calls.size(), 1u);
    // The reason goes into the log line only; the state shows one fixed text for every failure.
    lookup->calls[0].completion(LyricsOutcome::failed("HTTP 500"));
    scheduler->runPosted();
    EXPECT_EQ(controller->state.get(), State::unavailable("Lyrics unavailable"));
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_EQ(logLines[0], std::pair(LogLevel::error, std::string("Lyrics lookup failed for \"Song\": HTTP 500")));

    play(request("t2", "Other"), 1);
    lookup->calls[1].completion(LyricsOutcome::notFound());
    scheduler->runPosted();
    EXPECT_EQ(controller->state.get(), State::unavailable("No lyrics found"));
    // Finding no lyrics is an ordinary outcome and adds no log line, so the count stays at one.
    EXPECT_EQ(logLines.size(), 1u);

    play(request("t3", "Third"), 1);
    lookup->calls[2].completion(LyricsOutcome::found(syncedLyrics()));
    scheduler->runPosted();
    EXPECT_EQ(controller->state.get(), State::loaded(syncedLyrics()));
    ASSERT_EQ(logLines.size(), 2u);
    EXPECT_EQ(logLines[1], std::pair(LogLevel::debug, std::string("Lyrics for \"Third\": synced, 2 lines")));

    Lyrics plain;
    // The blank line counts too, hence "3 lines" in the log.
    plain.plain = {"a", "", "b"};
    play(request("t4", "Fourth"), 1);
    lookup->calls[3].completion(LyricsOutcome::found(plain));
    scheduler->runPosted();
    EXPECT_EQ(logLines.back().second, "Lyrics for \"Fourth\": plain, 3 lines");
}

TEST_F(LyricsControllerTest, AnswersForAnEarlierTrackAreDropped)
{
    play(request("t1", "First"), 1);
    play(request("t2", "Second"), 0.1);
    // The second track is only 0.1 s into its pause, so the loading state seen below is its own.
    // The late answer must neither replace that state nor leave a log line.
    lookup->calls[0].completion(LyricsOutcome::found(syncedLyrics()));
    scheduler->runPosted();
    EXPECT_TRUE(controller->state.get().isLoading());
    EXPECT_TRUE(logLines.empty());
}

TEST_F(LyricsControllerTest, AnOlderAnswerForTheSameTrackDoesNotOverwriteANewerOne)
{
    // The player first reports a half-filled title, then the full one, for the same track.
    play(request("t1", "So"), 1);
    // The track ID is the same but the title differs, so the requests are not equal and a second
    // lookup starts. From here the track ID alone cannot tell which answer is current.
    play(request("t1", "Song"), 1);
    ASSERT_EQ(lookup->calls.size(), 2u);
    lookup->calls[1].completion(LyricsOutcome::found(syncedLyrics()));
    scheduler->runPosted();
    ASSERT_EQ(controller->state.get(), State::loaded(syncedLyrics()));
    lookup->calls[0].completion(LyricsOutcome::notFound());
    scheduler->runPosted();
    EXPECT_EQ(controller->state.get(), State::loaded(syncedLyrics()));
}

TEST_F(LyricsControllerTest, AnImmediateAnswerStillWaitsForTheLoop)
{
    // The fake now answers inside the lookup call itself, as the real repository does for lyrics
    // it has in memory. The hook reads the state straight after that answer.
    lookup->immediate = LyricsOutcome::found(syncedLyrics());
    std::optional<State> stateRightAfter;
    lookup->afterImmediate = [&] { stateRightAfter = controller->state.get(); };
    play(request("t1", "Song"), 0.6);
    ASSERT_EQ(lookup->calls.size(), 1u);
    // Still loading although the answer was already given: the result is posted, not applied
    // inside the call. An empty optional would not compare equal, so this also proves that the
    // hook ran.
    EXPECT_EQ(stateRightAfter, State::loading());
    EXPECT_EQ(controller->state.get(), State::loaded(syncedLyrics()));
}

TEST_F(LyricsControllerTest, SwitchingLyricsOffLetsARunningLookupFinish)
{
    play(request("t1", "Song"), 1);
    // Switching off does not cancel what is under way. It takes effect with the next request,
    // which ends idle without a lookup.
    preferences.enableLyrics = false;
    lookup->calls[0].completion(LyricsOutcome::found(syncedLyrics()));
    scheduler->runPosted();
    EXPECT_EQ(controller->state.get(), State::loaded(syncedLyrics()));
    play(request("t2", "Next"), 1);
    EXPECT_TRUE(controller->state.get().isIdle());
    EXPECT_EQ(lookup->calls.size(), 1u);
}

TEST_F(LyricsControllerTest, AReleasedControllerHearsNothing)
{
    play(request("t1", "Song"), 1);
    auto completion = lookup->calls[0].completion;
    // Not advanced on purpose: the second track's pause is still running at the release, so both a
    // timer and an unanswered lookup are left without their controller.
    controller->receive(request("t2", "Other"));
    controller.reset();
    completion(LyricsOutcome::found(syncedLyrics()));
    scheduler->advance(5); // would crash or look up if anything still pointed at the controller
    EXPECT_EQ(lookup->calls.size(), 1u);
}

TEST_F(LyricsControllerTest, RequestsFromSnapshots)
{
    NowPlayingSnapshot snapshot;
    snapshot.trackID = "t1";
    // The bracketed addition is expected to be gone from the query, which asks for "Song".
    snapshot.title = "Song (Official Video)";
    snapshot.artist = "Band";
    snapshot.album = "LP";
    snapshot.duration = 200;
    // The query takes the source's display name, not its identifier, and an empty name when there
    // is no source.
    const std::pair<std::optional<MediaSource>, const char*> sources[] = {
        {std::nullopt, ""},
        {MediaSource::appleMusic(), "Music"},
        {MediaSource::spotify(), "Spotify"},
        {MediaSource::system("org.example.player", "Player"), "Player"},
        {MediaSource::browserTab("org.example.browser", "Tab site"), "Tab site"},
        {MediaSource::browserExtension("org.example.browser", "Extension site"), "Extension site"},
    };
    for (const auto& [source, name] : sources) {
        snapshot.source = source;
        const LyricsRequest r = LyricsController::request(snapshot);
        EXPECT_EQ(r.trackID, "t1");
        EXPECT_EQ(r.query, (LyricsQuery{"Song", "Band", "LP", 200, name}));
    }
}

TEST_F(LyricsControllerTest, FollowsTheEngine)
{
    auto engine = NowPlayingController::create({});
    controller->observe(*engine); // the current (idle) snapshot first
    scheduler->advance(1);
    EXPECT_TRUE(controller->state.get().isIdle());
    EXPECT_EQ(controller->currentTrackID(), "");

    NowPlayingSnapshot snapshot;
    snapshot.source = MediaSource::spotify();
    snapshot.trackID = "t1";
    snapshot.title = "Song";
    snapshot.duration = 200;
    engine->snapshotChanged().emit(snapshot);
    scheduler->advance(1);
    ASSERT_EQ(lookup->calls.size(), 1u);
    EXPECT_EQ(lookup->calls[0].query.sourceName, "Spotify");
    // Position, play state and volume alone ask nothing.
    snapshot.elapsed = 40;
    snapshot.isPlaying = true;
    snapshot.volume = 0.5;
    engine->snapshotChanged().emit(snapshot);
    scheduler->advance(1);
    EXPECT_EQ(lookup->calls.size(), 1u);
    controller.reset(); // the subscription ends with the controller
    engine->snapshotChanged().emit(snapshot);
}

TEST_F(LyricsControllerTest, ActiveIndex)
{
    EXPECT_EQ(controller->activeIndex(11), std::nullopt); // idle
    play(request("t1", "Song"), 1);
    EXPECT_EQ(controller->activeIndex(11), std::nullopt); // loading
    lookup->calls[0].completion(LyricsOutcome::found(syncedLyrics()));
    scheduler->runPosted();
    // The lines start at 10 s and 12 s but count as sung 0.2 s early, so the limits are 9.8 and
    // 11.8. Before the first limit there is no active line, and after the last one the final line
    // stays active.
    const std::pair<double, std::optional<std::size_t>> cases[] = {
        {9.79, std::nullopt}, {9.8, 0}, {11.79, 0}, {11.8, 1}, {100, 1}};
    for (const auto& [elapsed, expected] : cases) {
        SCOPED_TRACE(elapsed);
        EXPECT_EQ(controller->activeIndex(elapsed), expected);
    }
    // A positive offset brings the lines forward: 8.8 + 1 + 0.2 reaches 10. A negative one holds
    // them back: 10.3 - 0.5 + 0.2 reaches it too.
    preferences.lyricsOffset = 1;
    EXPECT_EQ(controller->activeIndex(8.8), 0u);
    EXPECT_EQ(controller->activeIndex(8.7), std::nullopt);
    preferences.lyricsOffset = -0.5;
    EXPECT_EQ(controller->activeIndex(10.29), std::nullopt);
    EXPECT_EQ(controller->activeIndex(10.3), 0u);

    Lyrics plainOnly;
    plainOnly.plain = {"a"};
    Lyrics instrumental;
    instrumental.isInstrumental = true;
    int n = 1;
    for (const Lyrics& lyrics : {plainOnly, instrumental}) {
        // Each round needs a new track ID, "t2" and then "t3", or the equal request would be
        // ignored and no lookup made.
        play(request("t" + std::to_string(++n), "Song"), 1);
        lookup->calls.back().completion(LyricsOutcome::found(lyrics));
        scheduler->runPosted();
        // Proves that the lyrics are loaded, so the missing index below comes from the lack of
        // timed lines and not from the state.
        ASSERT_NE(controller->state.get().lyrics(), nullptr);
        EXPECT_EQ(controller->activeIndex(11), std::nullopt);
    }
}

} // namespace
} // namespace corvalune::app
