#pragma once
// The words both sleep-timer views use: what the timer is doing, the preset titles and the length the
// custom stepper offers.

#include "Corvalune/music/extras/SleepTimer.hpp"

#include <string>

namespace corvalune::app {

struct SleepTimerText {
    // Where a preset's title is read.
    enum class Place { pane, page };

    // "1 hour" from sixty minutes, else "15 min" in the pane and "15 minutes" on the page.
    static std::string presetTitle(int minutes, Place place);
    // "Pausing in 1:15": the time left, never below zero, in the media clock format.
    static std::string countdown(double secondsLeft);
    // "45 min", "2 h", "1 h 5 min".
    static std::string customLength(int minutes);
    // The status line of the island's pane for a mode ("Pause the music after…" while off).
    static std::string paneStatus(const SleepTimer::Mode& mode, std::optional<double> secondsLeft);
    // The status row of the settings page ("Off" while off).
    static std::string pageStatus(const SleepTimer::Mode& mode, std::optional<double> secondsLeft);
};

} // namespace corvalune::app
