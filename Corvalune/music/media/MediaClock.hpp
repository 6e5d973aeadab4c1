#pragma once
// Wall-clock time for the music side, behind a seam so that tests can move it by hand.

#include <memory>

namespace corvalune::app {

// Seconds since 1970-01-01 UTC.
using Instant = double;

// The earliest representable date (year 1), used for "never".
inline constexpr Instant distantPast = -62135769600.0;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;

    // The system's real-time clock.
    static std::shared_ptr<Clock> system();
};

} // namespace corvalune::app
