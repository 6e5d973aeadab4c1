/*
 * Draws a visualizer frame with cairo as a pure function of time, tempo and energy. draw() checks
 * its input, clamps the energy and hands over to the routine of the chosen style. The routines
 * take their motion from level(), a pair of mixed sines, or from split() and hash(), which turn
 * time into numbered beats with repeatable random values. Energy scales the movement, so at 0 each
 * style comes to a still resting shape. Lengths derive from the area's size, mostly from its
 * height, so the drawing scales with it.
 */
#include "Corvalune/music/lyrics/VisualizerRenderer.hpp"

#include "Corvalune/drawing/CairoDrawing.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace corvalune::app {
namespace {

constexpr double pi = std::numbers::pi;

double fract(double x) { return x - std::floor(x); }

double radians(double degrees) { return degrees * pi / 180; }

// The ellipse inside (x, y, w, h) as a new sub-path.
void ellipse(cairo_t* cr, double x, double y, double w, double h)
{
    // A zero scale would put the cairo context into an error state, so an empty ellipse adds
    // nothing.
    if (w <= 0 || h <= 0) return;
    cairo_save(cr);
    cairo_translate(cr, x + w / 2, y + h / 2);
    cairo_scale(cr, w / 2, h / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * pi);
    cairo_close_path(cr);
    // Cairo keeps path points in device space, so the ellipse survives the restore, while a later
    // stroke gets an even pen rather than one stretched by the scale.
    cairo_restore(cr);
}

struct Beat {
    double progress;
    double strength;
};

} // namespace

double VisualizerRenderer::level(int index, double t, double tempo)
{
    // Neighbouring indices run at different speeds, 3.4, 4.2 and 5.0 before the tempo, so the bars
    // don't move in step.
    const double w = (3.4 + 0.8 * (index % 3)) * tempo * t;
    const double a = 1.7 * index;
    // Each sine is shifted to 0…1 and the weights 0.65 and 0.35 add up to 1, which keeps the level
    // within 0…1.
    return 0.65 * (1 + std::sin(a + w)) / 2 + 0.35 * (1 + std::sin(1.3 * a + 0.53 * w)) / 2;
}

// The same k and c give the same value in every frame, so a beat keeps its jitter and strength
// without being stored.
double VisualizerRenderer::hash(double k, double c) { return fract(std::sin(12.9898 * k + c) * 43758.5453); }

VisualizerRenderer::Phase VisualizerRenderer::split(double p)
{
    Phase phase;
    phase.k = static_cast<std::int64_t>(std::floor(p));
    double frac = std::fmod(p, 1.0);
    // fmod keeps the sign of p, while k is rounded down. For p = -0.25, k is -1 and the remainder
    // -0.25 becomes 0.75, so s is 0.5.
    if (frac < 0) frac += 1;
    // Adding 1 to a tiny negative remainder can round to exactly 1, which would break the range 0
    // ≤ frac < 1.
    if (frac >= 1) frac = 0;
    phase.frac = frac;
    phase.s = 2 * frac - 1;
    return phase;
}

void VisualizerRenderer::setColor(cairo_t* cr, double opacity) const
{
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha * std::clamp(opacity, 0.0, 1.0));
}

void VisualizerRenderer::draw(cairo_t* cr, double width, double height, double time, double energy) const
{
    // The negated comparisons also turn away NaN sizes, which width <= 0 would let through.
    if (!(width > 0) || !(height > 0) || !std::isfinite(time)) return;
    const double E = std::isfinite(energy) ? std::clamp(energy, 0.0, 1.0) : 0.0;
    cairo_save(cr);
    switch (style) {
    case VisualizerStyle::bars: drawBars(cr, width, height, time, E); break;
    case VisualizerStyle::mirror: drawMirror(cr, width, height, time, E); break;
    case VisualizerStyle::retro: drawRetro(cr, width, height, time, E); break;
    case VisualizerStyle::bounce: drawBounce(cr, width, height, time, E); break;
    case VisualizerStyle::wave: drawWave(cr, width, height, time, E); break;
    case VisualizerStyle::pulse: drawPulse(cr, width, height, time, E); break;
    case VisualizerStyle::note: drawNote(cr, width, height, time, E); break;
    case VisualizerStyle::headphones: drawHeadphones(cr, width, height, time, E); break;
    }
    cairo_restore(cr);
}

