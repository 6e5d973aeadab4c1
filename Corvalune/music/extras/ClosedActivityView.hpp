#pragma once
// What is playing, beside the closed notch: the artwork on the left, a small visualizer on the right.

#include "Corvalune/base/NotchGeometry.hpp"
#include "Corvalune/drawing/Color.hpp"
#include "Corvalune/drawing/Easing.hpp"
#include "Corvalune/music/lyrics/ArtworkView.hpp"
#include "Corvalune/music/lyrics/VisualizerView.hpp"
#include "Corvalune/shell/IslandMedia.hpp"

#include <cairo.h>

namespace corvalune::app {

// The parts of the row that move between frames, kept by whoever hosts the row.
struct ClosedActivityMotion {
    EaseInOut artworkOpacity{0.25, 0.6};
    VisualizerMotion visualizer;
    // The charger banner's glyph fill, 0...1, while it eases in; none: the level's fraction.
    std::optional<double> chargeFill;

    // Jumps to the look for the playing state, with no motion.
    void reset(bool isPlaying);
    // Advances by dt seconds towards the look for the playing state.
    void step(double dt, bool isPlaying);
    bool isMoving(bool isPlaying) const;
};

struct ClosedActivityView {
    IslandMediaSnapshot snapshot;
    double notchWidth = 190;
    double sideWidth = 42; // 62 in the song peek
    Rgb accent{0.45, 0.55, 0.95, 1};
    VisualizerStyle visualizerStyle = VisualizerStyle::bars; // the setting
    // None: drawn still, as settled for the snapshot.
    const ClosedActivityMotion* motion = nullptr;
    // How far the row has faded in (0...1): the artwork comes and goes fading and growing from its centre.
    double appearance = 1;

    static constexpr double endPadding = 2;
    static constexpr double artworkSide = 22;
    static constexpr double artworkCornerRadius = 5;
    static constexpr int visualizerBars = 4;
    static constexpr double visualizerHeight = 17;
    static constexpr double visualizerTempo = 1.6;

    double width() const { return 2 * sideWidth + notchWidth + 2 * endPadding; }
    static double artworkOpacity(bool isPlaying) { return isPlaying ? 1.0 : 0.6; }
    double artworkOpacity() const { return artworkOpacity(snapshot.isPlaying); }

    ArtworkView artwork() const { return {snapshot.artwork, artworkSide, artworkCornerRadius, accent}; }
    VisualizerView visualizer() const
    {
        return {snapshot.isPlaying, accent, visualizerBars, visualizerHeight, visualizerTempo, std::nullopt};
    }

    // Draws the row centred in `box` (view coordinates).
    void draw(cairo_t* cr, const Rect& box) const;
};

} // namespace corvalune::app
