// The engine with its default five players over fakes: poll order, publication and command routing, and
// the browser bridge following the preferences.

#include "Corvalune/music/media/AppleMusicProvider.hpp"
#include "Corvalune/music/media/ArtworkSource.hpp"
#include "Corvalune/music/media/BrowserBridgeServer.hpp"
#include "Corvalune/music/media/BrowserExtensionProvider.hpp"
#include "Corvalune/music/media/BrowserScriptProvider.hpp"
#include "Corvalune/music/media/NowPlayingController.hpp"
#include "Corvalune/music/media/SpotifyProvider.hpp"
#include "Corvalune/music/media/SystemPlayerProvider.hpp"

#include "FakeRunner.hpp"
#include "FakeScriptObject.hpp"
#include "FakeWorkspace.hpp"
#include "LogCapture.hpp"
#include "LoopbackClient.hpp"
#include "ManualScheduler.hpp"
#include "tests/support/ListeningPorts.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvalune::app {
namespace {

// Builds a fresh engine over fakes before each test and keeps a handle on each fake, so a test can
// script a player, drive time by hand and then read the engine's snapshot. The clock, scheduler
// and both queues belong together: work the engine queues runs when the test calls advance or
// runUntilIdle, which is why assertions on a snapshot come after one of those calls.
class DefaultPlayers : public ::testing::Test {
protected:
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    std::shared_ptr<test::ManualScheduler> scheduler = std::make_shared<test::ManualScheduler>(clock);
    std::shared_ptr<test::FakeRunner> runner = std::make_shared<test::FakeRunner>();
    std::shared_ptr<test::FakeScriptedPlayers> players = std::make_shared<test::FakeScriptedPlayers>();
    std::shared_ptr<test::FakeWorkspace> workspace = std::make_shared<test::FakeWorkspace>();
    // The engine's environment holds this same object, so a test can still change a switch after
    // SetUp has built the engine.
    MediaSwitchesRef switches = std::make_shared<MediaSwitches>();
    test::LogCapture log;
    std::shared_ptr<NowPlayingController> engine;

