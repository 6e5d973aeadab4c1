#pragma once
// How much output one view is fed at a time. The engine does not parse what it is fed at once: it queues
// it and works through the whole queue in one go on its next turn, so a megabyte fed in a hurry is one long
// stall of the main loop later, and every other tab's echo waits behind it. The pacer lets one slice be
// fed, then nothing more until the engine reports it has worked through it. The time from a feed to that
// report is the engine's timer and drawing plus its parsing: the quickest of the last few full slices stands
// for the part that does not grow with the slice, and the slice doubles while a turn takes little more than
// that and halves when it takes much more.
// Pacing costs a flood its speed and buys only the echo of keys typed meanwhile, so it applies only while
// someone types: a key typed into any tab of the app within the last `typingGap`. With nobody typing, a
// view takes what it is given, and a lone `cat` runs at full speed.

#include <array>
#include <cstddef>

namespace corvalune::app {

class FeedPacer {
public:
    // Small: every key typed meanwhile waits behind the slice the engine is working through, and the daemon
    // lets only 32 KiB at a time through while someone types (holding the flood's shell, not dropping it).
    static constexpr std::size_t smallest = 8 * 1024;
    static constexpr std::size_t largest = 64 * 1024;
    static constexpr std::size_t first = 16 * 1024;
    // A full slice's turn beyond the quickest one: below `quick` the slice doubles, above `slow` it halves.
    static constexpr double quick = 0.010;
    static constexpr double slow = 0.030;
    static constexpr double typingGap = 1.0;
    static constexpr std::size_t unpaced = static_cast<std::size_t>(-1);
    // Bytes the view takes now while paced: one slice while nothing fed is outstanding, else 0.
    std::size_t room() const { return outstanding_ == 0 ? slice_ : 0; }
    // Bytes the view takes at `now`, the last key having been typed (into any tab) at `lastKeyAt`, on the
    // same clock: paced room within the typing gap, else no limit (`unpaced`).
    std::size_t room(double now, double lastKeyAt) const { return now - lastKeyAt < typingGap ? room() : unpaced; }
    // `bytes` went to the engine at `now` (seconds on any steady clock).
    void fed(std::size_t bytes, double now);
    // The engine worked through its queue. True when bytes were outstanding (room opened again).
    bool caughtUp(double now);
    // The report did not come in time (the engine may have had nothing to show): room opens, the slice
    // stays as it was.
    bool gaveUp();

    bool isWaiting() const { return outstanding_ > 0; }
    std::size_t slice() const { return slice_; }

private:
    std::size_t slice_ = first;
    std::size_t outstanding_ = 0;
    double fedAt_ = 0;
    // The last full slices' times. Only recent ones: one quick turn long ago (before the view was shown, or
    // while the machine was idle) would make every later turn look like work and hold the slice at the
    // smallest.
    static constexpr std::size_t remembered = 16;
    std::array<double, remembered> recent_{};
    std::size_t turns_ = 0;
};

} // namespace corvalune::app
