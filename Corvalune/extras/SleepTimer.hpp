#pragma once
// The sleep timer of the music side: off, until a moment, or to the end of the current song. When it runs
// out it calls `pausePlayback`, which the idle music side of this edition never installs, and turns off.
// Main thread only.

#include "Corvalune/base/NotchScheduler.hpp"
#include "Corvalune/base/Published.hpp"
#include "Corvalune/base/SleepTimerState.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace corvalune::app {

class SleepTimer {
public:
    struct Mode {
        enum class Case { off, until, endOfSong };
        Case kind = Case::off;
        double date = 0;  // for `until`: the moment, in seconds of the timer's clock

        static Mode off() { return {}; }
        static Mode until(double date) { return {Case::until, date}; }
        static Mode endOfSong() { return {Case::endOfSong, 0}; }

        // Equal cases are equal, except two `until` modes with different moments.
        bool operator==(const Mode& other) const
        {
            return kind == other.kind && (kind != Case::until || date == other.date);
        }
    };

    static constexpr const auto& presets = SleepTimerState::presets;

    // The process-wide timer on the main loop's clock.
    static SleepTimer& shared();

    // The scheduler is both the clock and what runs the pause; it must outlive the timer.
    explicit SleepTimer(NotchScheduler& scheduler);
    ~SleepTimer();
    SleepTimer(const SleepTimer&) = delete;
    SleepTimer& operator=(const SleepTimer&) = delete;

    Published<Mode> mode;
    Published<std::optional<int>> chosenMinutes;

    // Minutes left in `until` mode, rounded up and at least 1; none otherwise.
    std::optional<int> minutesLeft() const;
    // Seconds left in `until` mode, never below zero; none otherwise.
    std::optional<double> secondsLeft() const;

    void start(int minutes);
    void startEndOfSong();
    void cancel();

    // What the music side reports when the current song ends or another one starts.
    void songEnded();

    // Pauses the player; unset while there is no player.
    std::function<void()> pausePlayback;

private:
    void runOut();

    NotchScheduler& scheduler_;
    std::shared_ptr<NotchWorkItem> work_;
};

// What the tray's sleep-timer entry shows of a timer, and what choosing an entry does to it (tag 0 turns it
// off, -1 runs to the end of the song, else the minutes).
SleepTimerState sleepTimerStateOf(const SleepTimer& timer);
void chooseSleepTimer(SleepTimer& timer, int tag);

} // namespace corvalune::app