void VisualizerRenderer::drawBars(cairo_t* cr, double W, double h, double t, double E) const
{
    const int n = std::max(barCount, 0);
    if (n == 0) return;
    const double u = h / 13;
    const double b = 2.5 * u;
    // The n bars and the n - 1 gaps are all b wide. For h = 13 and n = 4, b is 2.5 and the group
    // is 17.5 wide, centred in W.
    double x = (W - (n * b + std::max(n - 1, 0) * b)) / 2;
    setColor(cr);
    for (int i = 0; i < n; ++i) {
        // A bar is 3u high at rest and reaches the full height h at level 1 and energy 1.
        const double H = level(i, t, tempo) * E * (h - 3 * u) + 3 * u;
        roundedRect(cr, x, (h - H) / 2, b, H, 0.5 * b);
        x += 2 * b;
    }
    cairo_fill(cr);
}

void VisualizerRenderer::drawMirror(cairo_t* cr, double W, double h, double t, double E) const
{
    const double u = h / 13;
    // Seven bars 1.6u wide at a pitch of 2.8u take 6 × 2.8u + 1.6u = 18.4u.
    double x = (W - 18.4 * u) / 2;
    for (int i = 0; i < 7; ++i) {
        // The distance from the middle bar runs 3, 2, 1, 0, 1, 2, 3. Using it as the level's index
        // makes both halves move alike.
        const int j = std::abs(i - 3);
        const double H = (1 - 0.18 * j) * level(j, 1.2 * t, tempo) * E * (h - 2 * u) + 2 * u;
        roundedRect(cr, x, (h - H) / 2, 1.6 * u, H, 0.8 * u);
        setColor(cr, 1 - 0.15 * j);
        cairo_fill(cr);
        x += 2.8 * u;
    }
}

void VisualizerRenderer::drawRetro(cairo_t* cr, double W, double h, double t, double E) const
{
    const double u = h / 13;
    // Rows are separated by gaps of 1. For h = 20, 21 / 2.8 gives R = 7 and g = (20 - 6) / 7 = 2.
    // The minimum of 3 also keeps R - 1 from being zero in the division below.
    const int R = std::max(3, static_cast<int>((1 + h) / 2.8));
    const double g = (h - (R - 1)) / R;
    double x = (W - 18 * u) / 2;
    for (int c = 0; c < 4; ++c) {
        const double L = std::clamp(level(c, 1.2 * t, tempo) * E, 0.0, 1.0);
        // The bottom cell stays lit even at rest. With R = 7, L = 0.5 lights round(3) + 1 = 4
        // cells.
        const int lit = static_cast<int>(std::round(L * (R - 1))) + 1;
        for (int i = 0; i < R; ++i) {
            roundedRect(cr, x, h - (i + 1) * g - i, 3 * u, g, 0.6);
            // Lit cells brighten from 0.55 at the bottom to 1 at the top of the column; unlit ones
            // stay faintly visible.
            setColor(cr, i < lit ? 0.55 + 0.45 * i / (R - 1) : 0.16);
            cairo_fill(cr);
        }
        x += 5 * u;
    }
}

