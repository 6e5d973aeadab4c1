// The app's wiring of the music side: the island's media seam fed by the engine, and the engine's switches
// following the settings store without ever starting the bridge.

#include "Corvalune/music/IslandMediaFeed.hpp"
#include "Corvalune/base/AccentPalette.hpp"
#include "Corvalune/base/NotificationCenter.hpp"
#include "Corvalune/music/media/BrowserBridgeServer.hpp"

#include "music/media/FakeProvider.hpp"
#include "music/media/FakeWorkspace.hpp"
#include "music/media/LoopbackClient.hpp"
#include "music/media/ManualScheduler.hpp"
#include "tests/support/GdkWrappers.hpp"
#include "tests/support/ListeningPorts.hpp"
#include "tests/support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

namespace corvalune::app {
namespace {

// Drives the feed between the now-playing engine and the island's media object, checking the
// snapshot, icon, accent and engine switches that come out of it. Most tests build an engine on a
// manual clock and scheduler, attach the feed while the engine is idle, then call start() and
// runUntilIdle() so that the fake player's track travels through engine and feed into IslandMedia.
// The settings tests write to Preferences::shared() and look at what the feed passed on. That
// store is shared by the whole process and keeps its values from one test to the next, so a test
// that depends on a setting must set it itself.
class PrivateSettings : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The settings store is process-wide; give it a folder of its own, gone when the tests end.
        folder_ = std::make_unique<corvalune::test::TempFolder>();
        ::setenv("XDG_CONFIG_HOME", folder_->path().c_str(), 1);
    }
    // Runs after the last test. The environment object itself lives on in GoogleTest, so the
    // folder is released here rather than left to the destructor.
    void TearDown() override { folder_.reset(); }

private:
    std::unique_ptr<corvalune::test::TempFolder> folder_;
};
// GoogleTest takes ownership of the environment, so nothing here deletes it. Registration happens
// during static initialisation, so SetUp() has set the variable before a test body first touches
// the settings.
auto* const privateSettings = ::testing::AddGlobalTestEnvironment(new PrivateSettings);

TEST(IslandMediaFeed, SnapshotsAsTheIslandReadsThem)
{
    struct Case {
        std::optional<MediaSource> source;
        bool hasSource;
        const char* name;
        const char* key;
    };
    // The storage key is built from the identifier, not from the shown name: the Chrome row shows
    // "YouTube" but is stored under "extension:com.google.Chrome". Without a source both strings
    // are empty rather than unset.
    const Case cases[] = {
        {std::nullopt, false, "", ""},
        {MediaSource::spotify(), true, "Spotify", "spotify"},
        {MediaSource::appleMusic(), true, "Music", "appleMusic"},
        {MediaSource::system("org.videolan.vlc", "VLC"), true, "VLC", "system:org.videolan.vlc"},
        {MediaSource::browserExtension("com.google.Chrome", "YouTube"), true, "YouTube", "extension:com.google.Chrome"},
    };
    for (const auto& c : cases) {
        NowPlayingSnapshot snapshot;
        snapshot.source = c.source;
        snapshot.trackID = "abc";
        snapshot.title = "T";
        snapshot.artist = "A";
        snapshot.isPlaying = true;
        // The comparison at the end of the loop is between pointers, so the island must be handed
        // this very pixbuf; an equal copy would fail.
        snapshot.artwork = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 1, 1);
        auto island = IslandMediaFeed::islandSnapshot(snapshot);
        EXPECT_EQ(island.hasSource, c.hasSource);
        EXPECT_EQ(island.sourceName, c.name);
        EXPECT_EQ(island.storageKey, c.key);
        EXPECT_EQ(island.trackID, "abc");
        EXPECT_EQ(island.title, "T");
        EXPECT_EQ(island.artist, "A");
        EXPECT_TRUE(island.isPlaying);
        EXPECT_EQ(island.artwork, snapshot.artwork);
    }
    auto idle = IslandMediaFeed::islandSnapshot(NowPlayingSnapshot::idle());
    EXPECT_FALSE(idle.hasSource);
    EXPECT_FALSE(idle.isPlaying);
}

