// Geometry of the island: screen choice, notch metrics, every rectangle of a layout, hit regions.

#include "Corvalune/shell/NotchLayout.hpp"
#include "Corvalune/shell/NotchDetector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvalune::app {
namespace {

// The zero top inset and the two empty side areas are what make the detector see no hardware notch
// here. reservedTop is not among the values given, so a test that needs it sets it on the returned
// screen.
NotchScreen plainScreen(Rect frame, std::uint32_t id = 1, std::string name = "screen")
{
    return NotchScreen{id, frame, std::move(name), 0, std::nullopt, std::nullopt};
}

// A 1512 × 982 screen with a 185-point hardware notch centred at 756.
NotchScreen notchedScreen(Rect frame = {0, 0, 1512, 982})
{
    NotchScreen s = plainScreen(frame, 7, "Built-in");
    s.safeAreaTopInset = 32;
    // The notch is the space the two side areas leave free: 848.5 − 663.5 = 185 wide, with its
    // middle at (663.5 + 848.5) / 2 = 756. Only frame.x is added to these fixed offsets, so the
    // notch is centred only in a frame 1512 wide. Since y grows upwards, maxY() − 32 puts the
    // areas at the top.
    s.auxiliaryTopLeftArea = Rect{frame.x, frame.maxY() - 32, 663.5, 32};
    s.auxiliaryTopRightArea = Rect{frame.x + 848.5, frame.maxY() - 32, frame.width - 848.5, 32};
    return s;
}

// Goes through NotchDetector::metrics instead of filling in the metrics by hand, so the limits on
// simW and simH are part of what the layout tests see. With std::nullopt as the terminal the
// layout has no terminalRect.
NotchLayout simulatedLayout(Rect frame, std::optional<Size> terminal, double simW = 190, double simH = 32)
{
    return NotchLayout(NotchDetector::metrics(plainScreen(frame), simW, simH), terminal);
}

TEST(NotchLayout, SimulatedNotchWithDefaultTerminalOnLaptopSizedScreen)
{
    // windowFrame is in screen coordinates and the other rectangles are relative to the panel,
    // with y upwards in both. The panel is the terminal plus 60 each way, 820 × 500, so it starts
    // at 756 − 410 = 346 and 982 − 500 = 482. Inside it the notch middle is at 410, which puts the
    // closed island at 410 − 95 = 315 and 500 − 32 = 468.
    NotchLayout l = simulatedLayout({0, 0, 1512, 982}, Size{760, 440});
    EXPECT_EQ(l.metrics.notchSize, (Size{190, 32}));
    EXPECT_EQ(l.metrics.notchCenterX, 756);
    EXPECT_FALSE(l.metrics.hasPhysicalNotch);
    EXPECT_EQ(l.windowFrame, (Rect{346, 482, 820, 500}));
    EXPECT_EQ(l.closedRect, (Rect{315, 468, 190, 32}));
    // Hovering adds 22 to the notch's width and 5 to its height. The activity strip below adds 84
    // to the width and is at least 34 tall. Both peeks are 40 wider than that strip, and the song
    // peek is also 24 taller: 34 + 24 = 58.
    EXPECT_EQ(l.hoverRect, (Rect{304, 463, 212, 37}));
    EXPECT_EQ(l.activityRect, (Rect{273, 466, 274, 34}));
    EXPECT_EQ(l.openRect, (Rect{210, 350, 400, 150}));
    ASSERT_TRUE(l.terminalRect);
    EXPECT_EQ(*l.terminalRect, (Rect{30, 60, 760, 440}));
    EXPECT_EQ(l.songPeekRect, (Rect{253, 442, 314, 58}));
    EXPECT_EQ(l.chargingPeekRect, (Rect{253, 466, 314, 34}));
    EXPECT_EQ(l.terminalSize, (Size{760, 440}));
}

TEST(NotchLayout, FullHdScreenOfTheGuiTests)
{
    NotchLayout l = simulatedLayout({0, 0, 1920, 1080}, Size{760, 440});
    // Only the panel moves with the screen: 960 − 410 = 550 and 1080 − 500 = 580. closedRect has
    // the same numbers as on the laptop screen because it is measured from the panel.
    EXPECT_EQ(l.windowFrame, (Rect{550, 580, 820, 500}));
    EXPECT_EQ(l.closedRect, (Rect{315, 468, 190, 32}));
}

TEST(NotchLayout, HangsFromTheTopOfTheWorkAreaBelowADesktopPanel)
{
    struct Row {
        const char* name;
        double reservedTop;
        double expectedReserved;
    };
    // The reserved strip is limited before it is taken off the screen's height. A negative value
    // or NaN counts as 0, since NaN would otherwise spread into every rectangle computed from it.
    // The upper limit is half the screen, 1080 / 2 = 540, so a work area always remains.
    const Row rows[] = {
        {"a bare X server", 0, 0},
        {"GNOME's top bar", 32, 32},
        {"a negative value", -5, 0},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 0},
        {"more than half the screen", 900, 540},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NotchScreen screen = plainScreen({0, 0, 1920, 1080});
        screen.reservedTop = row.reservedTop;
        NotchScreenMetrics m = NotchDetector::metrics(screen, 190, 32);
        EXPECT_EQ(m.reservedTop, row.expectedReserved);
        EXPECT_EQ(m.screenFrame, (Rect{0, 0, 1920, 1080 - row.expectedReserved}));
        NotchLayout l(m, Size{760, 440});
        // The panel's top edge is the work area's top; the island still hangs from the panel's top, centred.
        EXPECT_EQ(l.windowFrame.maxY(), 1080 - row.expectedReserved);
        EXPECT_EQ(l.windowFrame.x, 550);
        EXPECT_EQ(l.closedRect.maxY(), l.windowFrame.height);
        // The default panel size is asserted only for the rows that reserve at most 32 points. The
        // half-screen row leaves a work area just 540 tall, and there only the position is
        // checked.
        if (row.expectedReserved <= 32) {
            EXPECT_EQ(l.windowFrame.size(), (Size{820, 500}));
        }
    }
}

