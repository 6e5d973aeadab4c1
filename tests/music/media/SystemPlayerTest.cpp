// The system player over scripted power assertions, running applications, element trees and scripts.

#include "Corvalune/music/media/SystemPlayerProvider.hpp"

#include "FakeAX.hpp"
#include "FakeRunner.hpp"
#include "FakeWorkspace.hpp"
#include "LogCapture.hpp"
#include "ManualScheduler.hpp"

#include <gtest/gtest.h>

namespace corvalune::app {
namespace {

using test::FakeRunner;
using test::FakeWorkspace;

// Drives one SystemPlayerProvider through fakes that the fixture owns and the tests edit in place.
// A test sets the running applications and the power assertions held by each pid, polls with
// fetchState, then checks the returned state, the detected process and the recorded scripts, keys
// or button presses. The provider remembers the application it last detected, so the order of
// polls within a test matters, and commands act on what an earlier poll found. Time is a manual
// clock, which the browser scan test advances by hand.
class Assertions final : public PowerAssertions {
public:
    std::optional<ByProcess> list = ByProcess{};
    std::optional<ByProcess> byProcess() override { return list; }
};

class Trust final : public AccessibilityTrust {
public:
    // Starts out false, so window titles and media keys stay blocked until a test sets it. The
    // provider shares this object, so a change counts from its next call.
    bool trusted = false;
    bool isTrusted() const override { return trusted; }
};

class KeyRecorder final : public MediaKeySink {
public:
    std::vector<std::uint32_t> data;
    void post(std::uint32_t flags, std::uint32_t data1) override
    {
        // Keeps key-down events only, one entry per posted key. The key code sits above the low 16
        // bits, so 0x100A00 is stored as 16; the release, sent with 0xB00, is dropped.
        if (flags == 0xA00) data.push_back(data1 >> 16);
    }
};

class SystemPlayer : public ::testing::Test {
protected:
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    // Takes the clock in its initializer, so the clock has to be declared before it.
    std::shared_ptr<test::ManualScheduler> scheduler = std::make_shared<test::ManualScheduler>(clock);
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<Assertions> assertions = std::make_shared<Assertions>();
    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
    std::shared_ptr<Trust> trust = std::make_shared<Trust>();
    std::shared_ptr<test::FakeAX> ax = std::make_shared<test::FakeAX>();
    std::shared_ptr<KeyRecorder> keys = std::make_shared<KeyRecorder>();
    MediaSwitchesRef switches = std::make_shared<MediaSwitches>();
    test::LogCapture log;
    std::unique_ptr<SystemPlayerProvider> provider;

