#pragma once
// The short banner of the closed island: a new song (artwork row with title and artist) or a charger
// connected (charge figure and battery glyph).

#include "Corvalune/base/NotchState.hpp"
#include "Corvalune/music/extras/ClosedActivityView.hpp"

#include <cairo.h>

#include <optional>
#include <string>

namespace corvalune::app {

struct PeekView {
    NotchPeek peek;
    IslandMediaSnapshot snapshot;
    double notchWidth = 190; // the notch the peek hangs around
    double activityHeight = 32; // the closed island's activity row
    Rgb accent{0.45, 0.55, 0.95, 1};
    Rgb batteryColor{0x33 / 255.0, 0xDB / 255.0, 0x66 / 255.0, 1};
    // Passed on to the song peek's artwork row.
    VisualizerStyle visualizerStyle = VisualizerStyle::bars;
    const ClosedActivityMotion* motion = nullptr;
    double appearance = 1; // how far the banner has faded in, passed on to its artwork

    static constexpr double songSideWidth = 62;
    static constexpr double chargingColumnWidth = 62;
    static constexpr double textBandHeight = 24;
    static constexpr double textPadding = 16;
    static constexpr double textSpacing = 6;
    // Titles come from other programs; longer ones are cut before layout so no frame gets slow.
    static constexpr std::size_t maxTextLength = 512;
    // The charge figure keeps its width as the level changes.
    static constexpr const char* figureFeatures = "tnum";

    // "Full" when full, else the level and "%".
    static std::string chargingText(int level, bool isFull);
    // The battery colour setting, or #33DB66 when it does not read as a colour.
    static Rgb batteryColorFrom(const std::string& hex);
    static std::string capped(const std::string& text);

    double songRowWidth() const { return 2 * songSideWidth + notchWidth + 4; }
    double chargingWidth() const { return 2 * chargingColumnWidth + notchWidth; }
    double height() const;

    // Draws the peek in `island` (view coordinates), the island's frame.
    void draw(cairo_t* cr, const Rect& island) const;
};

} // namespace corvalune::app