// An engine on a hand-turned clock whose one player, Spotify, plays track "abc".
std::shared_ptr<NowPlayingController> spotifyPlaying(const std::shared_ptr<test::ManualClock>& clock,
                                                     const std::shared_ptr<test::ManualScheduler>& scheduler)
{
    NowPlayingEnvironment env;
    env.clock = clock;
    // Both queues sit on the one scheduler, so a single runUntilIdle() carries work through the
    // engine's background side and its main side.
    env.queue = std::make_shared<test::ManualQueue>(scheduler);
    env.main = std::make_shared<test::ManualQueue>(scheduler);
    env.switches = test::switchesWithoutBridge();
    auto player = std::make_shared<test::FakeProvider>(MediaSource::spotify());
    // Set before the engine exists, so the first look at the player after start() already finds
    // the track.
    player->state = test::FakeProvider::track("abc", true);
    return NowPlayingController::create(ProviderList{player}, env);
}

TEST(IslandMediaFeed, PublishesWhatTheEngineDoes)
{
    auto clock = std::make_shared<test::ManualClock>();
    auto scheduler = std::make_shared<test::ManualScheduler>(clock);
    auto engine = spotifyPlaying(clock, scheduler);
    IslandMedia media;
    int published = 0;
    // Connected before the feed is built, so a signal sent from the feed's constructor counts too.
    // That is why the check below asks for at least two signals and not an exact number.
    media.snapshotChanged.connect([&] { ++published; });
    IslandMediaFeed feed(media, engine);
    // The engine has not been started, so attaching the feed must leave the island without a
    // source.
    EXPECT_FALSE(media.snapshot.hasSource);
    engine->start();
    scheduler->runUntilIdle();
    EXPECT_TRUE(media.snapshot.hasSource);
    EXPECT_EQ(media.snapshot.storageKey + "|" + media.snapshot.trackID, "spotify|abc");
    EXPECT_EQ(media.snapshot.title, "Title abc");
    EXPECT_GE(published, 2);

    // The lyrics pane follows the same track with its length and position, so timed lines can show.
    const auto& now = engine->snapshot();
    const auto playback = feed.lyricsPlayback();
    EXPECT_EQ(playback.artist, now.artist);
    // A zero length would cap the position below at zero and make that check say nothing about
    // time moving on.
    EXPECT_GT(playback.duration, 0);
    EXPECT_EQ(playback.duration, now.duration);
    EXPECT_EQ(playback.elapsed, now.elapsed);
    EXPECT_TRUE(playback.isPlaying);
    EXPECT_EQ(playback.sampledAt, now.sampledAt);
    // While playing, the position runs on from the sample and stops at the track's end: one second
    // after a sample at 10 of 200 it is 11, and after one at 199.5 it is 200.
    EXPECT_EQ(LyricsViewContent::position(playback, now.sampledAt + 1), std::min(now.duration, now.elapsed + 1));
}

TEST(IslandMediaFeed, TheSnapshotCarriesTheIconOfThePlayingApplication)
{
    auto workspace = std::make_shared<test::FakeWorkspace>();
    // Made at the size SourceIcon uses, because the test later expects this same pixbuf object
    // back, not a scaled copy.
    workspace->icon = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, SourceIcon::pixels, SourceIcon::pixels);
    const std::string id = MediaSource::spotify().bundleIdentifier();
    // Spotify is the one application this desktop knows, which is what makes the lookup for
    // "org.example.player" below come back empty.
    workspace->known = {id};
    SourceIcon icons(workspace);

    // Idle: no source, no icon, and nothing is asked of the desktop.
    auto clock = std::make_shared<test::ManualClock>();
    auto scheduler = std::make_shared<test::ManualScheduler>(clock);
    auto engine = spotifyPlaying(clock, scheduler);
    IslandMedia media;
    IslandMediaFeed feed(media, engine, &icons);
    EXPECT_FALSE(media.snapshot.sourceIcon);
    EXPECT_EQ(workspace->pathQuestions, 0);

    engine->start();
    scheduler->runUntilIdle();
    ASSERT_TRUE(media.snapshot.hasSource);
    EXPECT_EQ(media.snapshot.sourceIcon, workspace->icon);
    // The whole list is compared, so a second load of the same path would fail here even though
    // the engine may publish several snapshots for one source.
    EXPECT_EQ(workspace->iconPaths, std::vector<std::string>{"/apps/" + id});

    // A source whose application is not installed has none; the label then shows its name alone.
    NowPlayingSnapshot unknown;
    unknown.source = MediaSource::system("org.example.player", "Player");
    unknown.title = "T";
    EXPECT_FALSE(IslandMediaFeed::islandSnapshot(unknown, &icons).sourceIcon);
    // This snapshot does have a known source; it lacks an icon because the icons argument was left
    // out.
    EXPECT_FALSE(IslandMediaFeed::islandSnapshot(engine->snapshot()).sourceIcon) << "no icons asked for";
}