void VisualizerRenderer::drawBounce(cairo_t* cr, double W, double h, double t, double E) const
{
    static constexpr std::array<std::pair<double, double>, 3> rates = {{{0.9118796272193321, 0.883247094687249},
                                                                        {1.1069898593263132, 0.9460198398155626},
                                                                        {0.8843231823811948, 0.3487485033510893}}};
    const double u = h / 13;
    const double T = 0.85 * tempo;
    const double d = 3.4 * u;
    const double first = (W - (2 * 2.6 * u + 3 * d)) / 2;
    // At rest the balls sit on the middle line; at full energy their landing height is h - d / 2,
    // where an unstretched ball touches the bottom edge.
    const double base = h / 2 + (h - d) / 2 * E;
    setColor(cr);
    for (int j = 0; j < 3; ++j) {
        const double slot = first + j * (d + 2.6 * u);
        // Each ball has its own rate and phase offset, so the three land at different times.
        const Phase phase = split(rates[j].first * T * t + rates[j].second);
        // Mixing the hop number and the ball number into the seed gives each hop its own height,
        // fixed until phase.k changes.
        const double r = fract(std::sin((7 * static_cast<double>(phase.k) + j) * 12.9898 + 5) * 43758.5453);
        const double s2 = phase.s * phase.s;
        // 1 - s² is a parabola, 0 at both ends of the hop and 1 halfway. The height share lies
        // between 0.55 and 1.
        const double cy = base - (0.45 * r + 0.55) * (1 - s2) * E * (h - d);
        const double A = 1 + 0.14 * E * (1 - s2) * (1 - s2);
        // s2 to the fifth power confines the squash to the landing: at s = 0.8 it is only about
        // 0.11, at s = ±1 it is 1. At full energy the ball is then 1.34d wide and d / 1.34 high.
        const double B = 1 + 0.34 * E * std::pow(s2, 5);
        const double w = d * B;
        const double ht = d * A / B;
        ellipse(cr, slot + (d - w) / 2, cy - ht / 2, w, ht);
        cairo_fill(cr);
    }
}

void VisualizerRenderer::drawWave(cairo_t* cr, double W, double h, double t, double E) const
{
    const double mid = h / 2;
    // Capping the line width at h keeps mid - lw / 2 at zero or more, which the clamp of amp below
    // needs as its upper bound.
    const double lw = std::min(std::max(0.12 * h, 1.2), h);
    const double amp0 = mid - lw;
    // The ripples' weights add up to 1, so a swing of at most mid - lw/2 keeps the stroke inside the frame;
    // the ends stop half a line short of the sides so that their round caps do too.
    const double amp = std::clamp((0.55 + 0.45 * level(0, t, tempo)) * amp0 * E * 1.25, 0.0, mid - lw / 2);
    const double inset = lw / 2;
    auto stroke = [&](double scale, bool back, double opacity, double width) {
        for (int i = 0; i <= 40; ++i) {
            const double f = i / 40.0;
            // The envelope e is 0 at both ends and 1 in the middle, which pins the ends of the
            // line to mid.
            const double e = std::sin(pi * f);
            double sum = 0;
            for (const auto& ripple : ripples) {
                // The opposite signs of the time terms make the back line's ripples travel left
                // and the front line's travel right.
                const double phase =
                    back ? 0.8 * ripple.speed * tempo * t + 1.3 * ripple.cycles : -ripple.speed * tempo * t;
                sum += ripple.weight * std::sin(2 * pi * ripple.cycles * f + phase);
            }
            const double y = mid - e * scale * amp * sum;
            const double x = inset + f * (W - 2 * inset);
            if (i == 0) {
                cairo_move_to(cr, x, y);
            } else {
                cairo_line_to(cr, x, y);
            }
        }
        setColor(cr, opacity);
        cairo_set_line_width(cr, width);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_miter_limit(cr, 10);
        cairo_stroke(cr);
    };
    // The fainter, thinner line goes first so that the main line lies over it.
    stroke(0.7, true, 0.45, 0.7 * lw);
    stroke(1, false, 1, lw);
}

