#pragma once
// When the closed island's cursor blinks, and when its next frame is due. It blinks as the desktop's text
// cursors do: only while blinking is on (the terminal's own setting and the desktop's), and only for the
// desktop's blink timeout after the island was shown or its indicator changed; then it rests bright and
// wakes nothing until one of those happens again. Times are seconds on one clock (referenceSeconds in the app).

#include <optional>

namespace corvalune::app {

struct CursorBlink {
    // Frames while the opacity fades from one phase to the next.
    static constexpr double frameInterval = 1.0 / 30;
    // The opacity of a cursor at rest: that of its bright phase.
    static constexpr double resting = 0.9;

    bool enabled = true;
    double timeout = 10;
    // When the island was last shown or its indicator last changed.
    double since = 0;

    bool blinksAt(double t) const { return enabled && t < since + timeout; }
    // The cursor's opacity at `t`.
    double opacity(double t) const;
    // Seconds from `t` to the next frame: the next fade step, or the start of the next fade, or the moment the
    // cursor comes to rest (a last frame, drawn at rest); none while it rests.
    std::optional<double> nextFrame(double t) const;
};

} // namespace corvalune::app
