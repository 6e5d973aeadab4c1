/*
 * Turns a beat phase and an energy value into bar heights and paints them in the chosen style.
 * advance() moves the motion on by one frame; barHeights() then takes each bar's raise from
 * level() and scales it by the energy between the rest height and the full height. draw() computes
 * the heights once, and each style's branch turns them into its own shapes. Heights depend on
 * nothing but the arguments, so the same motion gives the same picture for the same view and
 * setting.
 */
#include "Corvalune/lyrics/VisualizerView.hpp"

#include "Corvalune/base/CairoDrawing.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvalune::app {

namespace {

constexpr double tau = 2 * std::numbers::pi;

// Two sines per bar with unrelated rates, so neighbouring bars never move in step.
double jitter(int index, double phase)
{
    // Bar 0 runs at 0.9 and 1.7 cycles a beat, bar 1 at 1.27 and 1.93. The index terms inside the
    // sines also shift the starting points, so the bars differ even at phase 0.
    const double a = 0.9 + 0.37 * index;
    const double b = 1.7 + 0.23 * index;
    // Two swings of 0.25 around 0.5 keep the sum within 0…1.
    return 0.5 + 0.25 * std::sin(tau * (phase * a + 0.31 * index)) + 0.25 * std::sin(tau * (phase * b + 0.17 * index));
}

} // namespace

void VisualizerMotion::advance(double dt, bool isActive, double tempo)
{
    // Written as a negation so that NaN is turned away along with zero and negative steps.
    if (!(dt > 0)) return;
    // The phase runs on while the energy falls, so bars keep swinging as they sink instead of
    // freezing first. A negative tempo counts as 0.
    if (isActive || energy > 0) phase += dt * std::max(0.0, tempo);
    const double target = isActive ? 1.0 : 0.0;
    // The exponential step makes the result independent of the frame rate: two steps of dt / 2
    // land where one of dt does. From rest, 0.15 s of activity brings the energy to about 0.63.
    energy += (target - energy) * (1 - std::exp(-dt / settleTime));
    // The approach alone would take very long to reach its target, and isMoving() would keep
    // asking for frames. With this snap a fall from 1 ends after about 0.8 s.
    if (std::abs(target - energy) < 0.005) energy = target;
}

double VisualizerView::level(VisualizerStyle style, int index, int barCount, double phase)
{
    const int n = std::max(1, barCount);
    double value = 0;
    switch (style) {
    case VisualizerStyle::wave:
        // Each bar trails the one before by 1/n of a beat. With four bars at phase 0.25, bar 0
        // stands at 1, bar 1 at 0.5 and bar 2 at 0.
        value = 0.5 + 0.5 * std::sin(tau * (phase - double(index) / n));
        break;
    case VisualizerStyle::pulse: {
        // All bars breathe together, the middle ones a little more.
        const double middle = (n - 1) / 2.0;
        // With four bars the middle is 1.5: the outer bars get distance 1 and a factor of 0.65,
        // the inner ones 1/3 and about 0.88. A single bar has middle 0 and skips the division.
        const double distance = middle > 0 ? std::abs(index - middle) / middle : 0;
        value = (0.5 + 0.5 * std::sin(tau * phase)) * (1 - 0.35 * distance);
        break;
    }
    case VisualizerStyle::bounce:
        // The absolute value folds the sine into one arch a beat, with a sharp turn at the floor
        // like a bouncing ball.
        value = std::abs(std::sin(std::numbers::pi * (phase + double(index) / n)));
        break;
    case VisualizerStyle::bars:
    case VisualizerStyle::mirror:
    case VisualizerStyle::retro:
    case VisualizerStyle::note:
    case VisualizerStyle::headphones:
        value = jitter(index, phase);
        break;
    }
    return std::clamp(value, 0.0, 1.0);
}

std::vector<double> VisualizerView::barHeights(const VisualizerMotion& motion, VisualizerStyle style, int barCount,
                                               double maxHeight)
{
    const double top = std::max(0.0, maxHeight);
    const double rest = restHeight(top);
    const double energy = std::clamp(motion.energy, 0.0, 1.0);
    std::vector<double> heights;
    for (int i = 0; i < barCount; ++i) {
        // For a full height of 17 the rest height is 3.06; level 0.5 at full energy gives 3.06 +
        // 0.5 * 13.94 = 10.03.
        const double h = rest + energy * level(style, i, barCount, motion.phase) * (top - rest);
        heights.push_back(std::clamp(h, 0.0, top));
    }
    return heights;
}

double VisualizerView::width() const
{
    // Gaps lie only between bars: four bars take 4 * 3 + 3 * 2 = 18.
    return barCount > 0 ? barCount * barWidth + (barCount - 1) * barGap : 0;
}