// One case of the table below: the screen, the requested terminal and the simulated notch size go
// in, and the rest is expected. window is in screen coordinates while terminalRect is relative to
// the panel. Rows are filled by position, so a reordered field changes their meaning.
struct SizeRow {
    const char* name;
    Rect screen;
    std::optional<Size> terminal;
    double simW, simH;
    Size notch;
    Rect window;
    std::optional<Rect> terminalRect;
    Size open, activity, hover;
};

TEST(NotchLayout, SizesAndClampsTable)
{
    // The panel is 60 wider than the widest of terminal, open island and activity strip, so a
    // 400-point notch gives 484 + 60 = 544. An oversized terminal shrinks to fit: 2000 × 900
    // becomes 940 × 400 on a 1000 × 500 screen. The open size is the floor, even on a 430-point
    // screen, where the 460-wide panel then starts at 215 − 230 = −15.
    const SizeRow rows[] = {
        {"no terminal",
         {0, 0, 1512, 982},
         std::nullopt,
         190,
         32,
         {190, 32},
         {526, 772, 460, 210},
         std::nullopt,
         {400, 150},
         {274, 34},
         {212, 37}},
        {"small simulated notch is raised",
         {0, 0, 1512, 982},
         std::nullopt,
         50,
         10,
         {80, 20},
         {526, 772, 460, 210},
         std::nullopt,
         {400, 150},
         {164, 34},
         {102, 25}},
        {"wide activity widens the panel",
         {0, 0, 1512, 982},
         std::nullopt,
         400,
         40,
         {400, 40},
         {(1512 - 544) / 2.0, 772, 544, 210},
         std::nullopt,
         {400, 150},
         {484, 40},
         {422, 45}},
        {"terminal at the upper clamps of its preferences",
         {0, 0, 1512, 982},
         Size{1400, 260},
         190,
         32,
         {190, 32},
         {26, 662, 1460, 320},
         Rect{30, 60, 1400, 260},
         {400, 150},
         {274, 34},
         {212, 37}},
        {"terminal wider and taller than the screen",
         {0, 0, 1000, 500},
         Size{2000, 900},
         190,
         32,
         {190, 32},
         {0, 40, 1000, 460},
         Rect{30, 60, 940, 400},
         {400, 150},
         {274, 34},
         {212, 37}},
        {"limits never go below the open size",
         {0, 0, 430, 150},
         Size{100, 100},
         190,
         32,
         {190, 32},
         {-15, -60, 460, 210},
         Rect{30, 60, 400, 150},
         {400, 150},
         {274, 34},
         {212, 37}},
        {"narrow screen: centred, overhanging",
         {100, 0, 400, 800},
         Size{760, 440},
         190,
         32,
         {190, 32},
         {70, 300, 460, 500},
         Rect{30, 60, 400, 440},
         {400, 150},
         {274, 34},
         {212, 37}},
        {"second screen to the right and lower",
         {1512, -200, 1920, 1080},
         Size{760, 440},
         190,
         32,
         {190, 32},
         {1512 + 550, 380, 820, 500},
         Rect{30, 60, 760, 440},
         {400, 150},
         {274, 34},
         {212, 37}},
    };
    for (const SizeRow& row : rows) {
        SCOPED_TRACE(row.name);
        NotchLayout l = simulatedLayout(row.screen, row.terminal, row.simW, row.simH);
        EXPECT_EQ(l.metrics.notchSize, row.notch);
        EXPECT_EQ(l.windowFrame, row.window);
        EXPECT_EQ(l.terminalRect, row.terminalRect);
        EXPECT_EQ(l.openRect.size(), row.open);
        EXPECT_EQ(l.activityRect.size(), row.activity);
        EXPECT_EQ(l.hoverRect.size(), row.hover);
        // terminalSize keeps the size that was asked for, even where terminalRect had to be
        // limited: 2000 × 900 stays here while the rectangle is 940 × 400.
        EXPECT_EQ(l.terminalSize, row.terminal);
        // Every island rectangle hangs from the panel's top edge, centred on the notch.
        const double o = l.metrics.notchCenterX - l.windowFrame.x;
        // o is the notch's middle converted to panel coordinates. Comparing with it, not with half
        // the panel's width, states the rule that also holds when the panel is not centred on the
        // notch.
        for (Rect r : {l.closedRect, l.hoverRect, l.activityRect, l.openRect, l.songPeekRect, l.chargingPeekRect}) {
            EXPECT_DOUBLE_EQ(r.maxY(), l.windowFrame.height);
            EXPECT_DOUBLE_EQ(r.midX(), o);
        }
        EXPECT_DOUBLE_EQ(l.windowFrame.maxY(), row.screen.maxY());
    }
}

