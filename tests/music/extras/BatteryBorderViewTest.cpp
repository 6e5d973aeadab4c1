// The battery border and glyph: the level's share of the outline, the running light's stretch through
// its cycle, the glyph's fill, the eased animations, and what a border really paints.
#include "Corvalune/music/extras/BatteryBorderView.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvalune::app {
namespace {

using Segment = BatteryBorderView::Segment;

TEST(BatteryBorder, LevelFractionIsClamped)
{
    const std::pair<int, double> rows[] = {{-20, 0}, {0, 0}, {37, 0.37}, {100, 1}, {150, 1}};
    for (auto [level, fraction] : rows) EXPECT_DOUBLE_EQ(BatteryBorderView::fraction(level), fraction) << level;
}

TEST(BatteryBorder, RunningLightThroughOneCycle)
{
    struct Row {
        double f;
        double seconds;
        std::optional<Segment> expected;
    };
    const Row rows[] = {
        {0.5, 0.0, Segment{0, 0}}, // leaves the start of the line
        {0.5, 0.2, Segment{0, 0.08}}, // head 0.64 × 0.125: still growing out of the start
        {0.5, 0.8, Segment{0.18, 0.32}}, // full length 0.14
        {0.5, 1.25, Segment{0.36, 0.5}}, // the head reaches the level
        {0.5, 1.5, Segment{0.46, 0.5}}, // shrinking into the level point
        {0.5, 1.6, std::nullopt}, // resting from 1.6 s …
        {0.5, 2.99, std::nullopt}, // … to the end of the cycle
        {0.5, 3.8, Segment{0.18, 0.32}}, // the next cycle repeats
        {0.0, 0.8, Segment{0, 0}}, // an empty battery: nothing to run along
        {1.0, 1.25, Segment{0.750625, 0.890625}}, // a full one: the head at 1.14 × 0.78125
    };
    for (const auto& row : rows) {
        auto got = BatteryBorderView::runningLight(row.f, row.seconds);
        ASSERT_EQ(got.has_value(), row.expected.has_value()) << row.f << " at " << row.seconds;
        if (!got) continue;
        EXPECT_NEAR(got->from, row.expected->from, 1e-9) << row.f << " at " << row.seconds;
        EXPECT_NEAR(got->to, row.expected->to, 1e-9) << row.f << " at " << row.seconds;
    }
}

TEST(BatteryBorder, RunningLightOnlyWhileChargingAndFramesOnlyWhileVisible)
{
    struct Row {
        bool charging, reduceMotion, visible, light, frames;
    };
    const Row rows[] = {
        {true, false, true, true, true},    {true, false, false, true, false},  {true, true, true, false, false},
        {false, false, true, false, false}, {false, true, false, false, false},
    };
    for (const auto& row : rows) {
        BatteryBorderView view;
        view.isCharging = row.charging;
        view.reduceMotion = row.reduceMotion;
        view.displayVisible = row.visible;
        EXPECT_EQ(view.showsRunningLight(), row.light);
        EXPECT_EQ(view.needsFrames(), row.frames);
    }
}

TEST(BatteryBorder, TrimmingFollowsTheLengthOfThePath)
{
    // An L of two legs, 30 and 10 long.
    const std::vector<Point> l{{0, 0}, {0, 30}, {10, 30}};
    EXPECT_EQ(trimmedPolyline(l, 0, 0.5), (std::vector<Point>{{0, 0}, {0, 20}}));
    EXPECT_EQ(trimmedPolyline(l, 0.5, 1), (std::vector<Point>{{0, 20}, {0, 30}, {10, 30}}));
    EXPECT_EQ(trimmedPolyline(l, 0.25, 0.875), (std::vector<Point>{{0, 10}, {0, 30}, {5, 30}}));
    EXPECT_TRUE(trimmedPolyline(l, 0.6, 0.6).empty());
    EXPECT_TRUE(trimmedPolyline(l, 0.7, 0.2).empty());
    EXPECT_EQ(trimmedPolyline(l, -1, 2), l);
}

TEST(BatteryBorder, OutlineRunsFromTopLeftDownAcrossAndUp)
{
    BatteryBorderView view;
    view.thickness = 4;
    const auto line = flattenedPath(view.outline({100, 0, 200, 40}));
    ASSERT_GE(line.size(), 8u);
    // Outset by half the line: the left side at x 98, the bottom at y 42, the right side at x 302.
    EXPECT_NEAR(line.front().y, 0, 1e-9);
    EXPECT_LT(line.front().x, 98);
    EXPECT_NEAR(line.back().y, 0, 1e-9);
    EXPECT_GT(line.back().x, 302);
    const auto half = trimmedPolyline(line, 0, 0.5);
    EXPECT_NEAR(half.back().x, 200, 0.5) << "half the outline ends under the middle";
    EXPECT_NEAR(half.back().y, 42, 0.01);
}

// Alpha of one pixel of an ARGB surface.
double alphaAt(cairo_surface_t* surface, int x, int y)
{
    cairo_surface_flush(surface);
    const auto* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    return data[y * stride + x * 4 + 3] / 255.0;
}

// Red of one pixel (premultiplied, as stored).
double redAt(cairo_surface_t* surface, int x, int y)
{
    cairo_surface_flush(surface);
    const auto* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    return data[y * stride + x * 4 + 2] / 255.0;
}

struct Drawn {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 80);
    ~Drawn() { cairo_surface_destroy(surface); }
    void draw(const BatteryBorderView& view, double shown, double seconds)
    {
        cairo_t* cr = cairo_create(surface);
        view.draw(cr, {100, 0, 200, 40}, shown, seconds);
        cairo_destroy(cr);
    }
};