    void SetUp() override
    {
        NowPlayingEnvironment env;
        env.clock = clock;
        // Both queues draw on the one scheduler, so background polling and main-thread publication
        // run in a single controlled order.
        env.queue = std::make_shared<test::ManualQueue>(scheduler);
        env.main = std::make_shared<test::ManualQueue>(scheduler);
        // A port of its own: the default one is checked to stay closed by tests running beside these.
        switches->bridgePort = test::LoopbackClient::freePort();
        env.switches = switches;
        env.workspace = workspace;
        env.runner = runner;
        env.scriptedPlayers = players;
        env.systemVolume = SystemVolume::scripted(runner);
        // The nullopt asks for the default players; an empty ProviderList would be kept as an
        // engine with none.
        engine = NowPlayingController::create(std::nullopt, env);
    }
    // Gives null when the environment's bridge is absent or of another type; FiveInPollOrder
    // asserts that the default engine does have a real server.
    std::shared_ptr<BrowserBridgeServer> server() const
    {
        return std::dynamic_pointer_cast<BrowserBridgeServer>(engine->environment().browserBridge);
    }
};

// The position in the list is part of the contract: the artwork test below also picks its players
// by index.
TEST_F(DefaultPlayers, FiveInPollOrder)
{
    const auto& list = engine->providers();
    // Asserted rather than expected, because the indexing below would run past the end of a
    // shorter list.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_TRUE(std::dynamic_pointer_cast<BrowserExtensionProvider>(list[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<AppleMusicProvider>(list[1]));
    EXPECT_TRUE(std::dynamic_pointer_cast<SpotifyProvider>(list[2]));
    EXPECT_TRUE(std::dynamic_pointer_cast<BrowserScriptProvider>(list[3]));
    EXPECT_TRUE(std::dynamic_pointer_cast<SystemPlayerProvider>(list[4]));
    ASSERT_TRUE(server());
    EXPECT_FALSE(server()->isRunning()) << "made with the engine, not started";
}

// The shared fetcher is process-wide, so it is set just while the engine is built and then
// cleared. The requests still arrive afterwards, which shows that the players took their fetcher
// at construction.
TEST(DefaultPlayersArtwork, TheAppsFetcherServesEveryPlayer)
{
    // Declared before the engine, so it outlives the fetcher copies that refer to it.
    std::vector<std::string> asked;
    setSharedArtworkFetcher([&](const std::string& url, std::function<void(ImageRef)> completion) {
        asked.push_back(url);
        completion({});
    });
    NowPlayingEnvironment env;
    env.clock = std::make_shared<test::ManualClock>();
    env.workspace = std::make_shared<test::FakeWorkspace>();
    env.runner = std::make_shared<test::FakeRunner>();
    // Never the default bridge port, which tests running beside this one check stays closed.
    auto switches = std::make_shared<MediaSwitches>();
    switches->bridgePort = test::LoopbackClient::freePort();
    env.switches = switches;
    auto engine = NowPlayingController::create(std::nullopt, env);
    setSharedArtworkFetcher({});
    ProviderState state;
    state.artworkURL = "https://example.com/cover.jpg";
    int answered = 0;
    // The fake fetcher answers inside the call, so all three completions have run when the loop
    // ends and no queue needs driving.
    for (auto index : {0, 2, 3}) engine->providers()[index]->loadArtwork(state, [&](ImageRef) { ++answered; });
    EXPECT_EQ(answered, 3);
    EXPECT_EQ(asked, std::vector<std::string>(3, "https://example.com/cover.jpg"))
        << "extension, Spotify and browser tab fetch through the app's artwork cache";
}

TEST_F(DefaultPlayers, NothingAnywhere)
{
    engine->start();
    scheduler->advance(10);
    EXPECT_TRUE(engine->snapshot() == NowPlayingSnapshot::idle());
    EXPECT_EQ(engine->controllingProvider(), nullptr);
    // The bridge switch was left at its default for this start, so the test stops the server
    // itself.
    server()->stop();
}

TEST_F(DefaultPlayers, SpotifyPlayingIsPublishedAndControlled)
{
    auto app = std::make_shared<test::FakeScriptObject>();
    auto track = std::make_shared<test::FakeScriptObject>();
    // Spotify's duration comes in milliseconds and its position in seconds, so the 180000 set on
    // the track below is published as 180.
    app->members = {
        {"playerState", fourCharCode("kPSP")}, {"currentTrack", ScriptObjectRef(track)}, {"playerPosition", 1.0}};
    app->commands = {"playpause", "nextTrack"};
    track->members = {{"name", std::string("Song")}, {"id", std::string("abc")}, {"duration", std::int64_t(180000)}};
    players->running["com.spotify.client"] = app;
    // Must come before start, so that this test needs no bridge.
    switches->enableBrowserBridge = false;
    engine->start();
    scheduler->runUntilIdle();
    ASSERT_TRUE(engine->snapshot().source);
    EXPECT_EQ(*engine->snapshot().source, MediaSource::spotify());
    EXPECT_EQ(NowPlayingController::songKey(*engine->snapshot().source, engine->snapshot().trackID), "spotify|abc");
    EXPECT_EQ(engine->snapshot().duration, 180);
    engine->nextTrack();
    // Polling has already read from the same fake, but writes() leaves reads out, so the one
    // command stands alone.
    EXPECT_EQ(app->writes(), std::vector<std::string>{"send nextTrack (1)"});
}

TEST_F(DefaultPlayers, ExtensionReportThroughTheBridge)
{
    const auto port = test::LoopbackClient::freePort();
    switches->bridgePort = port;
    // Applying the preferences starts the server by itself; the engine's polling has not begun
    // yet.
    engine->applyBridgePreferences();
    ASSERT_TRUE(server()->isRunning());
    {
        test::LoopbackClient client(port);
        const std::string body =
            R"({"title":"Tab Song","artist":"Band","album":"","duration":100,"position":3,"playing":true,"source":"YouTube"})";
        client.send("POST /now-playing HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: moz-extension://id\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body);
        // The reply to a report carries the command waiting for the page, and none has been given
        // yet.
        EXPECT_NE(client.readToEnd().find(R"({"command":"none"})"), std::string::npos);
    }
    // The report was posted before this, so the first poll already finds a song in the bridge.
    engine->start();
    scheduler->runUntilIdle();
    ASSERT_TRUE(engine->snapshot().source);
    EXPECT_EQ(engine->snapshot().source->storageKey(), "extension:com.google.Chrome");
    // The shown name comes from the report's source field, while the storage key names the
    // browser.
    EXPECT_EQ(engine->snapshot().source->displayName(), "YouTube");
    EXPECT_EQ(engine->snapshot().title, "Tab Song");
    engine->seek(0.5);
    // The engine's seek takes a fraction of the song: 0.5 of the reported 100 seconds is 50. The
    // command waits in the server for the extension to collect it.
    EXPECT_EQ(server()->pendingCommand(), (BrowserCommand{"seek", 50.0}));
    // Switched off: the bridge stops and forgets.
    switches->enableBrowserBridge = false;
    engine->applyBridgePreferences();
    EXPECT_FALSE(server()->isRunning());
    // Looks at the whole process, so a listening socket left open by anything else in it would
    // fail this too.
    EXPECT_EQ(corvalune::test::listeningTcpPorts(::getpid()), std::set<std::uint16_t>{});
    EXPECT_FALSE(server()->pendingCommand());
}

TEST(EmptyEngine, BuildsNoPlayersAndStartsNothing)
{
    // Capturing starts before the engine is made, so a line logged during construction would be
    // caught.
    test::LogCapture log;
    auto engine = NowPlayingController::create(ProviderList{});
    EXPECT_TRUE(engine->providers().empty()) << "an empty list stands as given, not replaced by the default players";
    EXPECT_TRUE(engine->snapshot() == NowPlayingSnapshot::idle());
    // The bridge server is made even without players, but it stays stopped.
    auto server = std::dynamic_pointer_cast<BrowserBridgeServer>(engine->environment().browserBridge);
    ASSERT_TRUE(server);
    EXPECT_FALSE(server->isRunning());
    EXPECT_FALSE(engine->environment().runner) << "no script runner is made";
    EXPECT_TRUE(log.lines().empty());
}

} // namespace
} // namespace corvalune::app
