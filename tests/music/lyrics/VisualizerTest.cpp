// The visualizer's styles, formulas, energy ramp, and each style's drawing on a Cairo image surface.
#include "Corvalune/music/lyrics/VisualizerRamp.hpp"
#include "Corvalune/music/lyrics/VisualizerRenderer.hpp"
#include "Corvalune/music/lyrics/VisualizerStyles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace corvalune::app {
namespace {

// Checks the visualizer from its plain numbers up to its pixels. The first tests pin style widths
// and names, the level, hash and beat-splitting formulas, and the energy ramp, with no drawing.
// The drawing tests then build a Frame, which renders one style at a given time and energy onto a
// Cairo image, and ask it about opacity, bounding boxes or moments. Energy 0 gives the resting
// shape, which can be worked out exactly from the height, while energy above 0 is mostly tested
// for a visible change. Times are passed in as numbers, so no test waits on a clock.
TEST(VisualizerStyles, WidthsTitlesAndNames)
{
    // Widths scale with height / 13, called u below. Four bars take 4 × 2.5 + 3 gaps × 2.5 = 17.5
    // at height 13, and 17.5 × 17 / 13 = 22.88 at height 17. A negative count gives width 0 like
    // no bars, while pulse keeps its 19.5 even with a count of 0.
    const std::tuple<VisualizerStyle, double, int, double> widths[] = {
        {VisualizerStyle::bars, 13, 0, 0},      {VisualizerStyle::bars, 13, 1, 2.5},
        {VisualizerStyle::bars, 13, 4, 17.5},   {VisualizerStyle::bars, 17, 4, 22.884615384615383},
        {VisualizerStyle::bars, 13, -2, 0},     {VisualizerStyle::mirror, 13, 4, 18.4},
        {VisualizerStyle::wave, 13, 4, 19.5},   {VisualizerStyle::pulse, 13, 0, 19.5},
        {VisualizerStyle::bounce, 13, 4, 18.5}, {VisualizerStyle::retro, 13, 4, 18},
        {VisualizerStyle::note, 13, 4, 20},     {VisualizerStyle::headphones, 13, 4, 23},
    };
    for (const auto& [style, height, bars, width] : widths) {
        SCOPED_TRACE(VisualizerStyles::title(style) + " " + std::to_string(bars));
        EXPECT_NEAR(VisualizerStyles::width(style, height, bars), width, 1e-9);
    }
    std::vector<std::string> titles;
    for (VisualizerStyle style : VisualizerStyles::all) {
        titles.push_back(VisualizerStyles::title(style));
        EXPECT_EQ(VisualizerStyles::fromRaw(VisualizerStyles::raw(style)), style);
    }
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Bars", "Mirror", "Wave", "Pulse", "Bounce", "Retro", "Note", "Headphones"}));
    // Raw names must match exactly: a title, a leading space or another letter case gives no
    // style.
    for (const char* raw : {"Mirror", "", " bars", "BARS"}) EXPECT_FALSE(VisualizerStyles::fromRaw(raw)) << raw;
}

TEST(VisualizerFormulas, LevelHashAndPhase)
{
    // At index 0 and time 0 the level sits at the middle of its range, which fixes the starting
    // phase.
    EXPECT_DOUBLE_EQ(VisualizerRenderer::level(0, 0, 1.6), 0.5);
    // Seven indexes cover the seven mirror bars. The step of 0.37 keeps the samples from landing
    // on whole seconds only.
    for (int i = 0; i < 7; ++i) {
        for (double t = 0; t < 50; t += 0.37) {
            const double level = VisualizerRenderer::level(i, t, 1.6);
            ASSERT_GE(level, 0);
            ASSERT_LE(level, 1);
        }
    }
    // A double still holds whole numbers of this size exactly, so adding 1 reaches 50 different
    // keys. The hash must stay below 1, not just reach it.
    const double presentDay = 8.2e8;
    for (double k = presentDay; k < presentDay + 50; ++k) {
        const double h = VisualizerRenderer::hash(k, 7.7);
        ASSERT_GE(h, 0);
        ASSERT_LT(h, 1);
    }
    // Each row is the input, its floor, the fraction above the floor, and s = 2 × fraction − 1.
    // For −0.25 the floor is −1, not the 0 that truncation would give, so the fraction is 0.75 and
    // s is 0.5. Whole inputs, negative ones too, start a beat with fraction 0 and s −1.
    const std::tuple<double, std::int64_t, double, double> phases[] = {
        {-0.25, -1, 0.75, 0.5},
        {2.5, 2, 0.5, 0},
        {0, 0, 0, -1},
        {3, 3, 0, -1},
        {-2, -2, 0, -1},
        // Beats at present-day times need more than 32 bits.
        {7 * 8.2e8 + 0.5, static_cast<std::int64_t>(7 * 8.2e8), 0.5, 0},
    };
    for (const auto& [p, k, frac, s] : phases) {
        SCOPED_TRACE(p);
        const auto phase = VisualizerRenderer::split(p);
        EXPECT_EQ(phase.k, k);
        EXPECT_NEAR(phase.frac, frac, 1e-6);
        EXPECT_NEAR(phase.s, s, 1e-6);
    }
}

TEST(VisualizerRamp, EasesAndSettlesAfterTheLatestChange)
{
    VisualizerRamp ramp;
    EXPECT_FALSE(ramp.isSettling());
    // With no change under way the second argument, the resting energy, comes back as it is.
    EXPECT_EQ(ramp.rampEnergy(5, 1), 1);
    EXPECT_EQ(ramp.rampEnergy(5, 0), 0);

    const auto first = ramp.activeChanged(10, true);
    EXPECT_TRUE(ramp.isSettling());
    // The ramp lasts 0.35 s: halfway, at 10.175, the energy is 0.5, and past the end it holds at
    // 1.
    const std::pair<double, double> curve[] = {{10, 0}, {10.175, 0.5}, {10.35, 1}, {11, 1}};
    for (const auto& [at, energy] : curve) EXPECT_NEAR(ramp.rampEnergy(at, 1), energy, 1e-9) << at;

    // A second change 0.2 s later eases from what was shown then, and the first ramp's end is ignored.
    const double shown = ramp.rampEnergy(10.2, 1);
    const auto second = ramp.activeChanged(10.2, false);
    // At the moment of the change the energy must equal what was shown, although the target is now
    // 0; otherwise the drawing would jump.
    EXPECT_NEAR(ramp.rampEnergy(10.2, 0), shown, 1e-12);
    EXPECT_LT(ramp.rampEnergy(10.3, 0), shown);
    // Each change returns a token, and settling with an older one has no effect. Without that, the
    // first ramp's delayed end would cut the second ramp short.
    ramp.settle(first);
    EXPECT_TRUE(ramp.isSettling());
    ramp.settle(second);
    EXPECT_FALSE(ramp.isSettling());
    // The second ramp would run until 10.55, but once settled the target is returned at once, even
    // for 10.3.
    EXPECT_EQ(ramp.rampEnergy(10.3, 0), 0);
}

// One frame on a transparent image, white, and questions about its pixels.
class Frame {
public:
    // `scale` pixels per point.
    Frame(VisualizerStyle style, double height, int barCount, double time, double energy, int scale = 1)
    {
        width_ = VisualizerStyles::width(style, height, barCount);
        // Rounded up so that a partly covered last column is kept: mirror at height 26 is 36.8
        // points wide and gets 37 pixels.
        w_ = static_cast<int>(std::ceil(width_ * scale));
        h_ = static_cast<int>(std::ceil(height * scale));
        // The surface is at least 1 × 1 even for a width of 0. w_ and h_ keep the real size, so
        // the pixel questions then find no columns.
        surface_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(w_, 1), std::max(h_, 1)));
        cairo_t* cr = cairo_create(surface_.get());
        // The renderer is given points; this scale turns them into pixels, so the same drawing can
        // be measured more finely.
        cairo_scale(cr, scale, scale);
        VisualizerRenderer renderer{style, Rgb{1, 1, 1, 1}, barCount, 1.6};
        renderer.draw(cr, width_, height, time, energy);
        // The context holds its own reference to the surface, so dropping it here leaves surface_
        // as the remaining owner.
        cairo_destroy(cr);
        // Cairo requires a flush before the pixel memory is read directly.
        cairo_surface_flush(surface_.get());
    }

    int alpha(int x, int y) const
    {
        // Outside the image counts as transparent, so callers may pass columns that run past an
        // edge.
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return 0;
        const unsigned char* data = cairo_image_surface_get_data(surface_.get());
        const int stride = cairo_image_surface_get_stride(surface_.get());
        // ARGB32 stores each pixel as a native 32-bit word with alpha in the top byte, which is
        // byte 3 on a little-endian machine. Rows are stride bytes apart, which may be more than 4
        // × the width.
        return data[y * stride + x * 4 + 3];
    }
    // Rows of column x at least `threshold` opaque.
    int coveredRows(int x, int threshold = 128) const
    {
        int count = 0;
        for (int y = 0; y < h_; ++y) count += alpha(x, y) >= threshold;
        return count;
    }
    bool isEmpty() const
    {
        for (int y = 0; y < h_; ++y) {
            for (int x = 0; x < w_; ++x) {
                if (alpha(x, y) > 0) return false;
            }
        }
        return true;
    }
    // The bounding box of pixels at least `threshold` opaque, within columns [x0, x1).
    struct Box {
        // Starts inverted, so the first matching pixel sets all four sides. The sides are
        // inclusive, and a box with right = −1 means nothing matched.
        int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    };
    Box box(int x0, int x1, int threshold = 128) const
    {
        Box b;
        for (int y = 0; y < h_; ++y) {
            for (int x = x0; x < x1; ++x) {
                if (alpha(x, y) < threshold) continue;
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
        }
        return b;
    }
    // Alpha-weighted area (in pixels), centre and spread of columns [x0, x1).
    struct Moments {
        double area = 0, cx = 0, cy = 0, varX = 0, varY = 0;
    };
    Moments moments(int x0, int x1) const
    {
        Moments m;
        for (int y = 0; y < h_; ++y) {
            for (int x = x0; x < x1; ++x) {
                // Partly covered edge pixels count by their share, which lets the area and centre
                // be measured finer than one pixel.
                const double a = alpha(x, y) / 255.0;
                m.area += a;
                // A pixel's centre lies half a pixel past its index.
                m.cx += a * (x + 0.5);
                m.cy += a * (y + 0.5);
            }
        }
        // With no ink the zeros are returned, as the divisions below would be by zero.
        if (m.area == 0) return m;
        m.cx /= m.area;
        m.cy /= m.area;
        // The spread needs the finished centre, hence a second pass.
        for (int y = 0; y < h_; ++y) {
            for (int x = x0; x < x1; ++x) {
                const double a = alpha(x, y) / 255.0;
                m.varX += a * (x + 0.5 - m.cx) * (x + 0.5 - m.cx);
                m.varY += a * (y + 0.5 - m.cy) * (y + 0.5 - m.cy);
            }
        }
        m.varX /= m.area;
        m.varY /= m.area;
        return m;
    }
    int width() const { return w_; }
    int height() const { return h_; }

private:
    struct Destroy {
        void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    };
    std::unique_ptr<cairo_surface_t, Destroy> surface_;
    double width_ = 0;
    int w_ = 0;
    int h_ = 0;
};

