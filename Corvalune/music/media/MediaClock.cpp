/*
 * Reads the system's real-time clock as fractional seconds since the epoch, through one stateless
 * instance that callers of Clock::system() share.
 */
#include "Corvalune/music/media/MediaClock.hpp"

#include <chrono>

namespace corvalune::app {

namespace {
class SystemClock final : public Clock {
public:
    Instant now() const override
    {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    }
};
} // namespace

std::shared_ptr<Clock> Clock::system()
{
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace corvalune::app
