/*
 * Judges each press against the stored last press and release.
 */
#include "Corvalune/shell/HotKeyRepeatFilter.hpp"

namespace corvalune::app {

bool HotKeyRepeatFilter::press(std::uint32_t time)
{
    // Unsigned subtraction survives the wrap: 4 after 4294967290 gives 10.
    const bool repeat = (held_ && std::uint32_t(time - lastPress_) < staleHoldMilliseconds) ||
                        (!held_ && hasRelease_ && time == lastRelease_);
    // Repeats also renew the time, which keeps a long hold from going stale.
    held_ = true;
    lastPress_ = time;
    return !repeat;
}

void HotKeyRepeatFilter::release(std::uint32_t time)
{
    held_ = false;
    hasRelease_ = true;
    lastRelease_ = time;
}

} // namespace corvalune::app
