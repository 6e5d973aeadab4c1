#pragma once
// A slider's range and step, and the texts its value label shows. Labels are built without the user's
// locale: "0.22s", never "0,22s".

#include <string>

namespace corvalune::app {

struct SliderRule {
    double lower = 0;
    double upper = 1;
    double step = 0.1;

    // The nearest step from the lower end, within the range; a value that is not a number gives the lower
    // end. Rounded to 1e-9 so that sums of steps read back as written.
    double snap(double value) const;
    // The value within the range; not a number gives the lower end.
    double clamp(double value) const;

    // Two decimals and "s", from the value within the range: "0.22s".
    std::string secondsLabel(double value) const;
    // The value within the range truncated to a whole number, and " pt": "18 pt".
    std::string pointsLabel(double value) const;
};

} // namespace corvalune::app
