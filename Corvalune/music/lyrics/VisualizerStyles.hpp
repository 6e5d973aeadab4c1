#pragma once
// The visualizer's eight styles: their stored names, titles and frame widths.

#include "Corvalune/base/Preferences.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace corvalune::app {

struct VisualizerStyles {
    // Every style, in the order the picker shows them.
    static constexpr std::array<VisualizerStyle, 8> all = {
        VisualizerStyle::bars,   VisualizerStyle::mirror, VisualizerStyle::wave, VisualizerStyle::pulse,
        VisualizerStyle::bounce, VisualizerStyle::retro,  VisualizerStyle::note, VisualizerStyle::headphones};

    // The stored name, exactly; any other text is no style.
    static std::optional<VisualizerStyle> fromRaw(std::string_view raw);
    static std::string_view raw(VisualizerStyle style);
    // "Bars" … "Headphones".
    static std::string title(VisualizerStyle style);
    // The frame width for a height; the bar count matters only for bars.
    static double width(VisualizerStyle style, double height, int barCount);
};

} // namespace corvalune::app
