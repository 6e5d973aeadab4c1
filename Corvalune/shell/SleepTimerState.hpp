#pragma once
// The sleep timer as the tray's entry shows it, and the preset choices both the tray and the timer's pane
// offer. The timer itself belongs to the music side (Corvalune/music/extras/SleepTimer).

#include <optional>

namespace corvalune::app {

// What the sleep-timer entry shows of the sleep timer.
struct SleepTimerState {
    enum class Mode { off, endOfSong, until };
    Mode mode = Mode::off;
    std::optional<int> minutesLeft;
    std::optional<int> chosenMinutes;

    // The preset durations in minutes.
    static constexpr int presets[] = {15, 30, 45, 60};
};

} // namespace corvalune::app
