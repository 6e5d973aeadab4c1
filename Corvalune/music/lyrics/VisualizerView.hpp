#pragma once
// The music visualizer as the island and the panes place it: a small figure in one of eight styles that
// moves while something plays and settles when it stops. Nothing is captured from audio; every frame
// follows from the time, the tempo and an energy that eases between rest and full motion.

#include "Corvalune/base/Preferences.hpp"
#include "Corvalune/drawing/Color.hpp"
#include "Corvalune/music/lyrics/VisualizerRamp.hpp"

#include <cairo.h>

#include <cstdint>
#include <optional>

namespace corvalune::app {

// The clock and energy ramp of one placed visualizer, kept by whoever hosts it between frames.
struct VisualizerMotion {
    double time = 0; // seconds since 2001-01-01 00:00 UTC
    bool isActive = false;
    VisualizerRamp ramp;
    std::optional<std::int64_t> pendingSettle; // the ramp that ends at settleAt
    double settleAt = 0;

    // Seconds since 2001-01-01 00:00 UTC, now.
    static double referenceNow();
    // At rest, or in full motion, at `time`, with no ramp running.
    static VisualizerMotion settled(bool isActive, double time = referenceNow());

    // Moves the clock on by dt seconds. A change of isActive starts a ramp from the energy shown; the ramp
    // counts as settled 0.4 s after the latest change.
    void advance(double dt, bool isActive);
    // The energy shown now, 0…1.
    double energy() const { return ramp.rampEnergy(time, isActive ? 1 : 0); }
    // Whether frames still change anything.
    bool isMoving(bool isActive) const { return isActive || this->isActive || ramp.isSettling(); }
};

struct VisualizerView {
    bool isActive = false;
    Rgb color{1, 1, 1, 1};
    int barCount = 4;
    double maxHeight = 17;
    double tempo = 1.6;
    std::optional<VisualizerStyle> style; // none: the setting's style

    VisualizerStyle styleFor(VisualizerStyle setting) const { return style.value_or(setting); }
    // The frame's width for the style drawn.
    double width(VisualizerStyle setting) const;
    // Draws the frame (width × maxHeight) centred on (cx, cy).
    void draw(cairo_t* cr, double cx, double cy, const VisualizerMotion& motion, VisualizerStyle setting) const;
};

} // namespace corvalune::app
