// The island's view model: state changes, the pane on opening, activity, and the automatic lyrics turn.

#include "IslandFakes.hpp"

#include "Corvalune/shell/NotchViewModel.hpp"

#include <gtest/gtest.h>

namespace corvalune::app::test {
namespace {

// Drives the model with fakes only, so time moves just when a test calls advance and no real
// player, terminal or timer is involved. The model is declared last, so the fakes handed to its
// constructor exist before it does. Its settings callback returns the harness's settings at the
// moment of the call, which lets a test edit them after construction. Tests usually set the media,
// settings and terminal state first, then change the state or pane, advance the clock and read the
// pane back.
struct ModelHarness {
    FakeScheduler scheduler;
    IslandMedia media;
    IslandSettings settings;
    FakeTerminal terminal;
    NotchViewModel model{media, [this] { return settings; }, terminal.link(), scheduler};

    // Open on the player with a playing song and loaded lyrics.
    void readyForLyrics(int lines = 1)
    {
        // With the terminal as hover target the model behaves as the edition test below pins down,
        // so the lyrics tests switch to the player first.
        settings.hoverTargetIsTerminal = false;
        IslandMediaSnapshot s;
        s.hasSource = true;
        s.title = "Song";
        s.isPlaying = true;
        media.snapshot = s;
        // Zero lines gives an empty list, which the "no lines" row of the turn table uses.
        media.loadedLyrics = std::vector<std::string>(std::size_t(lines), "line");
        model.setPane(IslandPane::player);
    }
};

// The turn is due 4 s after opening. Setting the same state again at 3 s must leave it there: the
// check comes at 4.01 s, while a re-armed turn would come only at 7 s and the pane would still be
// the player.
TEST(NotchViewModel, SettingTheCurrentStateChangesNothing)
{
    ModelHarness h;
    h.readyForLyrics();
    h.model.setState(NotchState::open);
    int changes = 0;
    // Connected after the first opening, so only the repeated call could be counted.
    h.model.stateChanged.connect([&] { ++changes; });
    h.scheduler.advance(3);
    h.model.setState(NotchState::open); // must not re-arm the 4 s turn
    EXPECT_EQ(changes, 0);
    h.scheduler.advance(1.01);
    EXPECT_EQ(h.model.pane(), IslandPane::lyrics);
}

TEST(NotchViewModel, EditionInvariantsWithTheTerminalAsHoverTarget)
{
    // No media is set, so activity has to come from the hover target alone, whether or not the
    // agent wants the user.
    for (bool wants : {false, true}) {
        ModelHarness h;
        h.terminal.agentWantsUser = wants;
        h.model.setPane(IslandPane::player);
        EXPECT_EQ(h.model.paneForOpening(), IslandPane::terminal);
        EXPECT_TRUE(h.model.hasActivity());
        EXPECT_FALSE(h.model.showsAgentAlert());
    }
}

// With the player as hover target, an agent that wants the user overrides the current pane and
// raises the alert. Otherwise the island opens on the pane it already has.
TEST(NotchViewModel, PaneForOpeningWithThePlayerAsHoverTarget)
{
    struct Row {
        const char* name;
        bool agentWantsUser;
        IslandPane current;
        IslandPane expected;
    };
    const Row rows[] = {
        {"needs you or done", true, IslandPane::player, IslandPane::terminal},
        {"working or idle", false, IslandPane::lyrics, IslandPane::lyrics},
        {"working or idle, on the player", false, IslandPane::player, IslandPane::player},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ModelHarness h;
        h.settings.hoverTargetIsTerminal = false;
        h.terminal.agentWantsUser = row.agentWantsUser;
        h.model.setPane(row.current);
        EXPECT_EQ(h.model.paneForOpening(), row.expected);
        EXPECT_EQ(h.model.showsAgentAlert(), row.agentWantsUser);
    }
}

// A source counts only with a title when the player is the target. The terminal as target, or an
// agent that wants the user, is enough without one.
TEST(NotchViewModel, HasActivityTable)
{
    struct Row {
        const char* name;
        bool hasSource;
        const char* title;
        bool hoverTerminal;
        bool agentWantsUser;
        bool expected;
    };
    const Row rows[] = {
        {"source and title", true, "Song", false, false, true},
        {"source, empty title, player target", true, "", false, false, false},
        {"source, empty title, terminal target", true, "", true, false, true},
        {"nothing playing, agent needs you", false, "", false, true, true},
        {"nothing at all", false, "", false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ModelHarness h;
        h.media.snapshot.hasSource = row.hasSource;
        h.media.snapshot.title = row.title;
        h.settings.hoverTargetIsTerminal = row.hoverTerminal;
        h.terminal.agentWantsUser = row.agentWantsUser;
        EXPECT_EQ(h.model.hasActivity(), row.expected);
    }
}

TEST(NotchViewModel, AutomaticLyricsTurn)
{
    struct Row {
        const char* name;
        int lines;
        bool enableLyrics;
        // Seconds between opening and closing.
        double closeAfter; // negative: stays open
        IslandPane expected;
    };
    const Row rows[] = {
        {"turns at 4 s", 1, true, -1, IslandPane::lyrics},
        {"closed at 3.9 s never turns", 1, true, 3.9, IslandPane::player},
        {"closed after the turn returns to the player", 1, true, 4.5, IslandPane::player},
        {"no lines", 0, true, -1, IslandPane::player},
        {"lyrics switched off", 1, false, -1, IslandPane::player},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ModelHarness h;
        h.readyForLyrics(row.lines);
        // Changed after the lyrics are loaded but before opening, so the last row has a line to
        // show and only the setting holds the turn back.
        h.settings.enableLyrics = row.enableLyrics;
        h.model.setState(NotchState::open);
        if (row.closeAfter >= 0) {
            h.scheduler.advance(row.closeAfter);
            h.model.setState(NotchState::closed);
        }
        // Rows that stay open are read at 5 s, past the turn. For the row closed at 3.9 s this
        // runs to 8.9 s, so a turn that survived closing would show up.
        h.scheduler.advance(5);
        EXPECT_EQ(h.model.pane(), row.expected);
    }
}

TEST(NotchViewModel, ClosingResetsOnlyAutomaticAndTimerPanes)
{
    struct Row {
        const char* name;
        bool hoverTerminal;
        IslandPane chosen;
        IslandPane afterClose;
    };
    const Row rows[] = {
        {"lyrics chosen by hand stay", false, IslandPane::lyrics, IslandPane::lyrics},
        {"timer returns to the player", false, IslandPane::timer, IslandPane::player},
        {"terminal stays while it is the hover target", true, IslandPane::terminal, IslandPane::terminal},
        {"terminal returns to the player otherwise", false, IslandPane::terminal, IslandPane::player},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ModelHarness h;
        h.settings.hoverTargetIsTerminal = row.hoverTerminal;
        // Nothing is playing and the clock stands still, so no automatic turn can interfere: each
        // pane before closing is the one set by hand.
        h.model.setState(NotchState::open);
        h.model.setPane(row.chosen);
        h.model.setState(NotchState::closed);
        EXPECT_EQ(h.model.pane(), row.afterClose);
    }
}

TEST(NotchViewModel, AHandMadePaneChangeCancelsThePendingTurn)
{
    ModelHarness h;
    h.readyForLyrics();
    h.model.setState(NotchState::open);
    h.scheduler.advance(2);
    // The pane goes away and back, ending where it began. A turn that only looked at the current
    // pane when due would still fire, so the change itself has to cancel it. The clock then
    // reaches 5 s in total, past the 4 s mark.
    h.model.setPane(IslandPane::timer);
    h.model.setPane(IslandPane::player);
    EXPECT_FALSE(h.model.hasAutoLyricsWork());
    h.scheduler.advance(3);
    EXPECT_EQ(h.model.pane(), IslandPane::player);
}

TEST(NotchViewModel, HoveringCancelsTheTurnButKeepsThePane)
{
    ModelHarness h;
    h.readyForLyrics();
    h.model.setState(NotchState::open);
    h.scheduler.advance(4.1);
    ASSERT_EQ(h.model.pane(), IslandPane::lyrics);
    // Unlike closing, which sends an automatic lyrics pane back to the player, hovering leaves it
    // in place, and the model still remembers that the turn was automatic.
    h.model.setState(NotchState::hovering);
    EXPECT_EQ(h.model.pane(), IslandPane::lyrics);
    EXPECT_TRUE(h.model.turnedToLyrics());
}

} // namespace
} // namespace corvalune::app::test
