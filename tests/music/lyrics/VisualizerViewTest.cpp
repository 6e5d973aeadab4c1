// The placed visualizer: its clock and ramp between frames, and its frame centred where it is placed.
#include "Corvalune/music/lyrics/VisualizerView.hpp"
#include "Corvalune/music/lyrics/VisualizerStyles.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace corvalune::app {
namespace {

TEST(VisualizerMotion, StartsSettledAndRampsOnChanges)
{
    VisualizerMotion motion = VisualizerMotion::settled(true, 1000);
    EXPECT_EQ(motion.energy(), 1);
    EXPECT_FALSE(motion.ramp.isSettling());
    EXPECT_TRUE(motion.isMoving(true));

    // Playback stops: the energy eases to 0 over 0.35 s and the view settles 0.4 s after the change.
    motion.advance(0.1, false);
    EXPECT_NEAR(motion.energy(), 1, 1e-12);
    motion.advance(0.175, false);
    EXPECT_NEAR(motion.energy(), 0.5, 1e-9);
    motion.advance(0.175, false);
    EXPECT_NEAR(motion.energy(), 0, 1e-9);
    EXPECT_TRUE(motion.isMoving(false));
    motion.advance(0.06, false);
    EXPECT_FALSE(motion.ramp.isSettling());
    EXPECT_FALSE(motion.isMoving(false));
    EXPECT_NEAR(motion.time, 1000.51, 1e-9);
}

TEST(VisualizerMotion, TwoChangesWithinTheSettleTimeEaseWithoutAJump)
{
    VisualizerMotion motion = VisualizerMotion::settled(false, 0);
    motion.advance(0.1, true); // starts rising
    motion.advance(0.2, true);
    const double shown = motion.energy();
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 1);
    motion.advance(0, false); // stops again at once
    EXPECT_NEAR(motion.energy(), shown, 1e-12);
    // Still settling 0.35 s after the second change (the first change's end passed), settled at 0.4 s.
    motion.advance(0.35, false);
    EXPECT_TRUE(motion.ramp.isSettling());
    motion.advance(0.06, false);
    EXPECT_FALSE(motion.ramp.isSettling());
    EXPECT_EQ(motion.energy(), 0);
}

// The ink of one frame: its bounding box in pixels, or none.
struct Ink {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    bool any() const { return right >= 0; }
};

Ink draw(const VisualizerView& view, const VisualizerMotion& motion, VisualizerStyle setting, int scale = 4)
{
    const int size = 40 * scale;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    view.draw(cr, 20, 20, motion, setting);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    Ink ink;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            if (data[y * stride + x * 4 + 3] == 0) continue;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
        }
    }
    cairo_surface_destroy(surface);
    return ink;
}

TEST(VisualizerView, EachStyleDrawsCentredInsideItsFrame)
{
    const VisualizerMotion motion = VisualizerMotion::settled(true, 8.2e8);
    for (VisualizerStyle style : VisualizerStyles::all) {
        SCOPED_TRACE(VisualizerStyles::title(style));
        const VisualizerView view{true, {1, 1, 1, 1}, 4, 17, 1.6, style};
        const double w = view.width(VisualizerStyle::bars);
        EXPECT_DOUBLE_EQ(w, VisualizerStyles::width(style, 17, 4));
        const Ink ink = draw(view, motion, VisualizerStyle::bars);
        ASSERT_TRUE(ink.any());
        // The frame is w × 17 points around (20, 20), 4 pixels a point; round stroke caps and the cups of a
        // beat may reach about a point past it.
        const int slack = 5;
        EXPECT_GE(ink.left, static_cast<int>((20 - w / 2) * 4) - slack);
        EXPECT_LE(ink.right, static_cast<int>((20 + w / 2) * 4) + slack);
        EXPECT_GE(ink.top, static_cast<int>((20 - 8.5) * 4) - slack);
        EXPECT_LE(ink.bottom, static_cast<int>((20 + 8.5) * 4) + slack);
        // And it is centred on the point it was placed at.
        EXPECT_NEAR((ink.left + ink.right + 1) / 2.0, 80, w * 4 * 0.2);
    }
}

TEST(VisualizerView, WithoutAStyleOfItsOwnItFollowsTheSetting)
{
    const VisualizerMotion motion = VisualizerMotion::settled(true, 8.2e8);
    const VisualizerView free{true, {1, 1, 1, 1}, 4, 17, 1.6, std::nullopt};
    const VisualizerView fixed{true, {1, 1, 1, 1}, 4, 17, 1.6, VisualizerStyle::wave};
    EXPECT_EQ(free.styleFor(VisualizerStyle::wave), VisualizerStyle::wave);
    EXPECT_EQ(fixed.styleFor(VisualizerStyle::bars), VisualizerStyle::wave);
    const Ink a = draw(free, motion, VisualizerStyle::wave);
    const Ink b = draw(fixed, motion, VisualizerStyle::bars);
    EXPECT_EQ(std::tie(a.left, a.top, a.right, a.bottom), std::tie(b.left, b.top, b.right, b.bottom));
}

} // namespace
} // namespace corvalune::app
