/*
 * Derives the scroll shift from the clock alone, so nothing has to be stepped per frame; only the
 * start time, text and widths are kept.
 */
#include "Corvalune/music/extras/MarqueeText.hpp"

#include <algorithm>
#include <cmath>

namespace corvalune::app {

void MarqueeText::measure(const std::string& text, double textWidth, double containerWidth, double now)
{
    if (text == text_ && textWidth == textWidth_ && containerWidth == containerWidth_) return;
    text_ = text;
    textWidth_ = textWidth;
    containerWidth_ = containerWidth;
    restart(now);
}

void MarqueeText::restart(double now) { startedAt_ = now; }

double MarqueeText::offset(double now) const
{
    if (!scrolls()) return 0;
    const double travel = overflow();
    const double slide = travel / speed_;
    const double leg = delay + slide; // rest, then slide one way
    const double t = now - startedAt_;
    if (!(t > 0)) return 0; // before the start, or a clock set back
    // With an overflow of 52 at speed 26, a slide takes 2 s and a leg 3.2 s: the shift is −26 at
    // 2.2 s, −52 at 3.2 s and −26 again at 5.4 s.
    const double phase = std::fmod(t, 2 * leg);
    const bool back = phase >= leg;
    const double moving = std::clamp((back ? phase - leg : phase) - delay, 0.0, slide) / slide;
    return back ? -travel * (1 - moving) : -travel * moving;
}

} // namespace corvalune::app