void VisualizerView::draw(cairo_t* cr, double cx, double cy, const VisualizerMotion& motion,
                          VisualizerStyle setting) const
{
    if (barCount <= 0) return;
    const VisualizerStyle s = styleFor(setting);
    const std::vector<double> heights = barHeights(motion, s, barCount, maxHeight);
    const double left = cx - width() / 2;
    const double top = cy - maxHeight / 2;
    const double bottom = cy + maxHeight / 2;
    const double rest = restHeight(maxHeight);
    auto barX = [&](int i) { return left + i * (barWidth + barGap); };
    cairo_save(cr);
    setSource(cr, color);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    switch (s) {
    case VisualizerStyle::bars:
        for (int i = 0; i < barCount; ++i) {
            // Limiting the radius to half the shorter side keeps a bar lower than its width from
            // getting overlapping corners.
            roundedRect(cr, barX(i), bottom - heights[i], barWidth, heights[i], std::min(barWidth, heights[i]) / 2);
        }
        cairo_fill(cr);
        break;
    case VisualizerStyle::mirror:
        for (int i = 0; i < barCount; ++i) {
            roundedRect(cr, barX(i), cy - heights[i] / 2, barWidth, heights[i], std::min(barWidth, heights[i]) / 2);
        }
        cairo_fill(cr);
        break;
    case VisualizerStyle::wave:
        // One line through the bar tops.
        cairo_set_line_width(cr, 2);
        for (int i = 0; i < barCount; ++i) {
            const double x = barX(i) + barWidth / 2;
            // Half of the line's width of 2 lies above its path, so the path stays 1 below the
            // top.
            const double y = std::max(top + 1, bottom - heights[i]);
            if (i == 0) cairo_move_to(cr, x, y);
            else cairo_line_to(cr, x, y);
        }
        cairo_stroke(cr);
        break;
    case VisualizerStyle::pulse: {
        // One disc as wide as the bars are high on average.
        double sum = 0;
        for (double h : heights) sum += h;
        const double radius = std::min(sum / barCount, maxHeight) / 2;
        cairo_arc(cr, cx, cy, radius, 0, tau);
        cairo_fill(cr);
        break;
    }
    case VisualizerStyle::bounce:
        // A ball per bar, thrown up from the floor.
        for (int i = 0; i < barCount; ++i) {
            const double r = barWidth / 2;
            // Undoes the scaling from barHeights(): a resting bar puts the ball on the floor, a
            // full one lifts it until it touches the top. The tiny lower bound avoids dividing by
            // zero when there is no height.
            const double lift = (heights[i] - rest) / std::max(1e-9, maxHeight - rest) * (maxHeight - 2 * r);
            // Without a new sub-path, cairo would join each ball to the previous one with a line.
            cairo_new_sub_path(cr);
            cairo_arc(cr, barX(i) + r, bottom - r - lift, r, 0, tau);
        }
        cairo_fill(cr);
        break;
    case VisualizerStyle::retro: {
        // Stacked blocks, like a level meter.
        const double block = 2.5;
        const double step = block + 1;
        for (int i = 0; i < barCount; ++i) {
            // The top block needs no gap above it, hence the + 1: a height of 17 gives floor(18 /
            // 3.5) = 5 blocks, 16.5 high. At least one block stays at rest.
            const int blocks = std::max(1, int(std::floor((heights[i] + 1) / step)));
            for (int b = 0; b < blocks; ++b) cairo_rectangle(cr, barX(i), bottom - block - b * step, barWidth, block);
        }
        cairo_fill(cr);
        break;
    }
    case VisualizerStyle::note:
        // Note stems rising from their heads.
        cairo_set_line_width(cr, 1);
        for (int i = 0; i < barCount; ++i) {
            const double r = barWidth / 2;
            const double x = barX(i) + r;
            cairo_move_to(cr, x + r - 0.5, bottom - r);
            // y grows downwards, so the minimum stops a short bar's stem from ending below the
            // centre of its head.
            cairo_line_to(cr, x + r - 0.5, std::min(bottom - r, bottom - heights[i]));
            cairo_stroke(cr);
            cairo_arc(cr, x, bottom - r, r, 0, tau);
            cairo_fill(cr);
        }
        break;
    case VisualizerStyle::headphones: {
        // A headband over bars that move from the middle.
        const double band = maxHeight * 0.3;
        cairo_set_line_width(cr, 1.5);
        // The inset of 0.75 is half the line width, which keeps the band's ends within the row.
        const double right = left + width() - 0.75;
        cairo_move_to(cr, left + 0.75, top + band);
        cairo_curve_to(cr, left + 0.75, top + 0.75, right, top + 0.75, right, top + band);
        cairo_stroke(cr);
        const double room = maxHeight - band;
        const double mid = bottom - room / 2;
        for (int i = 0; i < barCount; ++i) {
            // Heights shrink to the room under the band: of 17, the band takes 5.1 and a full bar
            // becomes 11.9.
            const double h = heights[i] / maxHeight * room;
            roundedRect(cr, barX(i), mid - h / 2, barWidth, h, std::min(barWidth, h) / 2);
        }
        cairo_fill(cr);
        break;
    }
    }
    cairo_restore(cr);
}

} // namespace corvalune::app