    // Hands the provider shared pointers to the fixture's fakes, so later edits in a test reach
    // it. Calling this again replaces the provider, and with it the remembered player, but leaves
    // the fakes as they are.
    void SetUp() override
    {
        SystemPlayerServices services;
        services.switches = switches;
        services.workspace = workspace;
        services.assertions = assertions;
        services.runner = runner;
        // Volume scripts go through the same runner as the title scripts, so runner->reads counts
        // both.
        services.systemVolume = SystemVolume::scripted(runner);
        services.mediaKeys = std::make_shared<MediaKeys>(trust, keys, nullptr);
        services.trust = trust;
        services.ax = ax;
        services.clock = clock;
        services.main = std::make_shared<test::ManualQueue>(scheduler);
        // The row "this app never as owner" uses this same identifier; the two must stay equal for
        // it to test anything.
        services.ownBundleIdentifier = "com.velmor.corvalune.terminal";
        provider = std::make_unique<SystemPlayerProvider>(services);
    }
    // Adds to whatever the pid already holds. The list must have a value here, since it is
    // dereferenced unchecked.
    void holds(pid_t pid, std::string name) { (*assertions->list)[pid].push_back(std::move(name)); }
    // Reports what the last poll left behind; it does not poll by itself.
    std::optional<pid_t> detected() const
    {
        auto app = provider->detectedApp();
        return app ? std::optional<pid_t>(app->pid) : std::nullopt;
    }
};

TEST_F(SystemPlayer, Candidates)
{
    struct Case {
        const char* name;
        std::vector<RunningApplication> apps;
        std::vector<std::pair<pid_t, std::string>> held;
        std::optional<pid_t> chosen;
    };
    // The holder of an assertion need not be the player. In "named application" pid 20 holds it
    // without a bundle identifier, but the text names com.apple.Safari, so pid 10 is chosen. In
    // "trimmed name" the holder, pid 5, is not even listed; the dots and "-(1)" around org.x are
    // stripped before the lookup.
    const Case cases[] = {
        {"any case", {FakeWorkspace::app(10, "org.videolan.vlc", "VLC")}, {{10, "VLC Playing Audio"}}, 10},
        {"no phrase", {FakeWorkspace::app(10, "org.videolan.vlc", "VLC")}, {{10, "Prevent sleep"}}, std::nullopt},
        {"named application",
         {FakeWorkspace::app(10, "com.apple.Safari", "Safari"), RunningApplication{20, {}, {}, false, {}, false}},
         {{20, "WebKit Media Playback for application.com.apple.Safari: tab"}},
         10},
        {"music app never",
         {FakeWorkspace::app(10, "com.apple.Music"), FakeWorkspace::app(12, "com.spotify.client"),
          RunningApplication{11, {}, {}, false, {}, false}},
         {{10, "audio playback"}, {11, "HTMLMediaElement application.com.spotify.client"}},
         std::nullopt},
        {"this app never as owner",
         {FakeWorkspace::app(10, "com.velmor.corvalune.terminal")},
         {{10, "media playback"}},
         std::nullopt},
        {"prohibited owner",
         {RunningApplication{10, "x.agent", {}, false, {}, true}},
         {{10, "media playback"}},
         std::nullopt},
        {"trimmed name", {FakeWorkspace::app(10, "org.x")}, {{5, "playing audio application..org.x-(1)"}}, 10},
    };
    for (const auto& c : cases) {
        // A new provider for each row. With the old one, "no phrase" would find VLC still running
        // as pid 10, remembered from the row before, and report it as paused.
        SetUp();
        assertions->list = PowerAssertions::ByProcess{};
        workspace->apps = c.apps;
        for (auto& [pid, name] : c.held) holds(pid, name);
        auto state = provider->fetchState();
        EXPECT_EQ(state.has_value(), c.chosen.has_value()) << c.name;
        EXPECT_EQ(detected(), c.chosen) << c.name;
        if (state) {
            EXPECT_TRUE(state->isPlaying) << c.name;
            // The id starts with the pid of the player, not of the holder: 10 and not 20 for
            // "named application".
            EXPECT_EQ(state->trackID, std::to_string(*c.chosen) + "|" + state->title) << "the chosen process";
        }
    }
}

TEST_F(SystemPlayer, ChoiceAmongCandidates)
{
    // The higher pid comes first in both the applications and the assertions, so picking by list
    // order would fail the first check.
    workspace->apps = {FakeWorkspace::app(30, "b.player"), FakeWorkspace::app(20, "a.player")};
    holds(30, "media playback");
    holds(20, "media playback");
    provider->fetchState();
    EXPECT_EQ(detected(), 20) << "the lower pid";
    workspace->frontmost = FakeWorkspace::app(30, "b.player");
    provider->fetchState();
    EXPECT_EQ(detected(), 30) << "frontmost wins";
    workspace->frontmost.reset();
    // Both still hold assertions and neither is in front, so the pid rule alone would go back to
    // 20. Having been reported last outranks it, which keeps the choice from jumping between
    // polls.
    provider->fetchState();
    EXPECT_EQ(detected(), 30) << "then the last reported";
}

TEST_F(SystemPlayer, StoppedPlayerAndTheBrowserScan)
{
    workspace->apps = {FakeWorkspace::app(10, "org.x", "X Player"), FakeWorkspace::app(11, "com.google.Chrome")};
    holds(10, "media playback");
    auto state = provider->fetchState();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->title, "X Player");
    EXPECT_EQ(state->trackID, "10|X Player");
    // The application still runs but holds nothing, which is reported as paused rather than gone.
    assertions->list->clear();
    runner->reads.clear();
    // Polls twice, because the paused state has to last and not just cover the first poll after
    // the stop.
    for (int poll = 0; poll < 2; ++poll) {
        state = provider->fetchState();
        ASSERT_TRUE(state);
        EXPECT_FALSE(state->isPlaying);
        EXPECT_EQ(state->title, "X Player");
    }
    EXPECT_EQ(runner->reads.size(), 2u) << "only the system volume, no titles";

