// The visualizer's drawing stays inside its frame: each style drawn in the middle of a larger canvas, so
// that ink outside the frame would show rather than be cut off by the canvas's edge.
#include "Corvalune/music/lyrics/VisualizerRenderer.hpp"
#include "Corvalune/music/lyrics/VisualizerStyles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace corvalune::app {
namespace {

constexpr int margin = 30;

// How far ink reaches beyond the frame, in pixels, for a frame of that height drawn at `scale`.
int overflow(VisualizerStyle style, double height, double time, double energy, int scale)
{
    const double width = VisualizerStyles::width(style, height, 4);
    const int w = static_cast<int>(std::ceil(width * scale)) + 2 * margin;
    const int h = static_cast<int>(std::ceil(height * scale)) + 2 * margin;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, margin, margin);
    cairo_scale(cr, scale, scale);
    VisualizerRenderer{style, Rgb{1, 1, 1, 1}, 4, 1.6}.draw(cr, width, height, time, energy);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const double right = margin + width * scale;
    const double bottom = margin + height * scale;
    int worst = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (data[y * stride + x * 4 + 3] == 0) continue;
            // Only a pixel wholly outside counts, by how far its far side lies beyond the edge.
            const double beyond =
                std::max({x + 1 <= margin ? double(margin - x) : 0.0, x >= right ? x + 1 - right : 0.0,
                          y + 1 <= margin ? double(margin - y) : 0.0, y >= bottom ? y + 1 - bottom : 0.0});
            worst = std::max(worst, static_cast<int>(std::ceil(beyond)));
        }
    }
    cairo_surface_destroy(surface);
    return worst;
}

TEST(VisualizerFrame, TheWaveStaysInsideItsFrame)
{
    // Frames as the island, the player pane and the style picker size them, at one and two pixels a point,
    // over a stretch of times at full swing and at rest.
    for (double height : {10.0, 17.0, 20.0, 26.0}) {
        for (int scale : {1, 2}) {
            for (double energy : {0.0, 1.0}) {
                for (int i = 0; i < 60; ++i) {
                    const double t = 8.2e8 + i * 0.047;
                    SCOPED_TRACE("h " + std::to_string(height) + " scale " + std::to_string(scale) + " E " +
                                 std::to_string(energy) + " t " + std::to_string(t));
                    ASSERT_EQ(overflow(VisualizerStyle::wave, height, t, energy, scale), 0);
                }
            }
        }
    }
}

} // namespace
} // namespace corvalune::app
