// The player pane's control rules over hand-made snapshots: when the player shows, the scrubber's position
// and drag, which buttons show with which symbols, tooltips and strength, what each press sends (or that it
// leads to the permission instead), the trailing control, the volume control's mute memory, and the
// settings button's notification.
#include "Corvalune/music/extras/NowPlayingControls.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace corvalune::app {
namespace {

using Control = NowPlayingControls::Control;
using Trailing = NowPlayingControls::Trailing;

// A fixed instant stands in for the present, so a test's offset from it is the whole distance
// between sample and question and no real clock enters.
constexpr Instant t0 = 1'800'000'000.0;

// The baseline leaves volume, shuffle and repeat untouched, and later tests rely on that: each
// adds only the field it is about. Passing distantPast as the sample time stands for a snapshot
// that doesn't say when it was taken.
NowPlayingSnapshot playing(double elapsed = 30, double duration = 200, Instant sampledAt = t0)
{
    NowPlayingSnapshot s;
    s.source = MediaSource::spotify();
    s.trackID = "t";
    s.title = "Song";
    s.isPlaying = true;
    s.elapsed = elapsed;
    s.duration = duration;
    s.sampledAt = sampledAt;
    return s;
}

TEST(NowPlayingControls, ThePlayerShowsOnlyWithASourceAndATitle)
{
    NowPlayingSnapshot s = playing();
    EXPECT_TRUE(NowPlayingControls::showsPlayer(s));
    // The source stays set, so the title alone turns the next answer to false.
    s.title.clear();
    EXPECT_FALSE(NowPlayingControls::showsPlayer(s)) << "a source but an empty title: the empty state";
    EXPECT_FALSE(NowPlayingControls::showsPlayer(NowPlayingSnapshot::idle()));
    EXPECT_EQ(NowPlayingControls::openTooltip(playing()), "Open Spotify");
}

// The shown position is the reported one plus the time since the sample: 30 s sampled at t0 and
// asked for 10 s later gives 40, and 40 of 200 is 0.2. It runs on only while the song plays, has a
// duration and has a sample time.
TEST(NowPlayingControls, TheScrubberRunsOnWhilePlayingAndStopsAtTheEnd)
{
    struct Row {
        const char* name;
        NowPlayingSnapshot snapshot;
        double later; // seconds after t0
        double elapsed;
        double fraction;
    };
    // Still sampled at t0, so only the play flag holds the position at 30 in the paused row.
    NowPlayingSnapshot paused = playing();
    paused.isPlaying = false;
    // After 1000 s the running position stops at the duration, 200, not 1030. A reported 300 of
    // 200 with no sample time is passed through as it is, and only its fraction is held to 1. With
    // no duration the fraction is 0, which avoids a division by zero.
    const Row rows[] = {
        {"ten seconds on", playing(30, 200), 10, 40, 0.2},
        {"however late the next snapshot", playing(30, 200), 1000, 200, 1},
        {"no sample time", playing(30, 200, distantPast), 10, 30, 0.15},
        {"paused", paused, 10, 30, 0.15},
        {"no duration", playing(30, 0), 10, 30, 0},
        {"elapsed beyond the end", playing(300, 200, distantPast), 0, 300, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(NowPlayingControls::elapsed(row.snapshot, t0 + row.later), row.elapsed);
        EXPECT_DOUBLE_EQ(NowPlayingControls::fraction(row.snapshot, t0 + row.later, std::nullopt), row.fraction);
    }
    // The position alone would give 30 / 200 = 0.15; the third argument, when present, replaces it
    // outright.
    EXPECT_DOUBLE_EQ(NowPlayingControls::fraction(playing(), t0, 0.75), 0.75) << "a drag wins";
}

TEST(NowPlayingControls, DraggingPinsTheFractionAndReleaseSeeksOnce)
{
    std::vector<double> seeks;
    NowPlayingCommands commands;
    commands.seek = [&](double f) { seeks.push_back(f); };
    ScrubDrag drag;
    // The fraction is x over the bar's width, held to 0 to 1: -40 gives 0, 50 / 200 gives 0.25,
    // 400 gives 1 and 100 / 200 gives 0.5. The 180 s duration plays no part in it.
    const std::pair<double, double> moves[] = {{-40, 0}, {50, 0.25}, {400, 1}, {100, 0.5}};
    for (const auto& [x, fraction] : moves) {
        drag.change(x, 200, 180);
        EXPECT_EQ(drag.fraction(), fraction) << x;
    }
    EXPECT_TRUE(seeks.empty()) << "nothing is sent while dragging";
    drag.release(commands);
    // The first release clears the drag, so this one has no fraction left to send.
    drag.release(commands);
    // The command carries the fraction of the song, not seconds: 0.5, not 90. Only the last
    // position counts, none of the earlier moves.
    EXPECT_EQ(seeks, std::vector<double>{0.5});
    EXPECT_EQ(drag.fraction(), std::nullopt);

    // Either a zero duration or a zero width must leave the drag without a fraction. Otherwise the
    // release below would send a second seek, or the position would be divided by zero.
    drag.change(50, 200, 0); // nothing to seek in
    drag.change(50, 0, 180); // no bar yet
    drag.release(commands);
    EXPECT_EQ(seeks.size(), 1u);
}

TEST(NowPlayingControls, ButtonsFollowTheSnapshotAndThePlayersReach)
{
    // Each button becomes one line of text, so a single comparison covers the order, symbols,
    // tooltips, states and strength, and a failure prints readably.
    auto describe = [](const std::vector<NowPlayingControls::Button>& buttons) {
        std::vector<std::string> out;
        for (const auto& b : buttons) {
            char strength[16];
            // One decimal is enough to tell 0.3 from 1.0, and it keeps floating-point noise out of
            // the text comparison.
            std::snprintf(strength, sizeof strength, "%.1f", b.opacity);
            out.push_back(b.symbol + "|" + b.tooltip + "|" + (b.isOn ? "on" : "off") + "|" +
                          (b.enabled ? "enabled" : "disabled") + "|" + strength);
        }
        return out;
    };
    NowPlayingSnapshot plain = playing();
    EXPECT_EQ(describe(NowPlayingControls::playbackButtons(plain, true)),
              (std::vector<std::string>{"backward.end.fill|Previous|off|enabled|1.0",
                                        "pause.fill|Pause|off|enabled|1.0", "forward.end.fill|Next|off|enabled|1.0"}))
        << "no shuffle or repeat reported: neither mode button";

    // Paused, so the middle button offers Play. Reporting both modes puts shuffle first and repeat
    // last, around the three transport buttons.
    NowPlayingSnapshot modes = playing();
    modes.isPlaying = false;
    modes.shuffle = true;
    modes.repeatMode = RepeatMode::one;
    EXPECT_EQ(
        describe(NowPlayingControls::playbackButtons(modes, true)),
        (std::vector<std::string>{"shuffle|Shuffle is on|on|enabled|1.0", "backward.end.fill|Previous|off|enabled|1.0",
                                  "play.fill|Play|off|enabled|1.0", "forward.end.fill|Next|off|enabled|1.0",
                                  "repeat.1|Repeating this song|on|enabled|1.0"}));
    // False is not the same as unreported: the shuffle button stays at the front and only its
    // tooltip and state change.
    modes.shuffle = false;
    const std::pair<RepeatMode, const char*> repeats[] = {{RepeatMode::off, "repeat|Repeat is off|off"},
                                                          {RepeatMode::all, "repeat|Repeat is on|on"}};
    for (const auto& [mode, text] : repeats) {
        modes.repeatMode = mode;
        const auto buttons = describe(NowPlayingControls::playbackButtons(modes, true));
        EXPECT_EQ(buttons.front(), "shuffle|Shuffle is off|off|enabled|1.0");
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test, and the enabled and strength parts of the line are left out of it.
        EXPECT_EQ(buttons.back().rfind(text, 0), 0u) << buttons.back();
    }

    // No controllable player: the transport is faint but pressable, the mode buttons disabled.
    modes.repeatMode = RepeatMode::all;
    for (const auto& b : NowPlayingControls::playbackButtons(modes, false)) {
        // The two kinds show the missing player differently: a mode button by being disabled at
        // full opacity, a transport button by its opacity alone, since its press still has
        // somewhere to lead.
        if (b.isModeButton) {
            EXPECT_FALSE(b.enabled) << b.symbol;
            EXPECT_DOUBLE_EQ(b.opacity, 1);
        } else {
            EXPECT_TRUE(b.enabled) << b.symbol;
            EXPECT_DOUBLE_EQ(b.opacity, 0.3) << b.symbol;
        }
    }
}

TEST(NowPlayingControls, PressesReachTheEngineOrThePermission)
{
    std::vector<std::string> sent;
    NowPlayingCommands c;
    // The name is captured by value because it is a parameter of the outer lambda and is gone by
    // the time the command runs. The list is captured by reference so that all commands write to
    // one record.
    auto record = [&](const char* name) { return [&sent, name] { sent.push_back(name); }; };
    c.toggleShuffle = record("shuffle");
    c.previousTrack = record("previous");
    c.playPause = record("playPause");
    c.nextTrack = record("next");
    c.cycleRepeat = record("repeat");
    c.requestAccessibility = record("accessibility");
    NotificationCenter center;
    int settings = 0;
    // Settings goes through the notification center and not through the commands, so it needs its
    // own counter.
    auto observed = center.observe(corvaluneShowSettings, [&] { ++settings; });

    struct Row {
        Control control;
        bool controllable;
        std::vector<std::string> sent;
    };
    // Without control the two mode buttons send nothing, while the three transport buttons ask for
    // the permission in place of their command. Settings sends no command in either case.
    const Row rows[] = {
        {Control::shuffle, true, {"shuffle"}},
        {Control::previous, true, {"previous"}},
        {Control::playPause, true, {"playPause"}},
        {Control::next, true, {"next"}},
        {Control::repeat, true, {"repeat"}},
        {Control::shuffle, false, {}},
        {Control::repeat, false, {}},
        {Control::previous, false, {"accessibility"}},
        {Control::playPause, false, {"accessibility"}},
        {Control::next, false, {"accessibility"}},
        {Control::settings, true, {}},
        {Control::settings, false, {}},
    };
    for (const Row& row : rows) {
        // Emptied for each row, so that a press is compared with its own effect and not with those
        // before it.
        sent.clear();
        NowPlayingControls::press(row.control, row.controllable, c, center);
        EXPECT_EQ(sent, row.sent) << static_cast<int>(row.control) << " controllable " << row.controllable;
    }
    // Two rows press settings, one with a controllable player and one without, and both must post.
    EXPECT_EQ(settings, 2) << "the settings button posts \"corvalune.showSettings\" each press";
    observed.disconnect();
}

// Control is decided before volume: with a volume of 0.4 but no control the result is still the
// enable button. An idle snapshot has no trailing control even when the player counts as
// controllable.
TEST(NowPlayingControls, TheTrailingControl)
{
    NowPlayingSnapshot s = playing();
    EXPECT_EQ(NowPlayingControls::trailing(s, false), Trailing::enableControls);
    EXPECT_EQ(NowPlayingControls::trailing(s, true), Trailing::visualizerAndName);
    s.volume = 0.4;
    EXPECT_EQ(NowPlayingControls::trailing(s, true), Trailing::volume);
    EXPECT_EQ(NowPlayingControls::trailing(s, false), Trailing::enableControls);
    EXPECT_EQ(NowPlayingControls::trailing(NowPlayingSnapshot::idle(), true), Trailing::none);
}

TEST(VolumeControl, SymbolsTooltipsAndTheMuteMemory)
{
    struct Row {
        double level;
        VolumeScope scope;
        const char* symbol;
        const char* mute;
    };
    // A level need not be exactly 0 to count as muted: 0.001 already shows the slash and offers
    // Unmute. The same 0.2 gives a different symbol for each scope, and the player's symbols gain
    // waves at 0.34 and 0.67.
    const Row rows[] = {
        {0, VolumeScope::player, "speaker.slash.fill", "Unmute"},
        {0.001, VolumeScope::system, "speaker.slash.circle.fill", "Unmute"},
        {0.2, VolumeScope::system, "speaker.wave.2.circle.fill", "Mute"},
        {0.2, VolumeScope::player, "speaker.fill", "Mute"},
        {0.34, VolumeScope::player, "speaker.wave.1.fill", "Mute"},
        {0.67, VolumeScope::player, "speaker.wave.2.fill", "Mute"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(VolumeControl::symbol(row.level, row.scope), row.symbol) << row.level;
        EXPECT_EQ(VolumeControl::muteTooltip(row.level), row.mute) << row.level;
    }
    EXPECT_EQ(VolumeControl::tooltip(VolumeScope::system), "System volume \u2014 this player has none of its own");
    EXPECT_EQ(VolumeControl::tooltip(VolumeScope::player), "Volume");

    std::vector<double> sent;
    VolumeControl volume([&](double v) { sent.push_back(v); });
    // The argument is the current level. An audible one is remembered and 0 is sent; a silent one
    // sends the remembered level, here 0.4.
    volume.pressMute(0.4); // mute
    volume.pressMute(0); // unmute
    EXPECT_EQ(sent, (std::vector<double>{0, 0.4}));

    // A separate control, because the mute memory belongs to the object and the first one already
    // remembers 0.4.
    VolumeControl fresh([&](double v) { sent.push_back(v); });
    sent.clear();
    fresh.pressMute(0); // never muted here: the remembered 0.7
    // 0.01 still counts as audible, so this press mutes and remembers 0.01. The next press then
    // sends 0.5 in its place, so that unmuting can be heard.
    fresh.pressMute(0.01);
    fresh.pressMute(0); // remembered 0.01 is too quiet to come back to
    EXPECT_EQ(sent, (std::vector<double>{0.7, 0, 0.5}));

    // A drag sends every change and shows the finger's level until released.
    sent.clear();
    // The level is x over the width, held to 1: 30 / 60 gives 0.5, and 90 / 60 would be 1.5 but
    // gives 1.
    fresh.drag(30, 60);
    fresh.drag(90, 60);
    EXPECT_DOUBLE_EQ(fresh.shown(0.2), 1);
    // Ending the drag sends nothing more, and from here the level passed in is shown again.
    fresh.endDrag();
    EXPECT_DOUBLE_EQ(fresh.shown(0.2), 0.2);
    EXPECT_EQ(sent, (std::vector<double>{0.5, 1}));
}

} // namespace
} // namespace corvalune::app
