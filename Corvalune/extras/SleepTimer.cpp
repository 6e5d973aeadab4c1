/*
 * Pauses playback after a number of minutes or when the current song ends. A timed run is
 * scheduled work plus an end time in the mode; the end of song choice schedules nothing and waits
 * for songEnded(). Both finish in runOut(), which pauses and then returns to off.
 */
#include "Corvalune/extras/SleepTimer.hpp"

#include <cmath>

namespace corvalune::app {

SleepTimer& SleepTimer::shared()
{
    // Neither object is ever deleted, so the scheduler stays valid for as long as the timer refers
    // to it.
    static GlibNotchScheduler* scheduler = new GlibNotchScheduler;
    static SleepTimer* timer = new SleepTimer(*scheduler);
    return *timer;
}

SleepTimer::SleepTimer(NotchScheduler& scheduler) : scheduler_(scheduler)
{
}

SleepTimer::~SleepTimer()
{
    // The scheduled work captures this, so it must not fire after destruction.
    if (work_) work_->cancel();
}

std::optional<double> SleepTimer::secondsLeft() const
{
    const Mode& m = mode.get();
    if (m.kind != Mode::Case::until) return std::nullopt;
    return std::max(0.0, m.date - scheduler_.now());
}

std::optional<int> SleepTimer::minutesLeft() const
{
    auto seconds = secondsLeft();
    if (!seconds) return std::nullopt;
    // Rounds up and never shows less than 1: 61 seconds give 2, and 0 seconds give 1.
    return std::max(1, static_cast<int>(std::ceil(*seconds / 60)));
}

void SleepTimer::start(int minutes)
{
    // Otherwise the earlier choice would still fire and end the new one early.
    if (work_) work_->cancel();
    chosenMinutes = minutes;
    mode = Mode::until(scheduler_.now() + minutes * 60.0);
    work_ = scheduler_.after(minutes * 60.0, [this] { runOut(); });
}

void SleepTimer::startEndOfSong()
{
    if (work_) work_->cancel();
    work_.reset();
    chosenMinutes = std::nullopt;
    mode = Mode::endOfSong();
}

void SleepTimer::cancel()
{
    if (work_) work_->cancel();
    work_.reset();
    chosenMinutes = std::nullopt;
    mode = Mode::off();
}

void SleepTimer::songEnded()
{
    // In the other modes a song's end changes nothing.
    if (mode.get().kind == Mode::Case::endOfSong) runOut();
}

void SleepTimer::runOut()
{
    if (pausePlayback) pausePlayback();
    cancel();
}

SleepTimerState sleepTimerStateOf(const SleepTimer& timer)
{
    SleepTimerState state;
    switch (timer.mode.get().kind) {
    case SleepTimer::Mode::Case::off: state.mode = SleepTimerState::Mode::off; break;
    case SleepTimer::Mode::Case::endOfSong: state.mode = SleepTimerState::Mode::endOfSong; break;
    case SleepTimer::Mode::Case::until: state.mode = SleepTimerState::Mode::until; break;
    }
    state.minutesLeft = timer.minutesLeft();
    state.chosenMinutes = timer.chosenMinutes.get();
    return state;
}

void chooseSleepTimer(SleepTimer& timer, int tag)
{
    // 0 turns the timer off, -1 waits for the song's end, and a positive tag is the minutes;
    // anything below -1 is ignored.
    if (tag == 0) timer.cancel();
    else if (tag == -1) timer.startEndOfSong();
    else if (tag > 0) timer.start(tag);
}

} // namespace corvalune::app