TEST(NotchLayout, PhysicalNotch)
{
    // The simulated 190 × 32 is passed in as well, and the hardware wins: the measured gap of 185
    // and the inset of 32 become the notch size.
    NotchScreenMetrics m = NotchDetector::metrics(notchedScreen(), 190, 32);
    EXPECT_TRUE(m.hasPhysicalNotch);
    EXPECT_EQ(m.notchSize, (Size{185, 32}));
    EXPECT_EQ(m.notchCenterX, 756);

    NotchLayout noTerminal(m, std::nullopt);
    // A hardware notch widens the open island to 185 + 300 = 485, whereas a simulated one keeps it
    // at 400 even when the notch itself is 400 wide. The activity strip follows the usual rule,
    // 185 + 84 = 269.
    EXPECT_EQ(noTerminal.openRect.size(), (Size{485, 150}));
    EXPECT_EQ(noTerminal.activityRect.size(), (Size{269, 34}));

    NotchLayout withTerminal(m, Size{760, 440});
    EXPECT_EQ(withTerminal.terminalRect->size(), (Size{760, 440}));
    // The 760-point terminal is wider than the 485-point open island, so it decides the panel's
    // width and the frame equals the one for a simulated notch.
    EXPECT_EQ(withTerminal.windowFrame, (Rect{346, 482, 820, 500}));
    EXPECT_EQ(withTerminal.windowFrame.maxY(), 982);
}

TEST(NotchLayout, NotchNearAScreenEdgePushesThePanelInsideButKeepsTheIslandOnTheNotch)
{
    NotchScreen s = plainScreen({0, 0, 1512, 982});
    s.safeAreaTopInset = 32;
    // The gap runs from 7.5 to 192.5, so it is 185 wide with its middle at 100. An 820-point panel
    // centred there would start at 100 − 410 = −310, outside the screen.
    s.auxiliaryTopLeftArea = Rect{0, 950, 7.5, 32};
    s.auxiliaryTopRightArea = Rect{192.5, 950, 1319.5, 32};
    NotchScreenMetrics m = NotchDetector::metrics(s, 190, 32);
    ASSERT_TRUE(m.hasPhysicalNotch);
    EXPECT_EQ(m.notchCenterX, 100);
    NotchLayout l(m, Size{760, 440});
    EXPECT_EQ(l.windowFrame.x, 0);
    // With the panel held at x = 0 the island's offset still comes from the notch: 100 − 92.5 =
    // 7.5. The terminal is centred on the notch too, so the panel's own middle, 410, must not be
    // used as the centre.
    EXPECT_EQ(l.closedRect, (Rect{7.5, 468, 185, 32}));
    EXPECT_EQ(l.terminalRect->midX(), 100);
}

