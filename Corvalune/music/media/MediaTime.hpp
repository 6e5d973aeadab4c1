#pragma once
// Clock text of media positions and durations ("1:15", "1:02:05").

#include <string>

namespace corvalune::app {

// "--:--" for negative, infinite, not-a-number and unprintably large values.
std::string mediaTimeString(double seconds);

} // namespace corvalune::app
