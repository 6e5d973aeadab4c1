/*
 * Fits slider values to a range and step and formats them for display.
 */
#include "Corvalune/widgets/SliderRule.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace corvalune::app {

double SliderRule::clamp(double value) const
{
    // std::clamp would hand a NaN straight back.
    if (std::isnan(value)) return lower;
    return std::clamp(value, lower, upper);
}

double SliderRule::snap(double value) const
{
    double v = clamp(value);
    // With lower 0.1 and step 0.05, 0.22 is 2.4 steps up, so it becomes 0.2.
    if (step > 0) v = lower + std::round((v - lower) / step) * step;
    // Rounding can pass the end: 1 in 0…1 by 0.4 gives 1.2.
    v = std::clamp(v, lower, upper);
    return std::round(v * 1e9) / 1e9;
}

std::string SliderRule::secondsLabel(double value) const
{
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, clamp(value), std::chars_format::fixed, 2);
    if (error != std::errc()) return "0.00s";
    return std::string(text, end) + "s";
}

std::string SliderRule::pointsLabel(double value) const
{
    return std::to_string(static_cast<long long>(std::trunc(clamp(value)))) + " pt";
}

} // namespace corvalune::app
