#include "Corvalune/terminal/CursorBlink.hpp"

#include "Corvalune/terminal/ActivityGlyphs.hpp"

#include <algorithm>
#include <cmath>

namespace corvalune::app {

namespace {
// A frame is due just after the moment it draws, so that moment is already past when it runs.
constexpr double late = 0.001;
} // namespace

double CursorBlink::opacity(double t) const { return blinksAt(t) ? BlinkingCursor::opacity(t) : resting; }

std::optional<double> CursorBlink::nextFrame(double t) const
{
    if (!blinksAt(t)) return std::nullopt;
    const double intoPhase = t - std::floor(t / BlinkingCursor::period) * BlinkingCursor::period;
    const double wait = intoPhase > BlinkingCursor::fade ? BlinkingCursor::period - intoPhase : frameInterval;
    return std::min(wait, since + timeout - t) + late;
}

} // namespace corvalune::app
