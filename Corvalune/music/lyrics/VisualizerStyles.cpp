/*
 * Converts visualizer styles to and from their stored text and gives their titles and frame
 * widths. fromRaw compares its text with what raw returns, so both directions share one spelling.
 * Widths are figures for a frame 13 units high, scaled in proportion to the requested height.
 */
#include "Corvalune/music/lyrics/VisualizerStyles.hpp"

#include <algorithm>

namespace corvalune::app {

std::optional<VisualizerStyle> VisualizerStyles::fromRaw(std::string_view text)
{
    for (VisualizerStyle style : all) {
        if (raw(style) == text) return style;
    }
    return std::nullopt;
}

std::string_view VisualizerStyles::raw(VisualizerStyle style) { return rawValue(style); }

std::string VisualizerStyles::title(VisualizerStyle style)
{
    switch (style) {
    case VisualizerStyle::bars: return "Bars";
    case VisualizerStyle::mirror: return "Mirror";
    case VisualizerStyle::wave: return "Wave";
    case VisualizerStyle::pulse: return "Pulse";
    case VisualizerStyle::bounce: return "Bounce";
    case VisualizerStyle::retro: return "Retro";
    case VisualizerStyle::note: return "Note";
    case VisualizerStyle::headphones: return "Headphones";
    }
    return "Bars";
}

double VisualizerStyles::width(VisualizerStyle style, double height, int barCount)
{
    const double u = height / 13;
    switch (style) {
    case VisualizerStyle::bars: {
        const double n = std::max(barCount, 0);
        // Each bar and each gap between bars is 2.5 units wide: four bars at height 13 give 10 +
        // 7.5 = 17.5. The inner max keeps a count of zero at width 0 instead of -2.5.
        return u * (2.5 * n + 2.5 * std::max(n - 1, 0.0));
    }
    case VisualizerStyle::mirror: return 18.4 * u;
    case VisualizerStyle::wave:
    case VisualizerStyle::pulse: return 19.5 * u;
    case VisualizerStyle::bounce: return 18.5 * u;
    case VisualizerStyle::retro: return 18 * u;
    case VisualizerStyle::note: return 20 * u;
    case VisualizerStyle::headphones: return 23 * u;
    }
    return 0;
}

} // namespace corvalune::app