constexpr double presentDay = 8.2e8; // seconds since 2001

TEST(VisualizerDrawing, AtRestBarsAreThreeUnitsAndCentred)
{
    // h = 26: u = 2, bars 5 wide every 10 points and 6 high, rows 10…15.
    const Frame frame(VisualizerStyle::bars, 26, 4, presentDay, 0);
    EXPECT_EQ(frame.width(), 35);
    for (int bar = 0; bar < 4; ++bar) {
        // Bar 1, for example, is looked for in columns 10 to 14; a bar that drifted sideways would
        // leave the box empty.
        const auto b = frame.box(bar * 10, bar * 10 + 5);
        EXPECT_EQ(b.top, 10) << bar;
        EXPECT_EQ(b.bottom, 15) << bar;
        EXPECT_EQ(frame.coveredRows(bar * 10 + 6), 0) << "gap after bar " << bar;
    }
    EXPECT_TRUE(Frame(VisualizerStyle::bars, 26, 0, presentDay, 1).isEmpty());
}

TEST(VisualizerDrawing, InMotionBarsGrowWithinTheFrame)
{
    const Frame frame(VisualizerStyle::bars, 26, 4, presentDay + 0.3, 1);
    int tallest = 0;
    for (int bar = 0; bar < 4; ++bar) tallest = std::max(tallest, frame.coveredRows(bar * 10 + 2));
    // 6 rows is the resting height, so at least one bar must have grown beyond it.
    EXPECT_GT(tallest, 6);
    EXPECT_LE(tallest, 26);
}

