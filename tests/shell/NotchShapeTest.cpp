// The island's outline, its look per state, and the peek texts.

#include "Corvalune/base/NotchShape.hpp"
#include "Corvalune/music/extras/ClosedActivityView.hpp"
#include "Corvalune/music/extras/PeekView.hpp"
#include "Corvalune/shell/NotchDetector.hpp"
#include "Corvalune/shell/NotchRootView.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvalune::app {
namespace {

using Kind = NotchPathElement::Kind;

// Every variant gives an 820 × 500 panel with the notch's middle at 410, which the numbers in this
// file rely on. The physical one has a gap of 848.5 − 663.5 = 185 points, the other a simulated
// notch of 190.
NotchLayout defaultLayout(bool physical = false)
{
    NotchScreen s{1, {0, 0, 1512, 982}, "screen", 0, std::nullopt, std::nullopt};
    if (physical) {
        s.safeAreaTopInset = 32;
        s.auxiliaryTopLeftArea = Rect{0, 950, 663.5, 32};
        s.auxiliaryTopRightArea = Rect{848.5, 950, 663.5, 32};
    }
    return NotchLayout(NotchDetector::metrics(s, 190, 32), Size{760, 440});
}

TEST(NotchShape, PathPerIslandSizeTable)
{
    struct Row {
        const char* name;
        Rect rect;
        double flare, radius;
        NotchPath expected;
    };
    // Here y grows downwards from the panel's top. The outline starts one flare outside the
    // rectangle, curves in to the side, runs down to one radius above the bottom, rounds the
    // corner and mirrors itself on the right. For the first row that is 100 − 9 = 91, 34 − 12 = 22
    // and 374 + 9 = 383. The second point of a quad is its control point, on the rectangle's
    // corner.
    const Row rows[] = {
        {"closed, 274 x 34",
         {100, 0, 274, 34},
         9,
         12,
         {
             {Kind::move, {91, 0}, {}},
             {Kind::quad, {100, 9}, {100, 0}},
             {Kind::line, {100, 22}, {}},
             {Kind::quad, {112, 34}, {100, 34}},
             {Kind::line, {362, 34}, {}},
             {Kind::quad, {374, 22}, {374, 34}},
             {Kind::line, {374, 9}, {}},
             {Kind::quad, {383, 0}, {374, 0}},
             {Kind::close, {}, {}},
         }},
        {"open, 400 x 150",
         {210, 0, 400, 150},
         12,
         18,
         {
             {Kind::move, {198, 0}, {}},
             {Kind::quad, {210, 12}, {210, 0}},
             {Kind::line, {210, 132}, {}},
             {Kind::quad, {228, 150}, {210, 150}},
             {Kind::line, {592, 150}, {}},
             {Kind::quad, {610, 132}, {610, 150}},
             {Kind::line, {610, 12}, {}},
             {Kind::quad, {622, 0}, {610, 0}},
             {Kind::close, {}, {}},
         }},
        {"open on the terminal, 760 x 440",
         {30, 0, 760, 440},
         12,
         18,
         {
             {Kind::move, {18, 0}, {}},
             {Kind::quad, {30, 12}, {30, 0}},
             {Kind::line, {30, 422}, {}},
             {Kind::quad, {48, 440}, {30, 440}},
             {Kind::line, {772, 440}, {}},
             {Kind::quad, {790, 422}, {790, 440}},
             {Kind::line, {790, 12}, {}},
             {Kind::quad, {802, 0}, {790, 0}},
             {Kind::close, {}, {}},
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ((NotchShape{row.flare, row.radius, true}.path(row.rect)), row.expected);
    }
}

TEST(NotchShape, FlareAndRadiusLimitsTable)
{
    struct Row {
        const char* name;
        Rect rect;
        double flare, radius;
        double f, r; // the effective values, read off the path
    };
    // The flare is limited to half the width, 300 to 100. The radius is limited to the height and
    // to half the width: 50 becomes 30 on a height of 30, and 20 on a width of 40. The last row
    // shows that flare and radius are not limited against their sum: 9 + 12 exceeds the height of
    // 20, yet both stay as given.
    const Row rows[] = {
        {"flare larger than half the width", {0, 0, 200, 100}, 300, 10, 100, 10},
        {"radius larger than the height", {0, 0, 200, 30}, 9, 50, 9, 30},
        {"radius larger than half the width", {0, 0, 40, 100}, 9, 50, 9, 20},
        {"negative values draw as zero", {0, 0, 200, 100}, -5, -3, 0, 0},
        {"closed island, 20-point notch", {0, 0, 80, 20}, 9, 12, 9, 12},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NotchPath p = NotchShape{row.flare, row.radius, true}.path(row.rect);
        // The fixed indices below rely on nine elements: 0 is the start, 2 the end of the left
        // side, 4 the end of the bottom edge and 8 the closing element.
        ASSERT_EQ(p.size(), 9u);
        EXPECT_EQ(p[0].to, (Point{row.rect.minX() - row.f, row.rect.minY()}));
        EXPECT_EQ(p[2].to, (Point{row.rect.minX(), row.rect.maxY() - row.r}));
        EXPECT_EQ(p[4].to, (Point{row.rect.maxX() - row.r, row.rect.maxY()}));
        EXPECT_EQ(p[8].kind, Kind::close);
        for (const auto& e : p) {
            EXPECT_TRUE(std::isfinite(e.to.x) && std::isfinite(e.to.y));
        }
    }
}

TEST(NotchShape, OutsetOutlineIsWiderLongerAndOpen)
{
    // An outset of 2 widens the rectangle on both sides and lengthens it downwards but leaves the
    // top at 0, so the outline still meets the screen edge. The radius grows along, 12 + 2 = 14,
    // and the flare stays 9. With false as the last value the closing element is missing, so no
    // line is drawn along the top.
    NotchPath outline = OutsetNotchOutline{9, 12, 2}.path({0, 0, 100, 40});
    NotchPath expected = NotchShape{9, 14, false}.path({-2, 0, 104, 42});
    EXPECT_EQ(outline, expected);
    ASSERT_EQ(outline.size(), 8u);
    EXPECT_NE(outline.back().kind, Kind::close);
    // The start is the widened left side less the flare: −2 − 9 = −11.
    EXPECT_EQ(outline[0].to, (Point{-11, 0}));
    EXPECT_EQ(outline[4].to, (Point{102 - 14, 42}));
}

TEST(NotchShape, CairoDrawsTheQuadraticsAsCubicsThroughTheSamePoints)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 10, 10);
    cairo_t* cr = cairo_create(surface);
    // Cairo paths have no quadratic segment, so each curve has to be converted to a cubic.
    appendNotchPath(cr, NotchShape{9, 12, true}.path({100, 0, 274, 34}));
    double x1, y1, x2, y2;
    // These are the bounds of the path itself, without regard to clipping or surface size, so a 10
    // × 10 surface is enough for an outline that reaches x = 383. The bounds run from flare tip to
    // flare tip, 100 − 9 to 374 + 9.
    cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    EXPECT_DOUBLE_EQ(x1, 91);
    EXPECT_DOUBLE_EQ(x2, 383);
    EXPECT_DOUBLE_EQ(y1, 0);
    EXPECT_DOUBLE_EQ(y2, 34);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

NotchRootView::Inputs inputsFor(const NotchLayout& layout, NotchState state)
{
    NotchRootView::Inputs in;
    // Only the address is stored, so the layout has to outlive the inputs and must not be a
    // temporary. The remaining fields keep their defaults, with which a closed island shows its
    // activity strip and an open one the terminal.
    in.layout = &layout;
    in.state = state;
    return in;
}

TEST(NotchRootView, TheWindowCoversOnlyTheIslandAsDrawnAndAsHeaded)
{
    NotchLayout l = defaultLayout();
    const Size panel = l.windowFrame.size(); // 820 × 500
    // look gives an optional, so both results are checked before the table uses them.
    auto lookOf = [&](NotchState state) { return NotchRootView::look(inputsFor(l, state)); };
    const auto closed = lookOf(NotchState::closed); // activity 274 × 34 centred at 410, flare 9
    const auto open = lookOf(NotchState::open); // terminal 760 × 440, flare 12, shadow
    ASSERT_TRUE(closed && open);
    const Rect clickableClosed{269, -4, 282, 42}; // the activity strip grown by 4, view coordinates
    struct Row {
        const char* name;
        std::optional<NotchRootView::Look> current, target;
        Rect clickable;
        Rect expected;
    };
    // The result joins the areas of the current and the target look with the clickable rectangle
    // and then cuts that to the panel. At rest the closed outline spans 273 − 9 = 264 to 547 + 9 =
    // 556, and the clickable strip reaches down to −4 + 42 = 38. The open island with its shadow
    // needs 21 points beside its body and 27 below: 30 − 21 = 9, 790 + 21 = 811 and 440 + 27 =
    // 467.
    const Row rows[] = {
        {"closed at rest: the outline with its flare and the clickable strip",
         closed,
         closed,
         clickableClosed,
         {264, 0, 292, 38}},
        {"opening: as big as the open island with its shadow at once", closed, open, clickableClosed, {9, 0, 802, 467}},
        {"open at rest", open, open, Rect{26, 0, 768, 444}, {9, 0, 802, 467}},
        {"closing: still as big until the island is small", open, closed, clickableClosed, {9, 0, 802, 467}},
        {"nothing drawn and nothing clickable", std::nullopt, std::nullopt, Rect{}, Rect{}},
        {"never beyond the panel", open, open, Rect{-50, -50, 1000, 1000}, {0, 0, 820, 500}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Using both looks keeps the window large enough throughout an animation: it grows before
        // the island opens and shrinks only once the closing island no longer needs the room.
        // Taking the target alone would cut off a closing island.
        EXPECT_EQ(NotchRootView::shownRect(row.current, row.target, row.clickable, panel), row.expected);
    }
}

TEST(NotchRootView, IslandSizeTable)
{
    NotchLayout l = defaultLayout();
    // Shares the metrics of l, so the two layouts differ only in the terminal.
    NotchLayout noTerminal(l.metrics, std::nullopt);
    struct Row {
        const char* name;
        const NotchLayout* layout;
        NotchState state;
        bool showClosedActivity;
        std::optional<NotchPeek> peek;
        IslandPane pane;
        Size expected;
    };
    // While closed, a peek comes before the activity strip, and the strip before the bare notch.
    // Once the island is open the peek is ignored and the pane decides. Without a terminal size
    // the terminal pane gets the 400 × 150 of the player.
    const Row rows[] = {
        {"closed with terminal activity", &l, NotchState::closed, true, std::nullopt, IslandPane::terminal, {274, 34}},
        {"closed, activity off", &l, NotchState::closed, false, std::nullopt, IslandPane::terminal, {190, 32}},
        {"hovering, activity off", &l, NotchState::hovering, false, std::nullopt, IslandPane::terminal, {212, 37}},
        {"hovering keeps the activity size",
         &l,
         NotchState::hovering,
         true,
         std::nullopt,
         IslandPane::terminal,
         {274, 34}},
        {"open on the terminal", &l, NotchState::open, true, std::nullopt, IslandPane::terminal, {760, 440}},
        {"open on the terminal without a terminal size",
         &noTerminal,
         NotchState::open,
         true,
         std::nullopt,
         IslandPane::terminal,
         {400, 150}},
        {"open on the player", &l, NotchState::open, true, std::nullopt, IslandPane::player, {400, 150}},
        {"song peek", &l, NotchState::closed, true, NotchPeek::song("t", "a"), IslandPane::terminal, {314, 58}},
        {"charging peek",
         &l,
         NotchState::closed,
         true,
         NotchPeek::charging(80, false),
         IslandPane::terminal,
         {314, 34}},
        {"a peek counts only while closed",
         &l,
         NotchState::open,
         true,
         NotchPeek::song("t", "a"),
         IslandPane::terminal,
         {760, 440}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto in = inputsFor(*row.layout, row.state);
        in.showClosedActivity = row.showClosedActivity;
        in.peek = row.peek;
        in.pane = row.pane;
        EXPECT_EQ(NotchRootView::islandSize(in), row.expected);
    }
}

TEST(NotchRootView, OutlineStrokeAndShadowPerState)
{
    NotchLayout simulated = defaultLayout();
    NotchLayout physical = defaultLayout(true);
    struct Row {
        const char* name;
        const NotchLayout* layout;
        NotchState state;
        std::optional<NotchPeek> peek;
        double corner;
        double radius, flare, stroke, shadow;
    };
    // The corner setting reaches only the open island, where 24 replaces 18. The closed rows have
    // fixed radii whatever the setting: 16 for a song peek, 10 on a hardware notch and 12 on a
    // simulated one. Stroke and shadow belong to the open state alone.
    const Row rows[] = {
        {"open", &simulated, NotchState::open, std::nullopt, 18, 18, 12, 0.09, 0.55},
        {"open, corner setting", &simulated, NotchState::open, std::nullopt, 24, 24, 12, 0.09, 0.55},
        {"song peek", &simulated, NotchState::closed, NotchPeek::song("t", ""), 18, 16, 9, 0, 0},
        {"closed, hardware notch", &physical, NotchState::closed, std::nullopt, 18, 10, 9, 0, 0},
        {"closed, simulated notch", &simulated, NotchState::closed, std::nullopt, 18, 12, 9, 0, 0},
        {"hovering, simulated notch", &simulated, NotchState::hovering, std::nullopt, 18, 12, 9, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto in = inputsFor(*row.layout, row.state);
        in.peek = row.peek;
        in.panelCornerRadius = row.corner;
        auto look = NotchRootView::look(in);
        ASSERT_TRUE(look);
        EXPECT_EQ(look->bottomRadius, row.radius);
        EXPECT_EQ(look->topFlare, row.flare);
        EXPECT_EQ(look->strokeOpacity, row.stroke);
        EXPECT_EQ(look->shadowOpacity, row.shadow);
    }
    // Default inputs carry no layout, and look answers with an empty optional, so callers have to
    // check before they dereference it.
    EXPECT_FALSE(NotchRootView::look(NotchRootView::Inputs{}));
}

TEST(NotchRootView, IslandHangsFromTheTopCentredOnTheNotch)
{
    NotchLayout l = defaultLayout();
    auto look = NotchRootView::look(inputsFor(l, NotchState::open));
    // islandFrame measures y downwards from the panel's top, so the island is at y = 0, while
    // NotchLayout's terminalRect for the same area has y = 60. The two kinds of rectangle cannot
    // be mixed without flipping y.
    EXPECT_EQ(NotchRootView::islandFrame(*look), (Rect{30, 0, 760, 440}));
    look = NotchRootView::look(inputsFor(l, NotchState::closed));
    EXPECT_EQ(NotchRootView::islandFrame(*look), (Rect{273, 0, 274, 34}));
}

TEST(NotchRootView, OpenContentLayout)
{
    Rect island{30, 0, 760, 440};
    // The content is inset by 12 on each side: 30 + 12 = 42 and 760 − 24 = 736. The pane starts 8
    // points below the 16-point header, 12 + 16 + 8 = 36, and its height is what remains above the
    // bottom inset, 440 − 36 − 12 = 392.
    EXPECT_EQ(NotchRootView::headerRect(island), (Rect{42, 12, 736, 16}));
    EXPECT_EQ(NotchRootView::paneRect(island), (Rect{42, 36, 736, 392}));
    // A hardware notch covers the middle of the header, so the gap is its width plus 12: 185 + 12
    // = 197. A simulated notch hides nothing and needs no gap.
    EXPECT_EQ(NotchRootView::headerMiddleGap(defaultLayout(true).metrics), 197);
    EXPECT_EQ(NotchRootView::headerMiddleGap(defaultLayout().metrics), 0);
}

TEST(NotchRootView, ClosedContentPrecedenceAndClicks)
{
    NotchLayout l = defaultLayout();
    struct Row {
        const char* name;
        std::optional<NotchPeek> peek;
        bool showClosedActivity;
        bool hoverTerminal;
        bool agentWantsUser;
        bool playing;
        NotchRootView::ClosedContent expected;
    };
    using C = NotchRootView::ClosedContent;
    // The rows set several signals at once to prove the order. A peek wins over everything, and
    // terminal activity wins over playing media. Either the hover target or a waiting agent is
    // enough for the terminal. With the setting off, none of the three signals shows anything.
    const Row rows[] = {
        {"peek first", NotchPeek::charging(5, false), true, true, false, true, C::peek},
        {"terminal activity in this edition", std::nullopt, true, true, false, true, C::terminalActivity},
        {"agent needs the user", std::nullopt, true, false, true, false, C::terminalActivity},
        {"something playing", std::nullopt, true, false, false, true, C::mediaActivity},
        {"setting off: nothing", std::nullopt, false, true, true, true, C::none},
        {"nothing at all", std::nullopt, true, false, false, false, C::none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto in = inputsFor(l, NotchState::closed);
        in.peek = row.peek;
        in.showClosedActivity = row.showClosedActivity;
        in.hoverTargetIsTerminal = row.hoverTerminal;
        in.agentWantsUser = row.agentWantsUser;
        in.snapshotHasSourceAndTitle = row.playing;
        EXPECT_EQ(NotchRootView::look(in)->closedContent, row.expected);
    }
    using A = NotchRootView::ClickAction;
    // A click on the open terminal must not close the island, unlike one on the open player.
    // Closed and hovering islands both ask to open.
    EXPECT_EQ(NotchRootView::clickAction(NotchState::open, IslandPane::terminal), A::none);
    EXPECT_EQ(NotchRootView::clickAction(NotchState::open, IslandPane::player), A::requestClose);
    EXPECT_EQ(NotchRootView::clickAction(NotchState::closed, IslandPane::terminal), A::requestOpen);
    EXPECT_EQ(NotchRootView::clickAction(NotchState::hovering, IslandPane::terminal), A::requestOpen);
}

TEST(PeekView, TextsColoursAndWidths)
{
    EXPECT_EQ(PeekView::chargingText(80, false), "80%");
    EXPECT_EQ(PeekView::chargingText(7, false), "7%");
    // The second argument replaces the number altogether, so 42 does not appear in the text.
    EXPECT_EQ(PeekView::chargingText(42, true), "Full");
    // Text that is not a colour yields a fixed green instead of an error. Surrounding blanks and
    // lower-case digits are accepted, and hexString writes upper case.
    Rgb fallback = PeekView::batteryColorFrom("nope");
    EXPECT_EQ(hexString(fallback), "#33DB66");
    EXPECT_EQ(hexString(PeekView::batteryColorFrom(" #00ff00 ")), "#00FF00");

    NotchLayout l = defaultLayout();
    const double notchWidth = l.metrics.notchSize.width;
    const double activityHeight = l.activityRect.height;
    PeekView song{NotchPeek::song("t", "a"), {}, notchWidth, activityHeight, {}, {}};
    EXPECT_EQ(song.songRowWidth(), 318);
    EXPECT_EQ(song.height(), 58);
    // Its width and height, 314 × 34, equal the size islandSize gives a charging peek. The song
    // peek's height follows the layout in the same way, 34 + 24 = 58, so a change here has to be
    // made in both places.
    PeekView charging{NotchPeek::charging(80, false), {}, notchWidth, activityHeight, {}, {}};
    EXPECT_EQ(charging.chargingWidth(), 314);
    EXPECT_EQ(charging.height(), 34);
    // The view takes its sizes as plain numbers and not from the layout, so the height of 42 here
    // is independent of the 34 used above. The default snapshot is not playing, which dims the
    // artwork to 0.6 until isPlaying is set.
    ClosedActivityView activity{{}, 190, 42, {}};
    EXPECT_EQ(activity.width(), 278);
    EXPECT_EQ(activity.artworkOpacity(), 0.6);
    activity.snapshot.isPlaying = true;
    EXPECT_EQ(activity.artworkOpacity(), 1);
}

TEST(PeekView, LongTitlesAreCutOnACharacterBoundary)
{
    // The limit is 512 bytes, not characters. 510 letters plus two two-byte characters make 514
    // bytes, and the cut at 512 falls exactly between the two, so the first is kept whole.
    std::string title(510, 'a');
    title += "\xC3\xA9\xC3\xA9"; // two two-byte characters across the limit
    std::string cut = PeekView::capped(title);
    EXPECT_EQ(cut.size(), 512u);
    EXPECT_EQ(PeekView::capped(std::string(600, 'x')).size(), 512u);
    EXPECT_EQ(PeekView::capped("short"), "short");
    // Here the two-byte character occupies bytes 512 and 513, so a cut at 512 would leave half of
    // it and make the text invalid UTF-8. The cut moves back to 511 and drops the character.
    std::string odd(511, 'a');
    odd += "\xC3\xA9";
    EXPECT_EQ(PeekView::capped(odd).size(), 511u);
}

} // namespace
} // namespace corvalune::app
