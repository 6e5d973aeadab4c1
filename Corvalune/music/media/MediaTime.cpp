#include "Corvalune/music/media/MediaTime.hpp"

#include <cmath>
#include <cstdio>

namespace corvalune::app {

std::string mediaTimeString(double seconds)
{
    // 2^63 and above cannot be converted to a 64-bit count without undefined behaviour.
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= 9223372036854775807.0) return "--:--";
    long long s = std::llround(seconds);
    char text[48];
    if (s < 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    return text;
}

} // namespace corvalune::app