TEST(BatteryBorder, PaintsTrackAndLevel)
{
    BatteryBorderView view;
    view.thickness = 4;
    // Points on the line: the left side, the bottom's middle, the right side.
    const int leftX = 98, sideY = 20, bottomX = 200, bottomY = 42, rightX = 302;
    struct Row {
        int level;
        double left, bottom, right;
    };
    const Row rows[] = {
        {0, 0.16, 0.16, 0.16}, // the track alone
        {25, 1, 0.16, 0.16},
        {75, 1, 1, 0.16},
        {150, 1, 1, 1}, // clamped to the whole outline
    };
    for (const auto& row : rows) {
        Drawn drawn;
        view.level = row.level;
        drawn.draw(view, BatteryBorderView::fraction(row.level), 0);
        EXPECT_NEAR(alphaAt(drawn.surface, leftX, sideY), row.left, 0.02) << row.level;
        EXPECT_NEAR(alphaAt(drawn.surface, bottomX, bottomY), row.bottom, 0.02) << row.level;
        EXPECT_NEAR(alphaAt(drawn.surface, rightX, sideY), row.right, 0.02) << row.level;
    }
}

TEST(BatteryBorder, ChargingGlowsAndTheLightShowsOnlyInItsStretch)
{
    BatteryBorderView view;
    view.thickness = 4;
    view.level = 50;
    Drawn plain;
    plain.draw(view, 0.5, 1.0);
    view.isCharging = true;
    Drawn charging;
    charging.draw(view, 0.5, 1.0);
    // The glow reaches past the line's own width beside the lit half only.
    EXPECT_EQ(alphaAt(plain.surface, 93, 20), 0);
    EXPECT_GT(alphaAt(charging.surface, 93, 20), 0.05);
    EXPECT_EQ(alphaAt(charging.surface, 307, 20), 0);

    // The light mixes white into the line where it runs, and nowhere while it rests.
    Drawn resting;
    resting.draw(view, 0.5, 2.0);
    Drawn running;
    running.draw(view, 0.5, 1.25); // the stretch 0.36…0.5: left of the bottom's middle
    EXPECT_EQ(redAt(resting.surface, 180, 42), redAt(plain.surface, 180, 42));
    EXPECT_GT(redAt(running.surface, 180, 42), redAt(resting.surface, 180, 42) + 0.1);
    EXPECT_EQ(redAt(running.surface, 98, 20), redAt(resting.surface, 98, 20)) << "nothing of it on the left side";
    view.reduceMotion = true;
    Drawn still;
    still.draw(view, 0.5, 1.25);
    EXPECT_EQ(redAt(still.surface, 180, 42), redAt(resting.surface, 180, 42)) << "no light under reduced motion";
}

TEST(BatteryGlyph, FillWidthKeepsASliver)
{
    const std::tuple<double, double, double> rows[] = {
        {27, 0, 2}, {27, 0.05, 2}, {27, 0.5, 11.5}, {27, 1, 23}, {10, 1, 6},
    };
    for (auto [body, fill, width] : rows) EXPECT_DOUBLE_EQ(BatteryGlyph::fillWidth(body, fill), width);
    EXPECT_DOUBLE_EQ(BatteryGlyph{}.width(), 27 + 1.5 + 2);
}

TEST(BatteryGlyph, FillAppearsAfterItsDelayOrAtOnce)
{
    BatteryGlyphFill fill;
    fill.appear(80, false);
    EXPECT_DOUBLE_EQ(fill.value(), 0);
    fill.step(0.15);
    EXPECT_DOUBLE_EQ(fill.value(), 0) << "still in its delay";
    fill.step(0.45);
    EXPECT_GT(fill.value(), 0.4 * 0.8 + 0.2) << "ease-out: past the linear share half-way";
    EXPECT_LT(fill.value(), 0.8);
    fill.step(0.45);
    EXPECT_DOUBLE_EQ(fill.value(), 0.8);

    BatteryGlyphFill still;
    still.appear(130, true);
    EXPECT_DOUBLE_EQ(still.value(), 1);
}

TEST(BatteryBorder, LevelChangesEaseOverPointEightSeconds)
{
    BatteryBorderLevel level(20);
    EXPECT_DOUBLE_EQ(level.value(), 0.2);
    level.setLevel(60);
    level.step(0.4);
    EXPECT_GT(level.value(), 0.4);
    EXPECT_LT(level.value(), 0.6);
    level.step(0.4);
    EXPECT_DOUBLE_EQ(level.value(), 0.6);
    EXPECT_TRUE(level.isSettled());
}

TEST(BatteryGlyph, PaintsBodyFillAndNub)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 20);
    cairo_t* cr = cairo_create(surface);
    BatteryGlyph glyph;
    glyph.color = {0, 1, 0, 1};
    glyph.draw(cr, 0, 10, 0);
    cairo_destroy(cr);
    // The empty glyph: a sliver of fill at its left, none further in, the nub beside the body.
    EXPECT_GT(alphaAt(surface, 3, 10), 0.9);
    EXPECT_EQ(alphaAt(surface, 12, 10), 0);
    EXPECT_NEAR(alphaAt(surface, 29, 10), 0.35, 0.05);
    cairo_surface_destroy(surface);
}

} // namespace
} // namespace corvalune::app