    // It quits: the browsers are scanned at most every 4 s.
    workspace->apps.erase(workspace->apps.begin());
    runner->reads.clear();
    // This poll spends the one read counted below on Chrome, gets no player from it and starts the
    // 4 s wait.
    EXPECT_FALSE(provider->fetchState());
    EXPECT_FALSE(provider->detectedApp());
    clock->advance(3.9);
    EXPECT_FALSE(provider->fetchState());
    EXPECT_EQ(runner->reads.size(), 1u);
    // Brings the total to 3.9 + 0.1 = 4 s, where the next scan is allowed.
    clock->advance(0.1);
    // Tells the tab title script by a fragment of its text; other scripts, such as the volume one,
    // get 42.
    runner->answer = [](const std::string& script) {
        return FakeRunner::output(
            script.find("of aTab) as text") != std::string::npos ? "(3) Song - Band - YouTube Music" : "42");
    };
    state = provider->fetchState();
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->isPlaying);
    // The leading "(3)" and the trailing "YouTube Music" are removed before the rest is split into
    // title and artist.
    EXPECT_EQ(state->title, "Song");
    EXPECT_EQ(state->artist, "Band");
    EXPECT_EQ(state->trackID, "11|Song");
    EXPECT_EQ(log.lines().back(), "[DEBUG] Recovered paused player from Google Chrome: \"Song\"");
}

TEST_F(SystemPlayer, WindowTitles)
{
    workspace->apps = {FakeWorkspace::app(10, "org.x", "X Player")};
    holds(10, "media playback");
    auto root = ax->app(10);
    auto window = ax->add(root, "AXWindow", "Track - Artist");
    ax->nodes[root].attributes["AXFocusedWindow"] = window;
    EXPECT_EQ(provider->fetchState()->title, "X Player") << "untrusted: no window titles";
    EXPECT_EQ(provider->fetchState()->trackID, "10|X Player");
    trust->trusted = true;
    auto state = provider->fetchState();
    EXPECT_EQ(state->title, "Track");
    EXPECT_EQ(state->artist, "Artist");
    EXPECT_EQ(state->trackID, "10|Track") << "the artist is no part of it";
    // An empty title on the focused window counts as none, so the search moves on to AXWindows,
    // skips the same empty window there and takes "Other - One".
    ax->nodes[window].attributes["AXTitle"] = std::string("");
    auto second = ax->add(0, "AXWindow", "Other - One");
    ax->nodes[root].attributes["AXWindows"] = std::vector<AXElement>{window, second};
    EXPECT_EQ(provider->fetchState()->title, "Other");
    EXPECT_EQ(provider->fetchState()->trackID, "10|Other") << "a new title, a new track";
    // A title that leaves nothing: the name stands in, and the track id keeps the empty title.
    ax->nodes[second].attributes["AXTitle"] = std::string("\u266A");
    state = provider->fetchState();
    EXPECT_EQ(state->title, "\u266A");
    EXPECT_EQ(state->trackID, "10|\u266A");
}