TEST(VisualizerDrawing, AtRestMirrorBarsAreTwoUnits)
{
    // u = 2: bars 3.2 wide every 5.6 points, 4 high and centred.
    const Frame frame(VisualizerStyle::mirror, 26, 4, presentDay, 0);
    for (int i = 0; i < 7; ++i) {
        // The middle of bar i, half of 3.2 past its left edge: bar 1 gives 7.2, so column 7.
        const int x = static_cast<int>(i * 5.6 + 1.6);
        // The threshold of 20 also counts faint rows, so exactly 4 means no weaker ink above or
        // below the bar.
        EXPECT_EQ(frame.coveredRows(x, 20), 4) << i;
        EXPECT_GT(frame.alpha(x, 12), 0) << i;
    }
}

TEST(VisualizerDrawing, AtRestEachRetroColumnLightsOneSegment)
{
    // h = 26: 9 rows of 2-point segments with 1-point gaps; columns 6 wide every 10 points.
    const Frame frame(VisualizerStyle::retro, 26, 4, presentDay, 0);
    for (int column = 0; column < 4; ++column) {
        int lit = 0;
        for (int i = 0; i < 9; ++i) {
            // Counted from the bottom: segment 0 starts at row 24 and segment 8 at row 0, as 9 × 2
            // + 8 × 1 fills the 26 points.
            const int y = 26 - (i + 1) * 2 - i; // the segment's top row
            const int a = frame.alpha(column * 10 + 3, y);
            EXPECT_GT(a, 0) << column << "/" << i;
            // Unlit segments are still drawn faintly, so above 0 means present and above 100 means
            // lit.
            lit += a > 100;
        }
        EXPECT_EQ(lit, 1) << column;
        EXPECT_GT(frame.alpha(column * 10 + 3, 24), 100) << "the bottom one";
    }
}

