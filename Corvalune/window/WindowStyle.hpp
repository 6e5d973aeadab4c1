#pragma once
// The window's style sheet, installed once for the whole screen.

namespace corvalune::app {

struct WindowStyle {
    // Loads window.css at application priority; later calls do nothing. False when it did not parse.
    static bool install();
    static const char* css();
};

} // namespace corvalune::app
