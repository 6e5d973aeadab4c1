// The pure rules of the terminal's views: the tab-strip width rule, a tab's look, tooltip and drop rule,
// which modifiers a shortcut sees, the closed island's indicator and geometry, the animation phases and
// the header's folder text.

#include "Corvalune/terminal/ActivityGlyphs.hpp"
#include "Corvalune/terminal/ClosedTerminalActivityView.hpp"
#include "Corvalune/terminal/CursorBlink.hpp"
#include "Corvalune/terminal/KeyChord.hpp"
#include "Corvalune/terminal/TerminalCurrentPath.hpp"
#include "Corvalune/terminal/TerminalPane.hpp"
#include "Corvalune/terminal/TerminalTab.hpp"
#include "Corvalune/terminal/TerminalTabStrip.hpp"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <cmath>

namespace corvalune::app {
namespace {

// The rows fit one rule: take 4 points for each gap between tabs, share the rest equally, then
// hold the share within 96…220. The strip scrolls only when the share fell below 96 before it was
// raised, so 395 points for 4 tabs, a share of 95.75, scrolls at the same width at which 396
// points do not.
TEST(TabStripWidth, Table)
{
    struct Row {
        double offered;
        std::size_t tabs;
        double width;
        bool scrolls;
    };
    const Row rows[] = {
        {500, 0, 220, false}, // no tab: counted as one
        {500, 1, 220, false}, // capped
        {500, 2, 220, false}, // (500 - 4) / 2 = 248, capped
        {500, 5, 96.8, false}, // (500 - 16) / 5
        {500, 6, 96, true}, // (500 - 20) / 6 = 80, below 96
        {400, 4, 97, false}, // (400 - 12) / 4
        {396, 4, 96, false}, // exactly 96 does not scroll
        {395, 4, 96, true}, // just under
        {0, 3, 96, true},
    };
    for (const auto& row : rows) {
        auto w = TerminalTabStrip::tabWidth(row.offered, row.tabs);
        // A share such as 484 / 5 = 96.8 has no exact binary form, so the width is compared within
        // a tolerance.
        EXPECT_NEAR(w.width, row.width, 1e-9) << row.offered << " / " << row.tabs;
        EXPECT_EQ(w.scrolls, row.scrolls) << row.offered << " / " << row.tabs;
    }
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
    // addresses.
    EXPECT_STREQ(TerminalTabStrip::newTabHelp, "New tab  Ctrl+Shift+T");
}

// A scrolled strip brings the current tab into view just far enough, whichever side it lies on.
TEST(TabStripScroll, OffsetShowingTheCurrentTab)
{
    // offset is where the view starts now, page its width and width that of one tab. A tab's left
    // edge is index × (width + 4), the 4 being the gap between tabs, so index 5 at 96 points spans
    // 500…596.
    struct Row {
        double offset, page;
        std::size_t index;
        double width, expected;
    };
    // A tab past the right side gives its right edge less the page: index 11 ends at 1196, and
    // 1196 - 500 = 696. A tab past the left side gives its own left edge. Where both would apply,
    // as in the last row, the left edge wins: 196 - 50 = 146 would cut off the tab's start at 100.
    const Row rows[] = {
        {0, 500, 0, 96, 0}, // first tab, already in view
        {0, 500, 4, 96, 0}, // 400…496 fits
        {0, 500, 5, 96, 96}, // 500…596: its right edge lines up with the view's
        {0, 500, 11, 96, 696}, // the twelfth tab of twelve (1100…1196): the row's end
        {692, 500, 0, 96, 0}, // back to the first
        {696, 500, 5, 96, 500}, // 500…596: its left edge lay out of view
        {692, 500, 9, 96, 692}, // 900…996 lies inside 692…1192
        {692, 500, 11, 96, 696}, // 1100…1196: 4 points beyond the view's end
        {10, 50, 1, 96, 100}, // wider than the view: its start shows
    };
    for (const auto& row : rows) {
        EXPECT_DOUBLE_EQ(TerminalTabStrip::offsetShowing(row.offset, row.page, row.index, row.width), row.expected)
            << row.offset << " " << row.index;
    }
}

// The strip runs sideways, yet an ordinary vertical wheel has to move it: up counts as left and
// down as right. Smooth events carry their distance in the two deltas, x before y, and the one
// with the larger magnitude decides.
TEST(TabStripScroll, WheelShift)
{
    // Expectations are multiples of the strip's own step, so the step can be tuned without
    // touching this test.
    const double step = TerminalTabStrip::wheelStep;
    EXPECT_EQ(TerminalTabStrip::wheelShift(GDK_SCROLL_UP, 0, 0), -step);
    EXPECT_EQ(TerminalTabStrip::wheelShift(GDK_SCROLL_DOWN, 0, 0), step);
    EXPECT_EQ(TerminalTabStrip::wheelShift(GDK_SCROLL_LEFT, 0, 0), -step);
    EXPECT_EQ(TerminalTabStrip::wheelShift(GDK_SCROLL_RIGHT, 0, 0), step);
    EXPECT_EQ(TerminalTabStrip::wheelShift(GDK_SCROLL_SMOOTH, 0, 1), step); // a vertical notch
    EXPECT_EQ(TerminalTabStrip::wheelShift(GDK_SCROLL_SMOOTH, 0, -0.5), -step / 2);
    // The deltas are not added up: 2 across and 0.5 down give 2 steps, not 2.5.
    EXPECT_EQ(TerminalTabStrip::wheelShift(GDK_SCROLL_SMOOTH, 2, 0.5), 2 * step); // mostly sideways
    EXPECT_EQ(TerminalTabStrip::wheelShift(GDK_SCROLL_SMOOTH, 0, 0), 0);
}

// Channels run from 0 to 1 in the order red, green, blue, alpha. The three colour channels differ
// from each other, so a look that swapped two of them would not compare equal.
const Rgb accent{0.2, 0.4, 0.9, 1};
Rgb white(double a) { return {1, 1, 1, a}; }
Rgb accentAt(double a) { return {accent.red, accent.green, accent.blue, a}; }
// The hue comes from the closed island's view, which ties a tab's warning border to the colour of
// the island's raised hand; only the alpha is the tab's own.
Rgb orange(double a)
{
    Rgb o = ClosedTerminalActivityView::needsYouTint();
    o.alpha = a;
    return o;
}

// Each part of the look has its own order of precedence. In these rows the border goes to the drop
// target first, then to needing you, then to the current tab, then to hovering, while the fill
// heeds only current and hovering. The trailing slot shows the close button on a current or
// hovered tab that can close, otherwise the unseen dot if there is unseen output, otherwise
// nothing.
TEST(TerminalTabLook, BorderFillAndTrailingTable)
{
    using T = TerminalTab::Trailing;
    // The state is filled in by position and its fields are all flags, so a change in their order
    // would still compile and quietly give these rows another meaning.
    struct Row {
        const char* name;
        TerminalTab::State state;
        Rgb fill;
        Rgb border;
        T trailing;
    };
    // State fields: isCurrent, canClose, isHovering, isDropTarget, needsYou, hasUnseenOutput.
    const Row rows[] = {
        {"idle background", {false, true, false, false, false, false}, white(0.08), white(0.1), T::none},
        {"hovered background", {false, true, true, false, false, false}, white(0.13), white(0.18), T::closeButton},
        {"current", {true, true, false, false, false, false}, accentAt(0.22), accentAt(0.65), T::closeButton},
        {"unseen output", {false, true, false, false, false, true}, white(0.08), white(0.1), T::unseenDot},
        {"unseen output, hovered", {false, true, true, false, false, true}, white(0.13), white(0.18), T::closeButton},
        {"drop target", {false, true, false, true, false, false}, white(0.08), accentAt(0.9), T::none},
        {"needs you while current",
         {true, true, false, false, true, false},
         accentAt(0.22),
         orange(0.8),
         T::closeButton},
        {"needs you under a drag", {false, true, false, true, true, false}, white(0.08), accentAt(0.9), T::none},
        {"cannot close", {true, false, true, false, false, true}, accentAt(0.22), accentAt(0.65), T::unseenDot},
    };
    for (const auto& row : rows) {
        auto look = TerminalTab::look(row.state, accent);
        EXPECT_EQ(look.fill, row.fill) << row.name;
        EXPECT_EQ(look.border, row.border) << row.name;
        EXPECT_EQ(look.trailing, row.trailing) << row.name;
    }
    // The number badge and symbol are checked apart from the table: the current tab has dark
    // digits on an accent circle, any other plain tab translucent white on white.
    auto current = TerminalTab::look({true, true, false, false, false, false}, accent);
    EXPECT_EQ(current.numberText, (Rgb{0, 0, 0, 0.8}));
    EXPECT_EQ(current.numberCircle, accent);
    EXPECT_EQ(current.symbol, accent);
    auto other = TerminalTab::look({false, true, false, false, false, false}, accent);
    EXPECT_EQ(other.numberText, white(0.7));
    EXPECT_EQ(other.numberCircle, white(0.14));
    // numberText takes an index counted from zero and shows it counted from one, so index 9 reads
    // "10", with no limit to a single digit.
    EXPECT_EQ(TerminalTab::numberText(2), "3");
    EXPECT_EQ(TerminalTab::numberText(9), "10");
    EXPECT_STREQ(TerminalTab::closeHelp, "Close tab  Ctrl+Shift+W");
}

// A view that draws nothing, for tabs made outside the app.
class QuietView : public TerminalView {
public:
    // A session cannot be made here without a view. The empty bodies satisfy the interface without
    // a display, an engine or a clipboard.
    void feed(ByteView) override {}
    // Columns come before rows.
    TermProtocol::Size gridSize() const override { return {80, 24}; }
    bool isInWindow() const override { return false; }
    void removeFromSuperview() override {}
    void takeFocus() override {}
    void apply(const TerminalViewSettings&) override {}
    void copySelection() override {}
    void paste() override {}
    void selectAll() override {}
    void clearScrollback() override {}
};

// The tooltip has up to three lines in a fixed order: what the agent is doing, the title, the
// folder. A part with nothing to say leaves no blank line, and if all three are missing the text
// falls back to "shell". A message from the agent replaces the "Claude needs you" line instead of
// following it.
TEST(TerminalTabTooltip, Table)
{
    // The home folder is passed in, so the "~" in the results does not depend on the account that
    // runs the test.
    const std::string home = "/home/ada";
    struct Row {
        const char* name;
        AgentState agent;
        std::string title;
        std::optional<std::string> folder;
        std::string expected;
    };
    const Row rows[] = {
        {"working, titled, at home", AgentState::working(), "vim main.c", home, "Claude is working\nvim main.c\n~"},
        {"nothing known", AgentState::none(), "", std::nullopt, "shell"},
        {"needs you without a message", AgentState::needsYou(""), "", std::nullopt, "Claude needs you"},
        {"needs you with a message", AgentState::needsYou("Allow Bash?"), "", "/tmp", "Allow Bash?\n/tmp"},
        {"done", AgentState::done(), "", std::nullopt, "Claude finished"},
        {"idle agent adds nothing", AgentState::idle(), "", home + "/src", "~/src"},
        {"title only", AgentState::none(), "make", std::nullopt, "make"},
    };
    for (const auto& row : rows) {
        // A fresh session for each row keeps one row's agent, title or folder from reaching the
        // next.
        TerminalSession tab(Uuid::random(), std::make_shared<QuietView>(), home);
        tab.agent = row.agent;
        tab.title = row.title;
        // This also assigns the empty rows, so a folder set at construction could not show up
        // where none is expected.
        tab.directory = row.folder;
        EXPECT_EQ(TerminalTab::tooltip(tab, home), row.expected) << row.name;
    }
}

TEST(TerminalTabDrag, PayloadIsTheUpperCaseIdentifier)
{
    // The identifier is parsed from lower case on purpose: the upper case expected below must come
    // from dragText and not from the input.
    auto id = Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    // An empty optional must not be dereferenced, so a failed parse ends the test here.
    ASSERT_TRUE(id);
    EXPECT_EQ(TerminalTab::dragText(*id), "0F8FAD5B-D9CB-469F-A165-70867728950E");
}

// Shortcuts have to match whatever the lock keys are doing. The chord therefore drops the Lock,
// Mod2 and Mod5 bits and turns a letter's key value to lower case: Control with Lock and key T
// becomes key t with control alone, equal to a plain Ctrl+T.
TEST(KeyChord, LockModifiersAndAltGrAreNotPartOfTheChordTable)
{
    struct Row {
        const char* name;
        guint state;
        guint keyval;
        guint chordKey;
        // One letter stands for each modifier expected to be on; a letter left out means that the
        // modifier must be off.
        const char* mods; // C control, S shift, A alt, W super
    };
    // Shift+Tab arrives from GDK as ISO_Left_Tab, and the chord keeps that key value, so a
    // shortcut on it must name that key. The Super row sets both the real Mod4 bit and GDK's
    // virtual Super bit, and still counts as one modifier.
    const Row rows[] = {
        {"Ctrl+T", GDK_CONTROL_MASK, GDK_KEY_t, GDK_KEY_t, "C"},
        {"Ctrl+T with Caps Lock gives the upper-case key", GDK_CONTROL_MASK | GDK_LOCK_MASK, GDK_KEY_T, GDK_KEY_t, "C"},
        {"Ctrl+T with Num Lock", GDK_CONTROL_MASK | GDK_MOD2_MASK, GDK_KEY_t, GDK_KEY_t, "C"},
        {"Ctrl+Shift+Tab with both locks", GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_LOCK_MASK | GDK_MOD2_MASK,
         GDK_KEY_ISO_Left_Tab, GDK_KEY_ISO_Left_Tab, "CS"},
        {"Alt with both locks", GDK_MOD1_MASK | GDK_LOCK_MASK | GDK_MOD2_MASK, GDK_KEY_b, GDK_KEY_b, "A"},
        {"Super with Num Lock", GDK_MOD4_MASK | GDK_SUPER_MASK | GDK_MOD2_MASK, GDK_KEY_t, GDK_KEY_t, "W"},
        {"the locks alone", GDK_LOCK_MASK | GDK_MOD2_MASK, GDK_KEY_A, GDK_KEY_a, ""},
        {"AltGr is neither Alt nor Super", GDK_MOD5_MASK, GDK_KEY_at, GDK_KEY_at, ""},
        {"AltGr with Control and the locks", GDK_CONTROL_MASK | GDK_MOD5_MASK | GDK_LOCK_MASK | GDK_MOD2_MASK,
         GDK_KEY_t, GDK_KEY_t, "C"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A zeroed event on the stack is enough: it has no window or device, so the chord can rest
        // only on the fields set below.
        GdkEventKey event{};
        event.type = GDK_KEY_PRESS;
        event.state = row.state;
        event.keyval = row.keyval;
        KeyChord chord = KeyChord::fromEvent(&event);
        const std::string mods = row.mods;
        EXPECT_EQ(chord.keyval, row.chordKey);
        // All four flags are compared in both directions, so the AltGr row with its empty string
        // fails if Alt or Super is reported.
        EXPECT_EQ(chord.control, mods.find('C') != std::string::npos);
        EXPECT_EQ(chord.shift, mods.find('S') != std::string::npos);
        EXPECT_EQ(chord.alt, mods.find('A') != std::string::npos);
        EXPECT_EQ(chord.super, mods.find('W') != std::string::npos);
    }
}

// The agent's state decides first, and only without an agent do unseen output and the running
// program count, in that order. So a finished agent with attention set shows its checkmark and not
// the pulsing dot, while an editor with unseen output shows the dot and not its pencil.
TEST(ClosedActivityIndicator, Table)
{
    using K = ClosedTerminalActivityView::Indicator::Kind;
    using A = TerminalStatus::Activity;
    const Rgb tint = ClosedTerminalActivityView::tint();
    // Only the state that needs you leaves the common tint; the others differ by shape, and an
    // idle agent by its lower opacity.
    const Rgb orangeTint = ClosedTerminalActivityView::needsYouTint();
    struct Row {
        const char* name;
        AgentState agent;
        A activity;
        bool attention;
        K kind;
        // The cursor and the dot are drawn without a symbol, which shows as an empty name and a
        // size of 0.
        std::string symbol;
        double symbolSize;
        Rgb colour;
        double symbolOpacity;
    };
    const Row rows[] = {
        {"no tab", AgentState::none(), A::none(), false, K::blinkingCursor, "", 0, tint, 1},
        {"shell at a prompt", AgentState::none(), A::idle(), false, K::blinkingCursor, "", 0, tint, 1},
        {"unseen output", AgentState::none(), A::idle(), true, K::pulsingDot, "", 0, tint, 1},
        {"unseen beats running", AgentState::none(), A::running("pencil.line"), true, K::pulsingDot, "", 0, tint, 1},
        {"editor running", AgentState::none(), A::running("pencil.line"), false, K::running, "pencil.line", 10, tint,
         1},
        {"needs you", AgentState::needsYou("x"), A::idle(), true, K::needsYou, "hand.raised.fill", 10, orangeTint, 1},
        {"working", AgentState::working(), A::running("sparkle"), false, K::working, "sparkle", 10, tint, 1},
        {"agent idle", AgentState::idle(), A::idle(), false, K::idle, "sparkle", 10, tint, 0.7},
        {"done", AgentState::done(), A::idle(), true, K::done, "checkmark.circle.fill", 12, tint, 1},
    };
    for (const auto& row : rows) {
        auto ind = ClosedTerminalActivityView::indicator(row.agent, row.activity, row.attention);
        EXPECT_EQ(ind.kind, row.kind) << row.name;
        EXPECT_EQ(ind.symbol, row.symbol) << row.name;
        EXPECT_EQ(ind.symbolSize, row.symbolSize) << row.name;
        EXPECT_EQ(ind.colour, row.colour) << row.name;
        EXPECT_EQ(ind.symbolOpacity, row.symbolOpacity) << row.name;
    }
}

TEST(ClosedActivityIndicator, ColoursAndGeometry)
{
    const Rgb tint = ClosedTerminalActivityView::tint();
    // Channels are fractions, so they are scaled to 0…255 and rounded before they are compared
    // with whole numbers.
    EXPECT_EQ(std::lround(tint.red * 255), 90);
    EXPECT_EQ(std::lround(tint.green * 255), 247);
    EXPECT_EQ(std::lround(tint.blue * 255), 142);
    EXPECT_EQ(tint.alpha, 1);
    // The row is the middle width with a 42-point side and a 2-point edge on both ends: 2 + 42 +
    // 200 + 42 + 2 = 288.
    EXPECT_EQ(ClosedTerminalActivityView::rowWidth(200, 42), 288);
    // Half of the left side after its edge: 2 + 21 = 23. The indicator's centre, 265, lies equally
    // far from the right end, since 288 - 265 = 23.
    EXPECT_EQ(ClosedTerminalActivityView::glyphCentre(42), 23);
    EXPECT_EQ(ClosedTerminalActivityView::indicatorCentre(200, 42), 2 + 42 + 200 + 21);
}

TEST(ActivityGlyphs, PhasesFromTheReferenceDate)
{
    // Blinking cursor: 0.9 on even 0.55 s periods, 0.15 on odd ones, settled after its 0.18 s fade.
    struct Row {
        double t;
        long phase;
        double opacity;
    };
    // The phase is floor(t / 0.55): 0.85 gives 1 and 1.4 gives 2. Each sample lies more than 0.18
    // s into its period, where the fade is over and the opacity can be compared exactly.
    const Row cursor[] = {{0.3, 0, 0.9}, {0.85, 1, 0.15}, {1.4, 2, 0.9}, {1.1 + 0.54, 2, 0.9}};
    for (const auto& row : cursor) {
        EXPECT_EQ(BlinkingCursor::phase(row.t), row.phase) << row.t;
        EXPECT_NEAR(BlinkingCursor::opacity(row.t), row.opacity, 1e-9) << row.t;
    }
    // Right after a change the opacity is on its way.
    double midway = BlinkingCursor::opacity(0.55 + 0.09);
    // At 0.64 the dim period is 0.09 s old, half of its fade. Only the bounds are checked, which
    // leaves the shape of the fade open.
    EXPECT_GT(midway, 0.15);
    EXPECT_LT(midway, 0.9);

    // Working dots: the bright dot is floor(t / 0.3) mod 3.
    const std::pair<double, int> dots[] = {{0.1, 0}, {0.35, 1}, {0.65, 2}, {0.95, 0}, {300.05, 1}, {300.31, 2}};
    // The count keeps wrapping at large times: 300.05 / 0.3 floors to 1000, and 1000 mod 3 is 1.
    for (const auto& [t, phase] : dots) EXPECT_EQ(WorkingDots::phase(t), phase) << t;
    // 0.55 lies 0.25 s into the second period, so dot 1 is at full brightness and dot 0 rests at
    // 0.3.
    EXPECT_NEAR(WorkingDots::opacity(1, 0.3 + 0.25), 1.0, 1e-9);
    EXPECT_NEAR(WorkingDots::opacity(0, 0.3 + 0.25), 0.3, 1e-9);

    // The pulsing dot swells over 0.8 s and shrinks back over the next 0.8 s.
    EXPECT_NEAR(PulsingDot::swell(10.0, 10.0), 0, 1e-9);
    // The second argument is the moment the swelling began, so the dot starts small whenever it
    // appears, unlike the cursor and the working dots, whose phase hangs on the time alone.
    EXPECT_NEAR(PulsingDot::swell(10.8, 10.0), 1, 1e-9);
    EXPECT_NEAR(PulsingDot::swell(11.6, 10.0), 0, 1e-9);
    EXPECT_NEAR(PulsingDot::swell(10.4, 10.0), 0.5, 1e-9);
}

// The closed island's cursor: its frames counted on a clock of the test's own, from a moment it was shown.
namespace {
struct Frames {
    int count = 0;
    double lastAt = 0;
};
// Plays the part of the timer: it asks for the wait until the next frame, moves its own clock by
// that much and asks again. An empty answer means that no further frame is wanted. Nothing sleeps,
// so ten minutes of blinking cost no real time.
Frames framesFrom(const CursorBlink& blink, double start, double until)
{
    Frames frames;
    double t = start;
    while (auto wait = blink.nextFrame(t)) {
        // A wait of zero would leave t in place and ask for frames without end.
        EXPECT_GT(*wait, 0);
        t += *wait;
        // This bounds the count for a cursor that goes on blinking; a frame past the limit is not
        // counted.
        if (t > until) break;
        ++frames.count;
        frames.lastAt = t;
    }
    return frames;
}
} // namespace

TEST(ClosedCursorBlink, StopsAfterTheTimeoutAndRestsBright)
{
    const double shown = 1000.3; // within an even (bright) period
    CursorBlink blink{.enabled = true, .timeout = 10, .since = shown};
    auto frames = framesFrom(blink, shown, shown + 600);
    // About seven frames a blink (one at each change, then the fade's steps) for 10 s, then none: the last
    // frame is the one that draws the cursor at rest, just after the timeout.
    const double blinks = 10 / BlinkingCursor::period;
    // 10 / 0.55 is about 18 blinks, so at least 37 frames are needed. A cursor that jumped at each
    // change without drawing its fade would fall short.
    EXPECT_GE(frames.count, blinks * 2);
    EXPECT_LE(frames.count, (blinks + 1) * (BlinkingCursor::fade / CursorBlink::frameInterval + 2));
    // The rest has to be drawn once after the timeout, or a cursor caught in a dim period would
    // stay dim.
    EXPECT_GT(frames.lastAt, shown + 10);
    EXPECT_LT(frames.lastAt, shown + 10.01);
    // No answer here means that no timer is left to wake the process.
    EXPECT_FALSE(blink.nextFrame(shown + 10.01));
    // At rest it is bright, even in a dim period.
    double dim = shown + 20;
    while (BlinkingCursor::opacity(dim) > 0.2) dim += 0.05;
    // The plain blink is at most 0.2 at this moment, so a bright result can come only from the
    // timeout.
    EXPECT_NEAR(blink.opacity(dim), CursorBlink::resting, 1e-9);
    // While it blinks it follows the blink.
    EXPECT_NEAR(blink.opacity(shown + 0.55), BlinkingCursor::opacity(shown + 0.55), 1e-9);

    // Shown again (or its indicator changed): it blinks for another timeout.
    blink.since = shown + 100;
    // Moving since is all it takes to start again; the blink keeps no other record of having
    // stopped.
    EXPECT_TRUE(blink.nextFrame(shown + 100));
    EXPECT_GE(framesFrom(blink, shown + 100, shown + 700).count, blinks * 2);
}

// Both ways to switch blinking off must give a steady bright cursor that asks for no frame at all,
// from the first question on.
TEST(ClosedCursorBlink, OffWakesNothing)
{
    struct Row {
        const char* name;
        bool enabled;
        double timeout;
    };
    const Row rows[] = {{"blinking off", false, 10}, {"no time to blink", true, 0}};
    for (const auto& row : rows) {
        CursorBlink blink{.enabled = row.enabled, .timeout = row.timeout, .since = 50};
        EXPECT_EQ(framesFrom(blink, 50, 650).count, 0) << row.name;
        // 51.5 lies in odd period 93, past its fade. If that stopped being true, the check below
        // would pass without proving anything.
        ASSERT_LT(BlinkingCursor::opacity(51.5), 0.2); // a dim phase
        EXPECT_NEAR(blink.opacity(51.5), CursorBlink::resting, 1e-9) << row.name;
    }
}

// The home prefix counts only when it ends at a folder boundary: "/home/adam/x" begins with the
// letters of "/home/ada" but stays whole. A trailing slash after the home folder is dropped, and
// an empty folder counts as none.
TEST(HeaderPath, Table)
{
    const std::string home = "/home/ada";
    struct Row {
        std::optional<std::string> folder;
        std::optional<std::string> shown;
    };
    const Row rows[] = {
        {home + "/src", "~/src"}, {home, "~"},
        {home + "/", "~"},        {"/home/adam/x", "/home/adam/x"}, // only the home folder itself abbreviates
        {"/tmp", "/tmp"},         {std::nullopt, std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(TerminalCurrentPath::shownPath(row.folder, home), row.shown) << row.folder.value_or("(none)");
}

TEST(PaneBackground, ThemeColourOrFirstTheme)
{
    EXPECT_EQ(TerminalPane::background("midnight"), (Rgb{0x0F / 255.0, 0x11 / 255.0, 0x17 / 255.0, 1}));
    // An unknown name must still give an opaque colour, since a pane always needs something to
    // paint.
    EXPECT_EQ(TerminalPane::background("no-such-theme"), (Rgb{0, 0, 0, 1}));
    EXPECT_EQ(TerminalPane::background("solarized-dark"), (Rgb{0x00 / 255.0, 0x2B / 255.0, 0x36 / 255.0, 1}));
}

} // namespace
} // namespace corvalune::app