TEST(VisualizerDrawing, RetroRowCount)
{
    // Drawn at 8 pixels a point so the 1-point gaps are clear; count the segments down the first column.
    for (const auto& [height, rows] : {std::pair(10.0, 3), std::pair(20.0, 7)}) {
        const Frame frame(VisualizerStyle::retro, height, 4, presentDay, 0, 8);
        // The middle of the first column, 1.5 u from the left, in pixels: height 20 gives 18.
        const int x = static_cast<int>(1.5 * height / 13 * 8);
        int runs = 0;
        bool inRun = false;
        for (int y = 0; y < frame.height(); ++y) {
            const bool on = frame.alpha(x, y) > 20;
            // A segment is counted only where ink begins, so its further pixels add nothing.
            runs += on && !inRun;
            inRun = on;
        }
        EXPECT_EQ(runs, rows) << height;
    }
}

TEST(VisualizerDrawing, AtRestBounceBallsAreRoundAtMidHeight)
{
    // At 4 pixels a point: d = 6.8 points, gaps 5.2, the row of 30.8 points centred in 37, so the balls'
    // centres are at 6.5, 18.5 and 30.5; round, on y = 13.
    const Frame frame(VisualizerStyle::bounce, 26, 4, presentDay + 0.77, 0, 4);
    for (int j = 0; j < 3; ++j) {
        const double centre = 6.5 + 12 * j;
        // The window reaches 5 points to each side. That holds the whole ball of radius 3.4 and
        // stops short of the next one, 12 points away.
        const auto m = frame.moments(static_cast<int>((centre - 5) * 4), static_cast<int>((centre + 5) * 4));
        const double radius = 3.4 * 4;
        // The radius is 13.6 pixels, so the disc should cover about 581 of them.
        EXPECT_NEAR(m.area, 3.14159265 * radius * radius, 4) << j;
        EXPECT_NEAR(m.cy, 13 * 4, 0.05) << j;
        EXPECT_NEAR(m.cx, centre * 4, 0.05) << j;
        // Equal spread across and down is what tells a round ball from a squashed one of the same
        // area.
        EXPECT_NEAR(m.varX, m.varY, 0.05) << j;
    }
    // Playing, the balls leave the floor line and stretch.
    const Frame moving(VisualizerStyle::bounce, 26, 4, presentDay + 0.77, 1, 4);
    bool differs = false;
    for (int j = 0; j < 3; ++j) {
        const double centre = 6.5 + 12 * j;
        // One ball more than a pixel, or a quarter point, off mid-height is enough, since another
        // may be passing the middle at this moment.
        differs |= std::abs(moving.moments(static_cast<int>((centre - 5) * 4), static_cast<int>((centre + 5) * 4)).cy -
                            13 * 4) > 1;
    }
    EXPECT_TRUE(differs);
}

