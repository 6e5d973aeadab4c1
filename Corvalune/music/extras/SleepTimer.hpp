#pragma once
// The sleep timer of the music side: off, until a moment, or to the end of the current song. When it runs
// out it asks the now-playing engine to pause (it never starts playback) and turns off. Nothing of it is
// stored. Main thread only.
//
// Deadlines are moments of the real-time clock, so a timer set for 23:30 still pauses at 23:30 after the
// computer slept through part of the wait. The wait itself runs on the monotonic scheduler, which stands
// still during a suspend; it therefore wakes at least every `recheckInterval` seconds and compares the
// real clock with the deadline again.

#include "Corvalune/base/NotchScheduler.hpp"
#include "Corvalune/base/Published.hpp"
#include "Corvalune/music/media/MediaClock.hpp"
#include "Corvalune/music/media/NowPlayingTypes.hpp"
#include "Corvalune/shell/SleepTimerState.hpp"

#include <sigc++/sigc++.h>

#include <memory>
#include <optional>
#include <string>

namespace corvalune::app {

class NowPlayingController;

class SleepTimer {
public:
    struct Mode {
        enum class Case { off, until, endOfSong };
        Case kind = Case::off;
        Instant date = 0; // for `until`: the moment, real-time clock

        static Mode off() { return {}; }
        static Mode until(Instant date) { return {Case::until, date}; }
        static Mode endOfSong() { return {Case::endOfSong, 0}; }

        // Equal cases are equal, except two `until` modes with different moments.
        bool operator==(const Mode& other) const
        {
            return kind == other.kind && (kind != Case::until || date == other.date);
        }
    };

    static constexpr const auto& presets = SleepTimerState::presets;
    // The end-of-song pause lands this long before the song's end, so the next one never starts.
    static constexpr double endOfSongLead = 0.6;
    // The longest the monotonic wait runs before the real clock is looked at again.
    static constexpr double recheckInterval = 10;

    // The process-wide timer on the main loop and the system's real-time clock.
    static SleepTimer& shared();

    // The scheduler wakes the timer (it must outlive it); the clock gives the real time that deadlines and
    // song positions are measured in.
    explicit SleepTimer(NotchScheduler& scheduler, std::shared_ptr<Clock> clock = Clock::system());
    ~SleepTimer();
    SleepTimer(const SleepTimer&) = delete;
    SleepTimer& operator=(const SleepTimer&) = delete;

    Published<Mode> mode;
    Published<std::optional<int>> chosenMinutes;

    // Minutes left in `until` mode, rounded up and at least 1; none otherwise.
    std::optional<int> minutesLeft() const;
    // Seconds left in `until` mode, never below zero; none otherwise.
    std::optional<double> secondsLeft() const;
    // The real-time moment of the pending pause, if one is pending.
    std::optional<Instant> pendingPause() const;
    Instant now() const { return clock_->now(); }

    void start(int minutes);
    void startEndOfSong();
    void cancel();

    // Follows the engine's snapshots (the current one first) and pauses through it. Held weakly; a later
    // call replaces the earlier engine.
    void attach(const std::shared_ptr<NowPlayingController>& media);
    // One snapshot of the engine: schedules, replaces or drops the end-of-song pause.
    void follow(const NowPlayingSnapshot& snapshot);

private:
    void schedule(Instant at);
    void wake();
    void dropPending();
    void fire();

    NotchScheduler& scheduler_;
    std::shared_ptr<Clock> clock_;
    std::weak_ptr<NowPlayingController> media_;
    std::shared_ptr<NotchWorkItem> work_;
    std::optional<Instant> fireAt_;
    std::optional<std::string> songAtStart_;
    sigc::connection cancellable_;
    // Callbacks hold this weakly, so a released timer ignores them.
    std::shared_ptr<SleepTimer*> self_ = std::make_shared<SleepTimer*>(this);
};

// What the tray's sleep-timer entry shows of a timer, and what choosing an entry does to it (tag 0 turns it
// off, -1 runs to the end of the song, else the minutes).
SleepTimerState sleepTimerStateOf(const SleepTimer& timer);
void chooseSleepTimer(SleepTimer& timer, int tag);

} // namespace corvalune::app