TEST(NotchDetector, PhysicalNotchTestBoundaries)
{
    struct Row {
        const char* name;
        double inset;
        bool left, right;
        double gap;
        bool physical;
    };
    // A hardware notch needs a top inset, both side areas and a gap strictly wider than one point,
    // so 1 is refused and 1.5 accepted. When one condition fails, metrics falls back to the
    // simulated size, which is why both functions are checked against the same flag.
    const Row rows[] = {
        {"all present", 32, true, true, 185, true},           {"gap of exactly one point", 32, true, true, 1, false},
        {"gap of one and a half", 32, true, true, 1.5, true}, {"no inset", 0, true, true, 185, false},
        {"no left area", 32, false, true, 185, false},        {"no right area", 32, true, false, 185, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NotchScreen s = plainScreen({0, 0, 1512, 982});
        s.safeAreaTopInset = row.inset;
        if (row.left) s.auxiliaryTopLeftArea = Rect{0, 950, 600, 32};
        // The left area ends at 600 and this one begins at 600 + gap, which makes the row's gap
        // exactly the distance between them. An area whose flag is false stays std::nullopt.
        if (row.right) s.auxiliaryTopRightArea = Rect{600 + row.gap, 950, 300, 32};
        EXPECT_EQ(NotchDetector::physicalNotchGap(s).has_value(), row.physical);
        NotchScreenMetrics m = NotchDetector::metrics(s, 190, 32);
        EXPECT_EQ(m.hasPhysicalNotch, row.physical);
        EXPECT_EQ(m.notchSize, (row.physical ? Size{row.gap, row.inset} : Size{190, 32}));
    }
}

TEST(NotchDetector, UnusableSimulatedSizesFallBackAndStayOnScreen)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    NotchScreen s = plainScreen({0, 0, 1512, 982});
    // NaN and infinities are replaced by the detector's own 190 × 32, which this test never passes
    // in. A huge but finite size is instead limited to the screen, and an ordinary fraction is
    // kept unrounded.
    EXPECT_EQ(NotchDetector::metrics(s, nan, nan).notchSize, (Size{190, 32}));
    EXPECT_EQ(NotchDetector::metrics(s, inf, -inf).notchSize, (Size{190, 32}));
    EXPECT_EQ(NotchDetector::metrics(s, 1e300, 1e300).notchSize, (Size{1512, 982}));
    EXPECT_EQ(NotchDetector::metrics(s, 190.9, 32.99).notchSize, (Size{190.9, 32.99}));
}

