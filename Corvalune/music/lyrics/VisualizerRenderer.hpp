#pragma once
// Draws one frame of the visualizer. Nothing is captured from audio: every frame follows from the time,
// the tempo and an energy that is 1 while playing and 0 at rest. No state is kept between frames.

#include "Corvalune/base/Preferences.hpp"
#include "Corvalune/drawing/Color.hpp"

#include <cairo.h>

#include <array>
#include <cstdint>

namespace corvalune::app {

struct VisualizerRenderer {
    struct Ripple {
        double cycles;
        double speed;
        double weight;
    };
    static constexpr std::array<Ripple, 3> ripples = {{{2.6, 3.1, 0.46}, {1.7, 1.92, 0.32}, {4.1, 4.38, 0.22}}};

    // A real number split into its whole beat, the share of the beat gone, and that share as -1…1.
    struct Phase {
        std::int64_t k = 0;
        double frac = 0;
        double s = 0;
    };

    VisualizerStyle style = VisualizerStyle::bars;
    Rgb color{1, 1, 1, 1};
    int barCount = 4;
    double tempo = 1.6;

    // Draws into a `width` × `height` area at the origin (y downwards); `time` in seconds, `energy` 0…1.
    void draw(cairo_t* cr, double width, double height, double time, double energy) const;

    // The level of bar `index` at time value `t`, 0…1.
    static double level(int index, double t, double tempo);
    // fract(sin(12.9898 k + c) × 43758.5453).
    static double hash(double k, double c);
    static Phase split(double p);
    // The two joined quavers, in a box 1.16 S wide and S high, as the current path.
    static void quaverPair(cairo_t* cr, double S);

private:
    void drawBars(cairo_t* cr, double W, double h, double t, double E) const;
    void drawMirror(cairo_t* cr, double W, double h, double t, double E) const;
    void drawRetro(cairo_t* cr, double W, double h, double t, double E) const;
    void drawBounce(cairo_t* cr, double W, double h, double t, double E) const;
    void drawWave(cairo_t* cr, double W, double h, double t, double E) const;
    void drawPulse(cairo_t* cr, double W, double h, double t, double E) const;
    void drawNote(cairo_t* cr, double W, double h, double t, double E) const;
    void drawHeadphones(cairo_t* cr, double W, double h, double t, double E) const;
    void setColor(cairo_t* cr, double opacity = 1) const;
};

} // namespace corvalune::app