TEST_F(SystemPlayer, VolumeReadings)
{
    struct Case {
        ScriptResult answer;
        std::optional<double> volume;
    };
    // System readings are percentages, with a comma accepted as the decimal mark: "37,5" becomes
    // 0.375. Results are clamped to 0 through 1, while unreadable text or a failed script gives no
    // volume instead of zero.
    const Case cases[] = {{FakeRunner::output("37,5"), 0.375},
                          {FakeRunner::output("150"), 1.0},
                          {FakeRunner::output("-3"), 0.0},
                          {FakeRunner::output("x"), std::nullopt},
                          {FakeRunner::failure(), std::nullopt}};
    workspace->apps = {FakeWorkspace::app(10, "org.x")};
    holds(10, "media playback");
    for (const auto& c : cases) {
        runner->answer = [&](const std::string&) { return c.answer; };
        auto state = provider->fetchState();
        EXPECT_EQ(state->volume, c.volume);
        EXPECT_EQ(state->volumeScope, VolumeScope::system);
        EXPECT_EQ(runner->reads.back(), ScriptedSystemVolume::readScript);
    }
    workspace->apps = {FakeWorkspace::app(10, "org.videolan.vlc", "VLC")};
    // The player's own reading is already a fraction here, so "0,5" stays 0.5; on the system's
    // percent scale it would be 0.005.
    runner->answer = [](const std::string&) { return FakeRunner::output("0,5"); };
    auto state = provider->fetchState();
    EXPECT_EQ(state->volume, 0.5);
    EXPECT_EQ(state->volumeScope, VolumeScope::player);
    EXPECT_EQ(runner->reads.back(), ScriptablePlayerVolume::forBundleIdentifier("org.videolan.vlc")->readScript());
}

TEST_F(SystemPlayer, Commands)
{
    // Nothing has been polled yet, so there is no target application and only the media key is
    // left to try.
    provider->playPause();
    EXPECT_TRUE(keys->data.empty()) << "keys need trust too";
    trust->trusted = true;
    provider->playPause();
    EXPECT_EQ(keys->data, std::vector<std::uint32_t>{16}) << "no target: the media key";
    // Without a target the volume command goes to the system volume.
    provider->setVolume(0.256);
    EXPECT_EQ(runner->commands.back(), ScriptedSystemVolume::writeScript(0.256));

    workspace->apps = {FakeWorkspace::app(10, "org.videolan.vlc", "VLC")};
    holds(10, "media playback");
    auto root = ax->app(10);
    auto play = ax->add(root, "AXButton", "Play");
    ax->add(root, "AXButton", "Next");
    // The commands below need this poll: it makes pid 10 the target whose buttons are searched.
    provider->fetchState();
    keys->data.clear();
    provider->playPause();
    EXPECT_EQ(ax->pressed, std::vector<AXElement>{play});
    EXPECT_TRUE(keys->data.empty());
    ax->nodes[play].pressFails = true;
    provider->playPause();
    EXPECT_EQ(keys->data, std::vector<std::uint32_t>{16}) << "a failed press falls back to the key";
    // The tree has only Play and Next, so this falls back to key 18. The earlier 16 is still in
    // the list because it was not cleared.
    provider->previousTrack();
    EXPECT_EQ(keys->data, (std::vector<std::uint32_t>{16, 18})) << "no previous button";
    provider->setVolume(0.25);
    EXPECT_EQ(runner->commands.back(),
              ScriptablePlayerVolume::forBundleIdentifier("org.videolan.vlc")->writeScript(0.25));
    EXPECT_EQ(provider->source(), MediaSource::system("org.videolan.vlc", "VLC"));
}

TEST_F(SystemPlayer, ArtworkArrivesLaterOnTheMainQueue)
{
    workspace->icon = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 1, 1);
    workspace->apps = {FakeWorkspace::app(10, "org.x")};
    holds(10, "media playback");
    provider->fetchState();
    bool called = false;
    ImageRef got;
    provider->loadArtwork({}, [&](ImageRef image) {
        called = true;
        got = image;
    });
    // The image is delivered through the main queue, which sits on the manual scheduler, so the
    // callback waits until the scheduler runs.
    EXPECT_FALSE(called);
    scheduler->runUntilIdle();
    EXPECT_TRUE(called);
    EXPECT_EQ(got, workspace->icon);
}

TEST_F(SystemPlayer, SwitchedOff)
{
    workspace->apps = {FakeWorkspace::app(10, "org.x")};
    holds(10, "media playback");
    provider->fetchState();
    switches->enableSystemPlayer = false;
    // With the switch on, this would turn the player into a paused one. Switched off, the poll
    // returns nothing and leaves the detected application untouched.
    assertions->list->clear();
    EXPECT_FALSE(provider->fetchState());
    EXPECT_EQ(detected(), 10) << "left as it was";
    EXPECT_TRUE(provider->isRunning());
}

} // namespace
} // namespace corvalune::app
