// The island's controller under a fake clock: building and rebuilding the panel, hover, open and close,
// focus, pass-through, peeks and standing aside.

#include "IslandFakes.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvalune::app::test {
namespace {

class NotchControllerTest : public ::testing::Test {
protected:
    void SetUp() override { h.c().start(); }
    IslandHarness h;
};

TEST_F(NotchControllerTest, StartBuildsOnePanelWhereTheGeometrySaysAndLogsOnce)
{
    ASSERT_NE(h.panel, nullptr);
    EXPECT_EQ(h.panel->frame, (Rect{346, 482, 820, 500}));
    EXPECT_TRUE(h.panel->visible);
    EXPECT_EQ(h.logLines, std::vector<std::string>{"INFO Attaching to screen: notch 190\u00D732 (simulated)"});
    // Closed with terminal activity: the activity strip grown by 4 takes clicks.
    EXPECT_EQ(h.panel->interactive, (Rect{269, 462, 282, 42}));
    EXPECT_EQ(h.scheduler.repeatingIntervals(), std::vector<double>{0.2});
    EXPECT_TRUE(h.model().layout().has_value());
}

TEST_F(NotchControllerTest, RebuildSkipsUnchangedScreensAndFollowsTheTerminalWidth)
{
    int preferencesSeen = 0;
    h.model().preferencesChanged.connect([&] { ++preferencesSeen; });
    h.settings.showClosedActivity = false; // no change of geometry
    h.c().rebuildPanel();
    EXPECT_EQ(h.logLines.size(), 1u);
    EXPECT_EQ(h.panel->setFrameCount, 0);
    EXPECT_EQ(preferencesSeen, 1) << "the views read the settings again";

    h.settings.terminalSize = {1400, 260};
    h.c().rebuildPanel();
    EXPECT_EQ(h.logLines.size(), 2u);
    EXPECT_EQ(h.panel->setFrameCount, 1);
    EXPECT_EQ(h.panel->frame, (Rect{26, 662, 1460, 320}));
    EXPECT_EQ(h.panelsMade, 1);
}

TEST_F(NotchControllerTest, NoScreenLogsAnErrorAndKeepsThePanel)
{
    h.screens.list = {};
    h.settings.terminalSize = {900, 500};
    h.c().rebuildPanel();
    EXPECT_EQ(h.logLines.back(), "ERROR No screen available for the notch panel");
    EXPECT_EQ(h.panel->frame, (Rect{346, 482, 820, 500}));
    EXPECT_EQ(h.c().layout()->terminalSize, (Size{760, 440}));
}

TEST_F(NotchControllerTest, ABurstOfScreenChangesRebuildsOnceAfterTheLast)
{
    h.screens.list.screens[0].frame = {0, 0, 1920, 1080};
    h.screens.screensChanged.emit();
    h.advance(0.2);
    h.screens.screensChanged.emit();
    h.advance(0.39);
    EXPECT_EQ(h.logLines.size(), 1u);
    h.advance(0.02);
    EXPECT_EQ(h.logLines.size(), 2u);
    EXPECT_EQ(h.panel->frame, (Rect{550, 580, 820, 500}));
    h.advance(2);
    EXPECT_EQ(h.logLines.size(), 2u);
}

TEST_F(NotchControllerTest, HoverOpensAfterTheDelayWithoutBeingPostponed)
{
    h.moveTo(onNotch);
    EXPECT_EQ(h.state(), NotchState::hovering);
    h.advance(0.1);
    h.moveTo({760, 975});
    h.advance(0.1);
    EXPECT_EQ(h.state(), NotchState::hovering);
    h.advance(0.021);
    EXPECT_EQ(h.state(), NotchState::open);
    EXPECT_FALSE(h.c().isPinnedOpen());
    EXPECT_EQ(h.haptics, 1);
    EXPECT_EQ(h.scheduler.repeatingIntervals(), std::vector<double>{0.03});
    EXPECT_EQ(h.panel->interactive, (Rect{26, 56, 768, 448}));
}

TEST_F(NotchControllerTest, LeavingBeforeTheDelayCancelsTheOpen)
{
    h.moveTo(onNotch);
    h.advance(0.1);
    h.moveTo(belowClosedZone);
    EXPECT_EQ(h.state(), NotchState::closed);
    h.advance(1);
    EXPECT_EQ(h.state(), NotchState::closed);
}

TEST_F(NotchControllerTest, UnderATopPanelTheIslandHangsBelowItAndTheTopEdgeAboveItStillOpensIt)
{
    h.screens.list.screens[0].reservedTop = 32;
    h.c().rebuildPanel();
    EXPECT_EQ(h.panel->frame, (Rect{346, 450, 820, 500}));
    // On the bar, right above the island: the top edge of the screen.
    h.moveTo({756, 981});
    EXPECT_EQ(h.state(), NotchState::hovering);
    h.advance(0.25);
    EXPECT_EQ(h.state(), NotchState::open);
    // Along the bar above the open island it stays; past the island's side it closes.
    h.moveTo({400, 981});
    EXPECT_EQ(h.state(), NotchState::open);
    h.moveTo({1200, 981});
    EXPECT_EQ(h.state(), NotchState::closed);
    // On the bar away from the island nothing happens.
    h.moveTo({200, 981});
    h.advance(1);
    EXPECT_EQ(h.state(), NotchState::closed);
}

TEST_F(NotchControllerTest, APointerThatLeftForAPlaceTheServerCannotSeeIsAwayUntilItMovesAgain)
{
    h.moveTo(onNotch);
    h.advance(0.25);
    ASSERT_EQ(h.state(), NotchState::open);
    // The pointer went onto a window the display server cannot see: its location stays where it left.
    h.panel->pointerLeftUnseen.emit(onNotch);
    EXPECT_EQ(h.state(), NotchState::closed);
    h.advance(2);
    EXPECT_EQ(h.state(), NotchState::closed);
    // Back over the island, the location moves again and counts.
    h.screens.pointer = {760, 970};
    h.advance(0.25);
    EXPECT_EQ(h.state(), NotchState::hovering);
}

// At 200 % the leave's place and the polled one may round the same device pixel apart by one, and under
// Xwayland the server may have followed the pointer part of the way out (seen: 21 points below the leave,
// the island's window moving as it opened): what the server reads once the pointer has left is stale.
TEST_F(NotchControllerTest, APointerLeftUnseenOnAScaledScreenIsAwayThoughItsReadingsRoundApart)
{
    for (const Point polled : {Point{756, 969}, Point{757, 970}, Point{755, 971}, Point{756, 949}}) {
        h.moveTo(onNotch);
        h.advance(0.25);
        ASSERT_EQ(h.state(), NotchState::open);
        h.screens.pointer = polled;
        h.panel->pointerLeftUnseen.emit(onNotch);
        h.advance(1);
        EXPECT_EQ(h.state(), NotchState::closed) << polled.x << "," << polled.y;
        h.moveTo({760, 700});
        h.advance(0.25);
    }
}

// Where the platform reports motion nothing polls: an island held open with the pointer resting away (the
// grace after the opening's change of pane; an engaged terminal with the keyboard) closes once the hold
// ends, though no motion comes: at once when the panel's focus change is heard, else at the slow re-read.
TEST(NotchControllerMotion, AnIslandHeldOpenWithThePointerRestingAwayClosesWhenTheHoldEnds)
{
    struct Motion : PointerMotionSource {
        bool start(std::function<void()>) override { return true; }
        void stop() override {}
    };
    enum class Hold { paneGrace, keyboardHeard, keyboardUnreported, paneTurned };
    struct Case {
        const char* name;
        Hold hold;
        bool unseen; // left for a place the display server cannot see
    };
    for (const Case c : {Case{"grace, left for a window the server sees", Hold::paneGrace, false},
                         Case{"grace, left unseen", Hold::paneGrace, true},
                         Case{"keyboard lost, focus change heard", Hold::keyboardHeard, false},
                         Case{"keyboard lost, focus change heard, left unseen", Hold::keyboardHeard, true},
                         Case{"keyboard lost unreported", Hold::keyboardUnreported, false},
                         Case{"keyboard lost unreported, left unseen", Hold::keyboardUnreported, true},
                         Case{"pane turned to the player", Hold::paneTurned, false}}) {
        SCOPED_TRACE(c.name);
        IslandHarness t({}, std::make_shared<Motion>());
        t.c().start();
        // Opening turns the player to the terminal.
        t.model().setPane(IslandPane::player);
        t.moveTo(onNotch);
        t.advance(0.25);
        ASSERT_EQ(t.state(), NotchState::open);
        ASSERT_EQ(t.model().pane(), IslandPane::terminal);
        ASSERT_TRUE(t.scheduler.repeatingIntervals().empty()) << "it listens rather than polls";
        if (c.hold != Hold::paneGrace) {
            // Past the grace; the terminal engaged and the panel holding the keyboard.
            t.advance(1);
            t.panel->allowsKey = true;
            t.panel->becomeKey();
            t.terminal.engaged = true;
        }
        if (c.unseen) {
            t.panel->pointerLeftUnseen.emit(onNotch);
        } else {
            t.moveTo(farAway);
        }
        EXPECT_EQ(t.state(), NotchState::open) << "held";
        switch (c.hold) {
        case Hold::paneGrace:
            // Opened at 0.22 s; the grace of 0.7 s ends at 0.92 s.
            t.advance(0.66);
            EXPECT_EQ(t.state(), NotchState::open);
            t.advance(0.04);
            break;
        case Hold::keyboardHeard:
            t.advance(5);
            EXPECT_EQ(t.state(), NotchState::open);
            // The keyboard goes without the panel taking it as a loss of its own, but the toolkit saw the change.
            t.panel->isKey = false;
            t.panel->keyFocusChanged.emit();
            t.advance(0);
            break;
        case Hold::keyboardUnreported:
            t.advance(5);
            EXPECT_EQ(t.state(), NotchState::open);
            // Nothing at all reports the loss.
            t.panel->isKey = false;
            t.advance(MouseTracker::holdRecheckInterval + 0.01);
            break;
        case Hold::paneTurned:
            t.advance(5);
            EXPECT_EQ(t.state(), NotchState::open);
            // The terminal's hold ends with the pane; the new pane's grace then runs out.
            t.model().setPane(IslandPane::player);
            t.advance(0.69);
            EXPECT_EQ(t.state(), NotchState::open) << "the new pane's grace";
            t.advance(0.02);
            break;
        }
        EXPECT_EQ(t.state(), NotchState::closed);
    }
}

// An island held open by the keyboard while the pointer rests away, with nothing changing, costs the slow
// re-read only: reads counted on a fake clock.
TEST(NotchControllerMotion, AKeyboardHoldWithThePointerRestingAwayReadsThePointerOnlyAtTheSlowReRead)
{
    struct Motion : PointerMotionSource {
        bool start(std::function<void()>) override { return true; }
        void stop() override {}
    };
    IslandHarness t({}, std::make_shared<Motion>());
    t.c().start();
    t.moveTo(onNotch);
    t.advance(1.5);
    ASSERT_EQ(t.state(), NotchState::open);
    t.panel->allowsKey = true;
    t.panel->becomeKey();
    t.terminal.engaged = true;
    t.moveTo(farAway);
    ASSERT_EQ(t.state(), NotchState::open);
    t.advance(1);
    const int before = t.screens.reads;
    t.advance(30);
    EXPECT_EQ(t.state(), NotchState::open);
    EXPECT_LE(t.screens.reads - before, static_cast<int>(30 / MouseTracker::holdRecheckInterval) + 1);
    EXPECT_GE(t.screens.reads - before, static_cast<int>(30 / MouseTracker::holdRecheckInterval) - 1)
        << "the re-read still runs";
    EXPECT_TRUE(t.scheduler.repeatingIntervals().empty());
}

// Where the display reports the pointer only through the app's own surfaces (a layer shell: the panel and
// the places watched on other screens), the pointer is read when one of them reports and never between:
// a hover, an opening, a rest, a leave and a move to another screen, on a fake clock, reads counted.
TEST(NotchControllerMotion, OnTheAppsOwnSurfacesThePointerIsReadOnlyWhenOneReports)
{
    struct OwnSurfaces : PointerMotionSource {
        bool start(std::function<void()>) override { return true; }
        void stop() override {}
    };
    IslandHarness t({}, std::make_shared<OwnSurfaces>());
    t.settings.screenMode = ScreenMode::active;
    t.screens.list.screens = {NotchScreen{1, {0, 0, 1512, 982}, "left", 0, {}, {}},
                              NotchScreen{2, {1512, 0, 1512, 982}, "right", 0, {}, {}}};
    t.screens.pointer = farAway;
    t.c().start();
    ASSERT_TRUE(t.c().mouseTracker().isListening());
    const int atStart = t.screens.reads;
    auto readsOver = [&](double seconds) {
        const int before = t.screens.reads;
        t.advance(seconds);
        return t.screens.reads - before;
    };
    EXPECT_EQ(readsOver(60), 0) << "closed, the pointer elsewhere";
    EXPECT_TRUE(t.scheduler.repeatingIntervals().empty());

    // Hover: read for the event (and once more as the island's hit region follows); it opens after the delay
    // and reads once more for the open island.
    t.moveTo(onNotch);
    EXPECT_LE(t.screens.reads, atStart + 2);
    t.advance(t.settings.hoverOpenDelay + 0.01);
    ASSERT_EQ(t.state(), NotchState::open);
    EXPECT_LE(readsOver(60), 4) << "open, the pointer resting on it";
    EXPECT_EQ(readsOver(60), 0);
    EXPECT_TRUE(t.scheduler.repeatingIntervals().empty());

    // The leave is an event of the panel's: it closes at once.
    t.moveTo(farAway);
    EXPECT_EQ(t.state(), NotchState::closed);
    EXPECT_LE(readsOver(60), 2);

    // The place watched on the right screen reports the pointer: the island goes there.
    ASSERT_EQ(t.screens.watched.size(), 1u);
    const Rect place = t.screens.watched.front();
    t.screens.pointer = {place.midX(), place.midY()};
    EXPECT_EQ(readsOver(60), 0) << "nothing reads what nobody reported";
    const double leftX = t.panel->frame.x;
    t.screens.watchedPointerMoved.emit();
    EXPECT_EQ(t.panel->frame.x, leftX + 1512);
    EXPECT_EQ(t.screens.watched.front().midX(), 756) << "the left screen is watched now";
    // The watching surface there is gone, and the island's own has not seen the pointer yet: one more
    // reading finds it nowhere, and the island stays closed until its surface reports the pointer.
    t.screens.pointer = {-1e6, -1e6};
    EXPECT_GE(readsOver(60), 1);
    EXPECT_EQ(t.state(), NotchState::closed);
    EXPECT_EQ(readsOver(60), 0);
    t.moveTo({place.midX(), place.midY()});
    t.advance(t.settings.hoverOpenDelay + 0.01);
    EXPECT_EQ(t.state(), NotchState::open) << "it opens under the pointer there";
    EXPECT_LE(readsOver(60), 4);
    EXPECT_EQ(readsOver(60), 0);
    EXPECT_TRUE(t.scheduler.repeatingIntervals().empty());
}

TEST_F(NotchControllerTest, OpenOnHoverOffOnlyHovers)
{
    h.settings.openOnHover = false;
    h.moveTo(onNotch);
    h.advance(2);
    EXPECT_EQ(h.state(), NotchState::hovering);
}

TEST_F(NotchControllerTest, LeavingTheOpenZoneClosesAHoverOpenedIsland)
{
    struct Row {
        const char* name;
        bool engaged;
        bool key;
        double sincePaneChange; // negative: never changed
        bool staysOpen;
    };
    const Row rows[] = {
        {"neither engaged nor key", false, false, -1, false},
        {"engaged but not key", true, false, -1, false},
        {"engaged and key", true, true, -1, true},
        {"pane changed 0.5 s ago", false, false, 0.5, true},
        {"pane changed 0.8 s ago", false, false, 0.8, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IslandHarness t;
        t.c().start();
        t.moveTo(onNotch);
        t.advance(0.3);
        ASSERT_EQ(t.state(), NotchState::open);
        if (row.sincePaneChange >= 0) {
            t.model().setPane(IslandPane::player);
            t.model().setPane(IslandPane::terminal);
            t.advance(row.sincePaneChange);
        }
        t.terminal.engaged = row.engaged;
        if (row.key) t.panel->becomeKey();
        t.screens.pointer = farAway;
        t.advance(0.03);
        EXPECT_EQ(t.state(), row.staysOpen ? NotchState::open : NotchState::closed);
    }
}

TEST_F(NotchControllerTest, PinnedOpenStaysOpenWithThePointerAwayUntilItLosesTheKeyboard)
{
    h.screens.pointer = farAway;
    h.c().open(true);
    h.terminal.engaged = true; // what the hot key does after opening
    ASSERT_EQ(h.state(), NotchState::open);
    // Polls run before the focus step and before the window manager hands over the keyboard.
    h.advance(0.04);
    EXPECT_EQ(h.state(), NotchState::open);
    h.advance(0.02);
    EXPECT_EQ(h.terminal.focusCount, 1);
    h.advance(2);
    EXPECT_EQ(h.state(), NotchState::open);
    h.panel->becomeKey();
    h.advance(1);
    EXPECT_EQ(h.state(), NotchState::open);
    h.panel->resignKey();
    EXPECT_EQ(h.state(), NotchState::closed);
}

// Opened from the menu or by a click (the terminal not engaged), the island stays with the pointer away
// only while the terminal is engaged and the panel has the keyboard.
TEST_F(NotchControllerTest, MenuOrClickOpenStaysWithThePointerAwayOnlyWhileEngagedAndKey)
{
    struct Case {
        const char* name;
        bool engaged;
        bool key;
        bool staysOpen;
    };
    const Case cases[] = {
        {"never engaged, no keyboard", false, false, false},
        {"engaged (typed into) with the keyboard", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.screens.pointer = farAway;
        h.c().open(true);
        ASSERT_EQ(h.state(), NotchState::open);
        h.terminal.engaged = c.engaged;
        // The focus step lets the panel take the keyboard.
        h.advance(0.06);
        if (c.key) {
            h.panel->becomeKey();
            ASSERT_TRUE(h.panel->isKeyWindow());
        }
        h.advance(1);
        EXPECT_EQ(h.state(), c.staysOpen ? NotchState::open : NotchState::closed);
        h.c().close();
        if (c.key) h.panel->resignKey();
        h.terminal.engaged = false;
        h.advance(1);
        ASSERT_EQ(h.state(), NotchState::closed);
    }
}

TEST_F(NotchControllerTest, HotKeyCloseOnTheNotchDoesNotReopenUntilThePointerLeaves)
{
    h.moveTo(onNotch);
    h.advance(0.3); // hover-opened; the hover-open fired and cleared itself
    ASSERT_EQ(h.state(), NotchState::open);
    ASSERT_FALSE(h.c().hasOpenWorkItem());
    h.c().close();
    h.advance(2);
    EXPECT_EQ(h.state(), NotchState::hovering);
    h.moveTo(farAway);
    h.advance(0.2);
    EXPECT_EQ(h.state(), NotchState::closed);
    h.moveTo(onNotch);
    h.advance(0.3);
    EXPECT_EQ(h.state(), NotchState::open);
}

TEST_F(NotchControllerTest, HotKeyCloseWhileAHoverOpenWasPendingKeepsItCancelled)
{
    h.moveTo(onNotch);
    h.advance(0.1);
    h.c().open(true);
    EXPECT_TRUE(h.c().hasOpenWorkItem());
    h.c().close();
    h.advance(2);
    EXPECT_EQ(h.state(), NotchState::hovering);
}

TEST_F(NotchControllerTest, OpenWhileOpenOnlyUpdatesThePin)
{
    h.c().open(false);
    int stateChanges = 0;
    h.model().stateChanged.connect([&] { ++stateChanges; });
    h.c().open(true);
    EXPECT_TRUE(h.c().isPinnedOpen());
    EXPECT_EQ(h.haptics, 1);
    EXPECT_EQ(stateChanges, 0);
}

TEST_F(NotchControllerTest, HapticOnlyWhenTheSettingIsOn)
{
    h.settings.hapticFeedback = false;
    h.c().open(true);
    EXPECT_EQ(h.haptics, 0);
}

TEST_F(NotchControllerTest, FocusGoesToTheTerminalOnlyWhenAskedOrPinned)
{
    struct Row {
        const char* name;
        bool focusOnOpen;
        bool pinned;
        int focusCalls;
        bool panelTakesKeyboardOnHover = true;
    };
    const Row rows[] = {
        {"hover-open, focus on open off", false, false, 0},
        {"hover-open, focus on open on", true, false, 1},
        {"pinned, focus on open off", false, true, 1},
        {"hover-open where the panel may not ask for the keyboard", true, false, 0, false},
        {"pinned where the panel may not ask for it on hover", true, true, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IslandHarness t;
        t.settings.focusOnOpen = row.focusOnOpen;
        t.c().start();
        t.panel->hoverKeyboard = row.panelTakesKeyboardOnHover;
        t.screens.pointer = onNotch;
        t.c().open(row.pinned);
        EXPECT_TRUE(t.panel->allowsKey);
        EXPECT_EQ(t.panel->waitsForClick, !row.panelTakesKeyboardOnHover && !row.pinned);
        // The panel asks for the keyboard with the opening itself, wherever the terminal will take it.
        EXPECT_EQ(t.panel->keyboardClaims, row.focusCalls);
        t.advance(0.049);
        EXPECT_EQ(t.terminal.focusCount, 0);
        t.advance(0.002);
        EXPECT_EQ(t.terminal.focusCount, row.focusCalls);
    }
}

TEST_F(NotchControllerTest, FocusStepChecksTheStateWhenItRuns)
{
    h.c().open(true);
    h.c().close();
    h.advance(0.1);
    EXPECT_EQ(h.terminal.focusCount, 0);
}

TEST_F(NotchControllerTest, ClosingAKeyPanelGivesUpTheKeyboard)
{
    h.c().open(true);
    h.panel->becomeKey();
    h.terminal.engaged = true;
    h.panel->calls.clear();
    h.c().close();
    EXPECT_FALSE(h.panel->allowsKey);
    EXPECT_FALSE(h.panel->isKey);
    EXPECT_FALSE(h.terminal.engaged);
    EXPECT_EQ(h.panel->calls, (std::vector<std::string>{"orderOut", "orderFront"}));
    EXPECT_EQ(h.scheduler.repeatingIntervals(), std::vector<double>{0.2});
}

TEST_F(NotchControllerTest, PassThroughTable)
{
    struct Row {
        const char* name;
        bool standsAside;
        bool open;
        Point pointer;
        bool ignores;
    };
    const Row rows[] = {
        {"closed, on the activity strip", false, false, {756, 970}, false},
        {"closed, just inside the grown edge", false, false, {615, 945}, false},
        {"closed, just outside the grown edge", false, false, {614, 970}, true},
        {"closed, far away", false, false, farAway, true},
        {"open, inside the terminal", false, true, {756, 700}, false},
        {"open, outside", false, true, {100, 100}, true},
        {"standing aside, closed, on the notch", true, false, {756, 970}, true},
        {"standing aside, open, inside", true, true, {756, 700}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IslandHarness t;
        t.settings.openOnHover = false;
        t.c().start();
        if (row.open) t.c().open(true);
        t.c().standsAside = row.standsAside;
        t.c().updateMousePassThrough(row.pointer);
        EXPECT_EQ(t.panel->ignores, row.ignores);
    }
}

TEST_F(NotchControllerTest, PassThroughIsWrittenOnlyOnChange)
{
    h.settings.openOnHover = false;
    int before = h.panel->ignoreWrites;
    h.c().updateMousePassThrough(onNotch);
    h.c().updateMousePassThrough({760, 975});
    h.c().updateMousePassThrough(farAway);
    h.c().updateMousePassThrough({1200, 100});
    h.c().updateMousePassThrough({1100, 100});
    EXPECT_EQ(h.panel->ignoreWrites - before, 2);
}

TEST_F(NotchControllerTest, WithoutClosedActivityTheZoneIsTheNotchWhileTheIslandHoversLarger)
{
    IslandHarness t;
    t.settings.showClosedActivity = false;
    t.settings.openOnHover = false;
    t.c().start();
    EXPECT_EQ(t.panel->interactive, (Rect{311, 464, 198, 40}));
    t.moveTo({756, 975});
    EXPECT_EQ(t.state(), NotchState::hovering);
    EXPECT_EQ(t.panel->interactive, (Rect{300, 459, 220, 45}));
    // On the hovering island's rim but outside the notch grown by 2.
    t.moveTo({655, 950});
    EXPECT_EQ(t.state(), NotchState::closed);
}

TEST_F(NotchControllerTest, StandingAsideHidesTheClosedIslandAndShowsItOnOpen)
{
    h.c().standsAside = true;
    h.c().updatePanelVisibility();
    h.advance(0.39);
    EXPECT_EQ(h.panel->alpha(), 1);
    h.advance(0.02);
    EXPECT_EQ(h.panel->alpha(), 0);
    h.moveTo(onNotch);
    h.advance(1);
    EXPECT_EQ(h.state(), NotchState::closed);
    h.c().open(true);
    EXPECT_EQ(h.panel->alpha(), 1);
    h.c().close();
    EXPECT_EQ(h.panel->alpha(), 1);
    h.advance(0.5);
    EXPECT_EQ(h.panel->alpha(), 0);
    h.c().standsAside = false;
    h.c().updatePanelVisibility();
    EXPECT_EQ(h.panel->alpha(), 1);
}

TEST_F(NotchControllerTest, StandAsideHideIsCheckedWhenItFires)
{
    h.c().standsAside = true;
    h.c().updatePanelVisibility();
    h.advance(0.2);
    h.c().standsAside = false;
    h.advance(0.5);
    EXPECT_EQ(h.panel->alpha(), 1);
}

TEST_F(NotchControllerTest, PeeksShowOnlyOnTheClosedIslandAndRestartTheirTime)
{
    h.c().showPeek(NotchPeek::charging(80, false), 3.2);
    EXPECT_EQ(h.model().peek(), NotchPeek::charging(80, false));
    h.advance(3);
    h.c().showPeek(NotchPeek::charging(90, false), 3.2);
    h.advance(3);
    EXPECT_EQ(h.model().peek(), NotchPeek::charging(90, false));
    h.advance(0.3);
    EXPECT_FALSE(h.model().peek());

    h.moveTo(onNotch); // hovering
    h.c().showPeek(NotchPeek::charging(50, false), 3.2);
    EXPECT_FALSE(h.model().peek());
    h.advance(0.3); // open
    h.c().showPeek(NotchPeek::charging(50, false), 3.2);
    EXPECT_FALSE(h.model().peek());
}

TEST_F(NotchControllerTest, PeeksAreRefusedWhileStandingAsideOrWithoutALayout)
{
    h.c().standsAside = true;
    h.c().showPeek(NotchPeek::song("a", "b"), 3.5);
    EXPECT_FALSE(h.model().peek());

    IslandHarness t;
    t.screens.list = {};
    t.c().start();
    t.c().showPeek(NotchPeek::song("a", "b"), 3.5);
    EXPECT_FALSE(t.model().peek());
}

TEST_F(NotchControllerTest, PointerOnTheNotchEndsAPeek)
{
    h.c().showPeek(NotchPeek::song("a", "b"), 3.5);
    h.moveTo(onNotch);
    EXPECT_FALSE(h.model().peek());
}

TEST_F(NotchControllerTest, SongPeekOnlyForANewKeyWhilePlaying)
{
    IslandMediaSnapshot s;
    s.hasSource = true;
    s.storageKey = "spotify";
    s.trackID = "1";
    s.title = "Song";
    s.artist = "Band";
    s.isPlaying = true;
    h.media.publish(s);
    EXPECT_EQ(h.model().peek(), NotchPeek::song("Song", "Band"));
    h.advance(3.6);
    EXPECT_FALSE(h.model().peek());
    h.media.publish(s);
    EXPECT_FALSE(h.model().peek());

    s.trackID = "2";
    s.isPlaying = false;
    h.media.publish(s);
    EXPECT_FALSE(h.model().peek());
    s.isPlaying = true;
    h.media.publish(s);
    EXPECT_FALSE(h.model().peek());
    EXPECT_EQ(h.c().lastSongKey(), "spotify|2");

    h.settings.showSongChangePeek = false;
    s.trackID = "3";
    h.media.publish(s);
    EXPECT_FALSE(h.model().peek());
}

TEST_F(NotchControllerTest, ChargerHookShowsTheChargingPeekWhenOn)
{
    h.c().power().onChargerConnected(IslandBatteryReading{80, false, true});
    EXPECT_EQ(h.model().peek(), NotchPeek::charging(80, false));
    h.advance(3.3);
    EXPECT_FALSE(h.model().peek());
    h.settings.showChargingPeek = false;
    h.c().power().onChargerConnected(IslandBatteryReading{80, false, true});
    EXPECT_FALSE(h.model().peek());
    h.c().power().onChange(IslandBatteryReading{70, false, false});
    EXPECT_EQ(h.model().battery(), (IslandBatteryReading{70, false, false}));
}

TEST_F(NotchControllerTest, ActiveModeFollowsThePointerToAnotherScreen)
{
    IslandHarness t;
    t.settings.screenMode = ScreenMode::active;
    t.screens.list.screens = {NotchScreen{1, {0, 0, 756, 982}, "left", 0, {}, {}},
                              NotchScreen{2, {756, 0, 756, 982}, "right", 0, {}, {}}};
    t.screens.pointer = {100, 500};
    t.c().start();
    EXPECT_EQ(t.panel->frame, (Rect{0, 482, 756, 500}));
    t.screens.pointer = {1300, 500};
    t.advance(0.2);
    EXPECT_EQ(t.panel->frame, (Rect{756, 482, 756, 500}));
    EXPECT_EQ(t.logLines.back(), "INFO Attaching to right: notch 190\u00D732 (simulated)");
}

// Each screen has a top bar of 32 points; the island hangs below it.
TEST(NotchControllerScreens, ActiveModeTreatsTheTopBarAsItsScreenAndFollowsThePointerThereAndBack)
{
    IslandHarness t;
    t.settings.screenMode = ScreenMode::active;
    t.screens.list.screens = {NotchScreen{1, {0, 0, 756, 982}, "left", 0, {}, {}, 32},
                              NotchScreen{2, {756, 0, 756, 982}, "right", 0, {}, {}, 32}};
    t.screens.pointer = {100, 500};
    t.c().start();
    int preferencesSeen = 0;
    t.model().preferencesChanged.connect([&] { ++preferencesSeen; });
    const Rect left = t.panel->frame;
    auto attachments = [&] {
        return std::count_if(t.logLines.begin(), t.logLines.end(),
                             [](const std::string& line) { return line.find("Attaching") != std::string::npos; });
    };
    // On the bar straight above the island: the zone reaches up to the screen's top edge.
    t.moveTo({378, 975});
    t.advance(0.6);
    EXPECT_EQ(t.state(), NotchState::open);
    EXPECT_EQ(preferencesSeen, 0) << "no rebuild while the pointer stays on its screen";
    EXPECT_EQ(attachments(), 1);
    t.moveTo({100, 300});
    t.advance(0.6);
    EXPECT_EQ(t.state(), NotchState::closed);
    // To the other screen's bar, and back to the first one's.
    for (const auto& [pointer, name] : {std::pair{Point{1300, 975}, "right"}, std::pair{Point{100, 975}, "left"}}) {
        t.moveTo(pointer);
        t.advance(0.2);
        EXPECT_EQ(t.logLines.back(), std::string("INFO Attaching to ") + name + ": notch 190\u00D732 (simulated)");
    }
    EXPECT_EQ(t.panel->frame, left);
    EXPECT_EQ(attachments(), 3);
    EXPECT_EQ(preferencesSeen, 0);
}

// Where the pointer is seen only over the app's own surfaces, the screen source watches, on every other
// screen, the place where the closed island would hang; the place moves with the island and goes when
// following is off or the controller stops.
TEST_F(NotchControllerTest, ActiveModeWatchesThePlaceOfTheIslandOnEveryOtherScreen)
{
    IslandHarness t;
    t.settings.screenMode = ScreenMode::active;
    t.screens.list.screens = {NotchScreen{1, {0, 0, 756, 982}, "left", 0, {}, {}},
                              NotchScreen{2, {756, 0, 756, 982}, "right", 0, {}, {}},
                              NotchScreen{3, {0, 982, 1512, 982}, "above", 0, {}, {}}};
    t.screens.pointer = {100, 500};
    t.c().start();
    // The closed island showing the terminal's activity (274 × 34) grown by 2, at the top centre of each
    // screen the island is not on.
    const Rect onRight{756 + 378 - 139, 982 - 36, 278, 38};
    const Rect onAbove{756 - 139, 1964 - 36, 278, 38};
    EXPECT_EQ(t.screens.watched, (std::vector<Rect>{onRight, onAbove}));
    // The pointer seen in the place on the right screen brings the island there; the left screen is watched.
    t.screens.pointer = {onRight.midX(), onRight.midY()};
    t.advance(0.2);
    EXPECT_EQ(t.panel->frame.x, 756);
    EXPECT_EQ(t.screens.watched, (std::vector<Rect>{Rect{378 - 139, 982 - 36, 278, 38}, onAbove}));
    // There the island opens under the pointer as usual.
    t.advance(t.settings.hoverOpenDelay + 0.2);
    EXPECT_EQ(t.state(), NotchState::open);

    // A top panel's reserved strip above the island also counts, as on the island's own screen.
    t.screens.list.screens[0].reservedTop = 30;
    t.c().rebuildPanel();
    EXPECT_EQ(t.screens.watched.front(), (Rect{378 - 139, 982 - 30 - 36, 278, 38 + 30}));

    t.settings.screenMode = ScreenMode::builtIn;
    t.c().rebuildPanel();
    EXPECT_TRUE(t.screens.watched.empty());
    t.settings.screenMode = ScreenMode::active;
    t.c().rebuildPanel();
    EXPECT_EQ(t.screens.watched.size(), 2u);
    t.c().stop();
    EXPECT_TRUE(t.screens.watched.empty());
}

TEST_F(NotchControllerTest, AgentChangesRefreshTheHitRegion)
{
    h.panel->interactive = {};
    h.terminal.agentChanged.emit();
    EXPECT_EQ(h.panel->interactive, (Rect{269, 462, 282, 42}));
}

TEST_F(NotchControllerTest, ClickOnTheIslandOpensPinnedAndRequestCloseCloses)
{
    h.model().requestOpen();
    EXPECT_EQ(h.state(), NotchState::open);
    EXPECT_TRUE(h.c().isPinnedOpen());
    h.model().requestClose();
    EXPECT_EQ(h.state(), NotchState::closed);
}

TEST_F(NotchControllerTest, StopLeavesNoPanelNoTimersAndMayStartAgain)
{
    h.moveTo(onNotch);
    h.c().stop();
    EXPECT_EQ(h.c().panel(), nullptr);
    EXPECT_FALSE(h.c().layout());
    EXPECT_TRUE(h.scheduler.repeatingIntervals().empty());
    h.advance(1);
    EXPECT_NE(h.state(), NotchState::open);
    h.c().start();
    EXPECT_NE(h.c().panel(), nullptr);
    EXPECT_EQ(h.panelsMade, 2);
}

TEST_F(NotchControllerTest, ToggleModeSwitchesThePaneOfTheOpenIsland)
{
    h.c().open(true);
    h.c().toggleMode();
    EXPECT_FALSE(h.settings.hoverTargetIsTerminal);
    EXPECT_EQ(h.model().pane(), IslandPane::player);
    h.c().toggleMode();
    EXPECT_EQ(h.model().pane(), IslandPane::terminal);
    EXPECT_TRUE(h.terminal.engaged);
}

} // namespace
} // namespace corvalune::app::test
