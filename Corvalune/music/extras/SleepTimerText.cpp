/*
 * Builds the sleep timer's texts from a mode and the seconds left, without state of its own. The
 * two status functions differ only in their words for `off`; the other modes share one helper.
 */
#include "Corvalune/music/extras/SleepTimerText.hpp"

#include "Corvalune/music/media/MediaTime.hpp"

#include <algorithm>

namespace corvalune::app {

std::string SleepTimerText::presetTitle(int minutes, Place place)
{
    if (minutes >= 60) return "1 hour";
    return std::to_string(minutes) + (place == Place::pane ? " min" : " minutes");
}

std::string SleepTimerText::countdown(double secondsLeft)
{
    return "Pausing in " + mediaTimeString(std::max(0.0, secondsLeft));
}

std::string SleepTimerText::customLength(int minutes)
{
    if (minutes < 60) return std::to_string(minutes) + " min";
    if (minutes % 60 == 0) return std::to_string(minutes / 60) + " h";
    // Division gives the hours and the remainder the minutes: 125 becomes 2 and 5, so "2 h 5 min".
    return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

static std::string running(const SleepTimer::Mode& mode, std::optional<double> secondsLeft)
{
    if (mode.kind == SleepTimer::Mode::Case::endOfSong) return "Pausing at the end of this song";
    // Callers have dealt with `off` already, so this is `until`; a missing time counts as zero.
    return SleepTimerText::countdown(secondsLeft.value_or(0));
}

std::string SleepTimerText::paneStatus(const SleepTimer::Mode& mode, std::optional<double> secondsLeft)
{
    if (mode.kind == SleepTimer::Mode::Case::off) return "Pause the music after\u2026";
    return running(mode, secondsLeft);
}

std::string SleepTimerText::pageStatus(const SleepTimer::Mode& mode, std::optional<double> secondsLeft)
{
    if (mode.kind == SleepTimer::Mode::Case::off) return "Off";
    return running(mode, secondsLeft);
}

} // namespace corvalune::app