TEST(NotchDetector, TargetScreenTable)
{
    NotchScreenList two;
    two.screens = {plainScreen({0, 0, 1512, 982}, 1, "left"), plainScreen({1512, 0, 1920, 1080}, 2, "right")};
    two.mainIndex = 0;
    // withNotch and noMain are copies, so changing them leaves two as it was. The rows below point
    // at these lists, which therefore have to stay alive and unchanged while the table is used.
    NotchScreenList withNotch = two;
    withNotch.screens.push_back(notchedScreen({-1512, 0, 1512, 982}));
    withNotch.screens.back().name = "notched";
    NotchScreenList empty;
    NotchScreenList noMain = two;
    noMain.mainIndex = std::nullopt;

    struct Row {
        const char* name;
        const NotchScreenList* list;
        ScreenMode mode;
        Point pointer;
        std::optional<std::string> expected;
    };
    // Screens are half-open, so x = 1512, shared by both, belongs to the right one, and a pointer
    // at y = 982 is no longer on the left one. A pointer on no screen selects the main screen, and
    // without a main screen the result is empty instead of the first entry.
    const Row rows[] = {
        {"active: pointer on the min x edge of the second", &two, ScreenMode::active, {1512, 500}, "right"},
        {"active: inside the first", &two, ScreenMode::active, {100, 0}, "left"},
        {"active: on the top edge (max y) of the first falls back to main",
         &two,
         ScreenMode::active,
         {100, 982},
         "left"},
        {"active: on the max x of the second, nowhere: main", &two, ScreenMode::active, {3432, 500}, "left"},
        {"active: on the top edge of the second: nowhere", &noMain, ScreenMode::active, {1600, 1080}, std::nullopt},
        {"builtIn without a notched screen: main", &two, ScreenMode::builtIn, {1600, 500}, "left"},
        {"builtIn finds the notched screen", &withNotch, ScreenMode::builtIn, {1600, 500}, "notched"},
        {"empty list", &empty, ScreenMode::builtIn, {0, 0}, std::nullopt},
        {"empty list, active", &empty, ScreenMode::active, {0, 0}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto screen = NotchDetector::targetScreen(*row.list, row.mode, row.pointer);
        // Stops the test when the two disagree, because the comparison below dereferences both
        // optionals.
        ASSERT_EQ(screen.has_value(), row.expected.has_value());
        if (screen) {
            EXPECT_EQ(screen->name, *row.expected);
        }
    }
}

TEST(NotchDetector, AttachLogLine)
{
    NotchScreen s = plainScreen({0, 0, 1512, 982}, 42, "screen");
    // The log line cuts fractions off instead of rounding, so 190.9 × 32.99 reads 190×32. It
    // prints the size after the detector's limits: the next case asks for 50 × 10 and reads 80×20.
    EXPECT_EQ(NotchDetector::attachLogLine(s, NotchDetector::metrics(s, 190.9, 32.99)),
              "Attaching to screen: notch 190\u00D732 (simulated)");
    EXPECT_EQ(NotchDetector::attachLogLine(s, NotchDetector::metrics(s, 50, 10)),
              "Attaching to screen: notch 80\u00D720 (simulated)");
    // Without a name the line identifies the screen by its id, here 42.
    s.name.clear();
    EXPECT_EQ(NotchDetector::attachLogLine(s, NotchDetector::metrics(s, 190, 32)),
              "Attaching to Display 42: notch 190\u00D732 (simulated)");
    NotchScreen n = notchedScreen();
    EXPECT_EQ(NotchDetector::attachLogLine(n, NotchDetector::metrics(n, 190, 32)),
              "Attaching to Built-in: notch 185\u00D732 (hardware)");
}

TEST(NotchLayout, HitAndInteractiveRectTable)
{
    NotchLayout withTerminal = simulatedLayout({0, 0, 1512, 982}, Size{760, 440});
    NotchLayout without = simulatedLayout({0, 0, 1512, 982}, std::nullopt);
    struct Row {
        const char* name;
        const NotchLayout* layout;
        NotchState state;
        bool hasActivity;
        bool showClosedActivity;
        IslandPane pane;
        Rect expected;
    };
    // The activity strip needs both the activity and the setting; otherwise closed and hovering
    // use their own rectangles. Hovering over a shown activity does not switch to hoverRect, which
    // at 212 would be narrower than the strip's 274. An open terminal pane without a terminal size
    // falls back to openRect.
    const Row rows[] = {
        {"closed, activity shown", &withTerminal, NotchState::closed, true, true, IslandPane::terminal,
         withTerminal.activityRect},
        {"closed, activity but setting off", &withTerminal, NotchState::closed, true, false, IslandPane::terminal,
         withTerminal.closedRect},
        {"closed, no activity", &withTerminal, NotchState::closed, false, true, IslandPane::player,
         withTerminal.closedRect},
        {"hovering, activity shown", &withTerminal, NotchState::hovering, true, true, IslandPane::player,
         withTerminal.activityRect},
        {"hovering, setting off", &withTerminal, NotchState::hovering, true, false, IslandPane::player,
         withTerminal.hoverRect},
        {"open on the terminal", &withTerminal, NotchState::open, true, true, IslandPane::terminal,
         *withTerminal.terminalRect},
        {"open on the player", &withTerminal, NotchState::open, true, true, IslandPane::player, withTerminal.openRect},
        {"open on the terminal without a terminal size", &without, NotchState::open, true, true, IslandPane::terminal,
         without.openRect},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The pane sits between the two flags in the call but after them in Row, so the arguments
        // are not in the table's order.
        Rect hit = row.layout->hitRect(row.state, row.hasActivity, row.pane, row.showClosedActivity);
        EXPECT_EQ(hit, row.expected);
        // The interactive area is the hit rectangle grown by 4 points on each side, hence 8 more
        // in width and height. It even reaches above the panel's top edge.
        Rect interactive = row.layout->interactiveRect(row.state, row.hasActivity, row.pane, row.showClosedActivity);
        EXPECT_EQ(interactive, (Rect{hit.x - 4, hit.y - 4, hit.width + 8, hit.height + 8}));
    }
}

TEST(Rect, HalfOpenContainment)
{
    // The upper edges are at x = 110 and y = 70 and lie outside, while the lower edges at 10 and
    // 20 are inside. Adjacent screens therefore never both contain a pointer on their common edge.
    Rect r{10, 20, 100, 50};
    EXPECT_TRUE(r.contains({10, 20}));
    EXPECT_TRUE(r.contains({109.999, 69.999}));
    EXPECT_FALSE(r.contains({110, 30}));
    EXPECT_FALSE(r.contains({50, 70}));
    EXPECT_FALSE(r.contains({9.999, 30}));
}

} // namespace
} // namespace corvalune::app