TEST(IslandMediaFeed, TheAccentFollowsWhatPlaysAndTheAccentSettings)
{
    auto clock = std::make_shared<test::ManualClock>();
    auto scheduler = std::make_shared<test::ManualScheduler>(clock);
    auto engine = spotifyPlaying(clock, scheduler);
    // Set before the feed is built, since the feed works out a first accent while nothing is
    // playing.
    Preferences::shared().accentMode = AccentMode::artwork;
    IslandMedia media;
    IslandMediaFeed feed(media, engine);
    EXPECT_EQ(media.accent, AppAccentColor::fallback) << "nothing plays yet";
    engine->start();
    scheduler->runUntilIdle();
    EXPECT_EQ(media.snapshot.sourceKind, AccentSubject::Source::spotify);
    EXPECT_EQ(media.accent, AccentPalette::spotifyColor) << "the player's colour without artwork";
    // The colour is written before the mode, so it is in place when custom mode takes effect. No
    // scheduler run follows: the accent must have changed by the time the assignment returns.
    Preferences::shared().customAccentHex = "#102030";
    Preferences::shared().accentMode = AccentMode::custom;
    // Each pair of hex digits becomes a share of 255, so 0x10 is 16 / 255, about 0.063, and alpha
    // is 1.
    EXPECT_EQ(media.accent, (Rgb{0x10 / 255.0, 0x20 / 255.0, 0x30 / 255.0, 1})) << "the user's own colour";
    Preferences::shared().accentMode = AccentMode::artwork;
    EXPECT_EQ(media.accent, AccentPalette::spotifyColor);
}

TEST(IslandMediaFeed, SettingsChangesReachTheSwitchesButNeverStartTheBridge)
{
    // Created without an environment, so the engine brings its own defaults, including the real
    // bridge server that the cast below relies on. It is never started in this test.
    auto engine = NowPlayingController::create(ProviderList{});
    IslandMedia media;
    IslandMediaFeed feed(media, engine);
    // A reference to the engine's own switches, so the checks below see what the feed wrote
    // without fetching them again.
    auto& switches = *engine->environment().switches;
    auto server = std::dynamic_pointer_cast<BrowserBridgeServer>(engine->environment().browserBridge);
    ASSERT_TRUE(server);

    const auto port = test::LoopbackClient::freePort();
    Preferences::shared().enableMediaKeys = true;
    Preferences::shared().bridgePort = port;
    Preferences::shared().enableBrowserBridge = true;
    // The three values are written first and announced together, so one notification has to carry
    // them all to the switches.
    NotificationCenter::defaultCenter().post(Preferences::didChangeNotification);
    EXPECT_TRUE(switches.enableMediaKeys);
    EXPECT_EQ(switches.bridgePort, port);
    EXPECT_TRUE(switches.enableBrowserBridge);
    EXPECT_FALSE(server->isRunning());
    // Looks at the whole process rather than at the server object, so a listener left open by
    // another test in this binary would fail here as well.
    EXPECT_EQ(corvalune::test::listeningTcpPorts(::getpid()), std::set<std::uint16_t>{})
        << "this process listens on no port, neither the one set nor the default";

    Preferences::shared().enableSpotify = false;
    NotificationCenter::defaultCenter().post(Preferences::didChangeNotification);
    EXPECT_FALSE(switches.enableSpotify);
    EXPECT_FALSE(engine->environment().runner) << "no script runner, so no osascript";
}

} // namespace
} // namespace corvalune::app