TEST(VisualizerDrawing, AtRestWavesAreFlat)
{
    const Frame frame(VisualizerStyle::wave, 26, 4, presentDay + 1.9, 0);
    // The line is 3.12 wide around y = 13: nothing outside rows 11…14.
    for (int x = 0; x < frame.width(); ++x) {
        for (int y = 0; y < frame.height(); ++y) {
            if (y < 11 || y > 14) {
                ASSERT_EQ(frame.alpha(x, y), 0) << x << "," << y;
            }
        }
    }
    // Row 13 lies wholly within the line, so it is nearly opaque; the check at column 2 shows that
    // the line reaches close to the left edge.
    EXPECT_GT(frame.alpha(frame.width() / 2, 13), 200);
    EXPECT_GT(frame.alpha(2, 13), 200);
    // In motion, the wave leaves the middle somewhere.
    const Frame moving(VisualizerStyle::wave, 26, 4, presentDay + 1.9, 1);
    // A threshold of 1 takes in the faintest ink, so a slight departure from the middle is seen.
    const auto b = moving.box(0, moving.width(), 1);
    EXPECT_TRUE(b.top < 11 || b.bottom > 14);
}

TEST(VisualizerDrawing, AtRestPulseShowsOnlyItsCore)
{
    // Core radius 0.26 × 13 = 3.38 around (19.5, 13), at 0.6 opacity.
    const Frame frame(VisualizerStyle::pulse, 26, 4, presentDay + 0.05, 0);
    // Expected alpha is 153, read half a point from the centre. The next two probes lie 5.5 and 6
    // points away, outside the core.
    EXPECT_NEAR(frame.alpha(19, 12), 0.6 * 255, 3);
    EXPECT_EQ(frame.alpha(19, 7), 0);
    EXPECT_EQ(frame.alpha(25, 12), 0);
    // The core spans 16.12 to 22.88 across, so columns 16 to 22; the limits leave one spare column
    // on each side.
    const auto b = frame.box(0, frame.width(), 1);
    EXPECT_GE(b.left, 15);
    EXPECT_LE(b.right, 23);
}

TEST(VisualizerDrawing, EveryStyleDrawsInsideItsFrameAtPresentDayTimes)
{
    for (VisualizerStyle style : VisualizerStyles::all) {
        for (double energy : {0.0, 0.5, 1.0}) {
            // Time 0, the present day and a far larger time are combined with rest, half and full
            // energy, and each combination must leave some ink.
            for (double t : {0.0, presentDay, presentDay + 0.123, 1e10}) {
                SCOPED_TRACE(VisualizerStyles::title(style) + " E " + std::to_string(energy) + " t " +
                             std::to_string(t));
                const Frame frame(style, 20, 4, t, energy);
                EXPECT_FALSE(frame.isEmpty());
            }
        }
    }
}

} // namespace
} // namespace corvalune::app
