// The playing application's icon in the island's source label.

#include "Corvalune/music/extras/IslandHeader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace corvalune::app {
namespace {

// Draws the source label into an off-screen surface and measures the box of green pixels it
// leaves, once with an icon set and once after the icon is dropped. The lambda returns that box as
// {minX, maxX, minY, maxY}, so one measurement serves the left edge, both sizes and the vertical
// centre.
TEST(IslandSourceIcon, TheLabelDrawsTheIconThirteenPointsSquareBeforeTheName)
{
    IslandMediaSnapshot snapshot;
    snapshot.hasSource = true;
    snapshot.sourceName = "Spotify";
    // The 36-pixel image is bigger than the 16-point label, so the size checks below show that
    // drawing scales it down.
    snapshot.sourceIcon = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, 36, 36);
    snapshot.sourceIcon->fill(0x00ff00ff);
    const Rect left{10, 10, 200, 16};
    auto inked = [&](const IslandMediaSnapshot& s) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 240, 40);
        cairo_t* cr = cairo_create(surface);
        IslandHeader::drawSourceLabel(cr, left, s);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        // The green square's extent, in whole pixels.
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        // If no green pixel turns up, maxX stays at -1, which is the value the last check reads.
        int minX = 1000, maxX = -1, minY = 1000, maxY = -1;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 240; ++x) {
                const unsigned char* p = data + y * stride + x * 4; // B G R A
                // Grey or white ink has equal channels and fails this test, so text does not widen
                // the box.
                if (p[1] > 200 && p[0] < 50 && p[2] < 50) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
            }
        }
        cairo_surface_destroy(surface);
        return std::array<int, 4>{minX, maxX, minY, maxY};
    };
    const auto box = inked(snapshot);
    EXPECT_EQ(box[0], 10);
    EXPECT_NEAR(box[1] - box[0] + 1, IslandHeader::sourceIconSide, 1);
    EXPECT_NEAR(box[3] - box[2] + 1, IslandHeader::sourceIconSide, 1);
    // The +1 turns the last row into its lower edge: rows 11 to 23 give 17.5, within 1 of midY,
    // 18.
    EXPECT_NEAR((box[2] + box[3] + 1) / 2.0, left.midY(), 1);
    snapshot.sourceIcon.reset();
    EXPECT_EQ(inked(snapshot)[1], -1) << "no icon, no square";
}

} // namespace
} // namespace corvalune::app