void VisualizerRenderer::drawPulse(cairo_t* cr, double W, double h, double t, double E) const
{
    // P is the length of a beat in seconds: 0.55 at tempo 1.6.
    const double P = 0.88 / tempo;
    const double n = std::floor(t / P);
    const double cx = W / 2;
    const double cy = h / 2;
    const double lw = std::max(0.12 * cy, 0.9);
    const double r0 = 0.26 * cy;
    double peak = 0;
    // A ring lives 2.4 beats and jitter shifts a beat by at most 0.18, so beat n - 3 is at least
    // 2.82 beats old and anything earlier would add no ring.
    for (double k = n - 3; k <= n; ++k) {
        const double jitter = (hash(k, 0) - 0.5) * 0.36;
        const double strength = hash(k, 7.7) * 0.45 + 0.55;
        const double age = t - (k + jitter) * P;
        // Positive jitter can put the start of the newest beat after t.
        if (age < 0) continue;
        // Taken before the ring's age is checked, so a beat whose ring has gone still counts. The
        // maximum, unlike a sum, keeps peak at 1 or below.
        peak = std::max(peak, strength * std::exp(-6 * age));
        const double p = age / (2.4 * P);
        if (p > 1) continue;
        // At p = 1 the radius is half a line short of the side, so the stroke's outer edge just
        // meets it. Width and height grow separately, which turns the rings into ellipses in a
        // wide area.
        const double rx = r0 + p * (cx - lw / 2 - r0);
        const double ry = r0 + p * (cy - lw / 2 - r0);
        ellipse(cr, cx - rx, cy - ry, 2 * rx, 2 * ry);
        setColor(cr, std::pow(1 - p, 1.6) * strength * E);
        cairo_set_line_width(cr, lw);
        cairo_stroke(cr);
    }
    const double radius = r0 * (1 + 0.55 * peak * E);
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, radius, 0, 2 * pi);
    setColor(cr, 0.6 + 0.4 * E);
    cairo_fill(cr);
}

void VisualizerRenderer::quaverPair(cairo_t* cr, double S)
{
    for (double headX : {0.21 * S, 0.85 * S}) {
        // Only the tilt of the note head is undone by the restore; its outline stays in the path,
        // which the caller fills in one go.
        cairo_save(cr);
        cairo_translate(cr, headX, 0.8 * S);
        cairo_rotate(cr, -0.32);
        ellipse(cr, -0.21 * S, -0.15 * S, 0.42 * S, 0.3 * S);
        cairo_restore(cr);
    }
    roundedRect(cr, 0.33 * S, 0.1 * S, 0.1 * S, 0.72 * S, 0.05 * S);
    roundedRect(cr, 0.97 * S, 0.1 * S, 0.1 * S, 0.72 * S, 0.05 * S);
    roundedRect(cr, 0.33 * S, 0.1 * S, 0.74 * S, 0.17 * S, 0.06 * S);
}

void VisualizerRenderer::drawNote(cairo_t* cr, double W, double h, double t, double E) const
{
    const Phase phase = split(0.7 * tempo * t + 0.37);
    const double r = hash(static_cast<double>(phase.k), 2);
    const double S = std::min(0.62 * h, 0.5 * W);
    const double restY = h - 0.56 * S;
    const double s2 = phase.s * phase.s;
    // The lift is 60 to 100 % of the way from the resting height to 0.55S at full energy, so the
    // note's centre doesn't rise above that height.
    const double lift = (0.4 * r + 0.6) * (1 - s2) * E * (restY - 0.55 * S);
    const double sway = std::sin(0.52 * tempo * t + 0.8);
    const double reach = std::max(0.0, (W - 1.16 * S) / 2 * 0.78);
    const double centerX = W / 2 + E * sway * reach;
    const double centerY = restY - lift;
    // The second term runs from +4° at the top of the hop to -4° at the landing, so with the sway
    // the tilt stays within ±19°.
    const double tilt = E * (15 * sway + 8 * (0.5 - s2));
    const double q = 1 + 0.3 * E * std::pow(s2, 5);
    cairo_save(cr);
    // Cairo applies these to the drawing in reverse order: the 1.16S × S box is centred on the
    // origin, squashed, tilted and then moved into place. Another order would turn or squash it
    // about a corner.
    cairo_translate(cr, centerX, centerY);
    cairo_rotate(cr, radians(tilt));
    cairo_scale(cr, q, 1 / q);
    cairo_translate(cr, -0.58 * S, -0.5 * S);
    quaverPair(cr, S);
    setColor(cr);
    cairo_fill(cr);
    cairo_restore(cr);
}

