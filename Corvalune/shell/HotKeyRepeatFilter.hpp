#pragma once
// Tells a real press of the hot key from the presses that key auto-repeat sends while it is held. X
// reports repeats either as further presses with no release in between (detectable auto-repeat, which
// the toolkit switches on) or, without it, as a release and a press carrying the same server time.
// Times are the X server's milliseconds, which wrap at 32 bits.

#include <cstdint>

namespace corvalune::app {

class HotKeyRepeatFilter {
public:
    // A held key whose last press or repeat is older than this lost its release somewhere (a broken
    // grab): the next press counts as new. Repeats come every few dozen milliseconds after the first.
    static constexpr std::uint32_t staleHoldMilliseconds = 2000;

    // A press at `time`; true when it is a new press to act on, false for a repeat.
    bool press(std::uint32_t time);
    void release(std::uint32_t time);

    bool isHeld() const { return held_; }

private:
    bool held_ = false;
    std::uint32_t lastPress_ = 0;
    bool hasRelease_ = false;
    std::uint32_t lastRelease_ = 0;
};

} // namespace corvalune::app