void VisualizerRenderer::drawHeadphones(cairo_t* cr, double W, double h, double t, double E) const
{
    const double P = 0.88 / tempo;
    const double n = std::floor(t / P);
    const double S = std::min(0.55 * W, h);
    const double lw = std::max(0.13 * S, 1.0);
    const double R = 0.34 * S;
    const double cx = W / 2;
    const double cy = h / 2;
    double peak = 0;
    std::vector<Beat> beats;
    // Marks live 1.5 beats, and beat n - 2 is at least 1.82 beats old even with jitter, so looking
    // further back would add none.
    for (double k = n - 2; k <= n; ++k) {
        const double jitter = (hash(k, 0) - 0.5) * 0.36;
        const double strength = hash(k, 7.7) * 0.45 + 0.55;
        const double age = t - (k + jitter) * P;
        if (age < 0) continue;
        peak = std::max(peak, strength * std::exp(-5 * age));
        const double p = age / (1.5 * P);
        if (p <= 1) beats.push_back({p, strength});
    }
    cairo_save(cr);
    // Moving the centre to the origin and back makes the sway, at most 6° either way, turn about
    // the middle of the area.
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, radians(std::sin(0.45 * tempo * t + 0.6) * 6 * E));
    cairo_translate(cr, -cx, -cy);

    // The band passes over the top: in y-down angles 185°…355° run through 270°.
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy + 0.02 * S, R, radians(185), radians(355));
    setColor(cr);
    cairo_set_line_width(cr, lw);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 10);
    cairo_stroke(cr);

    const double grow = 1 + 0.16 * peak * E;
    const double cw = 0.3 * S * grow;
    const double ch = 0.46 * S * grow;
    // The space between the cup and the side, less the starting offset and a line width. For W =
    // 60 and h = 20 at rest it is 23.2 - 3.72 - 2.6 = 16.88; at 1 or less the marks are left out.
    const double room = (cx - R) - 0.62 * cw - lw;
    if (room > 1) {
        const double waveY = cy + 0.06 * S + 0.45 * ch;
        // The left cup's marks point to 180° and the right cup's to 0°, each as a fan of three
        // with shorter outer ones.
        for (const auto& [sign, base] : {std::pair(-1.0, 180.0), std::pair(1.0, 0.0)}) {
            const double originX = cx + sign * R;
            for (const Beat& beat : beats) {
                // Marks start 0.62 cup widths from the cup's centre line, just beyond its half
                // width, and move outwards as the beat ages.
                const double distance = room * beat.progress + 0.62 * cw;
                const double length = (1 - 0.35 * beat.progress) * 0.17 * S;
                setColor(cr, std::pow(1 - beat.progress, 1.5) * beat.strength * E);
                cairo_set_line_width(cr, 0.7 * lw);
                for (const auto& [offset, share] : {std::pair(-34.0, 0.7), std::pair(0.0, 1.0), std::pair(34.0, 0.7)}) {
                    const double angle = radians(base + offset);
                    const double from = distance;
                    const double to = distance + share * length;
                    cairo_move_to(cr, originX + std::cos(angle) * from, waveY + std::sin(angle) * from);
                    cairo_line_to(cr, originX + std::cos(angle) * to, waveY + std::sin(angle) * to);
                    cairo_stroke(cr);
                }
            }
        }
    }

    // The marks leave a faded colour behind, so full opacity is set again. Drawn last, the cups
    // cover the ends of the band.
    setColor(cr);
    roundedRect(cr, cx - R - cw / 2, cy + 0.04 * S, cw, ch, 0.45 * cw);
    roundedRect(cr, cx + R - cw / 2, cy + 0.04 * S, cw, ch, 0.45 * cw);
    cairo_fill(cr);
    cairo_restore(cr);
}

} // namespace corvalune::app
