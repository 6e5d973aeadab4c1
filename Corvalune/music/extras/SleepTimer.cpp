/*
 * Pauses playback after a number of minutes or at the end of the current song. start() sets a
 * fixed deadline, while follow() works one out again from each snapshot in end-of-song mode; both
 * go through schedule() and wake() to fire(). `mode` holds the choice, and fireAt_ and work_ hold
 * the countdown, which can be absent while the choice stands. attach() connects the player whose
 * snapshots are followed and which is paused.
 */
#include "Corvalune/music/extras/SleepTimer.hpp"

#include "Corvalune/music/media/MediaLog.hpp"
#include "Corvalune/music/media/NowPlayingController.hpp"

#include <algorithm>
#include <cmath>

namespace corvalune::app {

// Both objects are left allocated on purpose of lifetime: the timer keeps a reference to the
// scheduler, and neither is destroyed at exit.
SleepTimer& SleepTimer::shared()
{
    static GlibNotchScheduler* scheduler = new GlibNotchScheduler;
    static SleepTimer* timer = new SleepTimer(*scheduler);
    return *timer;
}

SleepTimer::SleepTimer(NotchScheduler& scheduler, std::shared_ptr<Clock> clock)
    : scheduler_(scheduler), clock_(clock ? std::move(clock) : Clock::system())
{}

SleepTimer::~SleepTimer()
{
    cancellable_.disconnect();
    if (work_) work_->cancel();
}

std::optional<double> SleepTimer::secondsLeft() const
{
    const Mode& m = mode.get();
    if (m.kind != Mode::Case::until) return std::nullopt;
    return std::max(0.0, m.date - clock_->now());
}

// Rounds up, so 61 seconds show as 2 minutes, and the last moments, even 0 seconds, as 1.
std::optional<int> SleepTimer::minutesLeft() const
{
    auto seconds = secondsLeft();
    if (!seconds) return std::nullopt;
    return std::max(1, static_cast<int>(std::ceil(*seconds / 60)));
}

std::optional<Instant> SleepTimer::pendingPause() const { return fireAt_; }

void SleepTimer::start(int minutes)
{
    chosenMinutes = minutes;
    // Widened before multiplying, so a large number of minutes does not overflow int.
    const long long seconds = static_cast<long long>(minutes) * 60;
    const Instant date = clock_->now() + static_cast<double>(seconds);
    mode = Mode::until(date);
    schedule(date);
    mediaLog(LogLevel::info, "Sleep timer: pausing in " + std::to_string(minutes) + " min");
}

void SleepTimer::startEndOfSong()
{
    chosenMinutes = std::nullopt;
    mode = Mode::endOfSong();
    auto media = media_.lock();
    songAtStart_ = media ? std::optional<std::string>(media->snapshot().trackID) : std::nullopt;
    // With an engine the follow step replaces or drops a running countdown; without one nothing would,
    // and the old countdown would pause in the middle of the song.
    if (media)
        follow(media->snapshot());
    else
        dropPending();
    mediaLog(LogLevel::info, "Sleep timer: pausing at the end of the song");
}

// The player stays attached; its snapshots keep arriving and follow() ignores them while the mode
// is off.
void SleepTimer::cancel()
{
    dropPending();
    songAtStart_.reset();
    chosenMinutes = std::nullopt;
    mode = Mode::off();
}

void SleepTimer::attach(const std::shared_ptr<NowPlayingController>& media)
{
    cancellable_.disconnect();
    media_ = media;
    if (!media) return;
    std::weak_ptr<SleepTimer*> weak = self_;
    // The callback holds only a weak pointer, so a snapshot that comes after the timer is gone
    // does nothing.
    cancellable_ = media->snapshotChanged().connect([weak](const NowPlayingSnapshot& snapshot) {
        if (auto self = weak.lock()) (*self)->follow(snapshot);
    });
    // Applies the present state at once, so an end-of-song choice made earlier need not wait for
    // the next change.
    follow(media->snapshot());
}

void SleepTimer::follow(const NowPlayingSnapshot& snapshot)
{
    if (mode.get().kind != Mode::Case::endOfSong) return;
    // A snapshot without a player is the engine briefly losing it, not another song: wait as while paused.
    if (!snapshot.source) {
        dropPending();
        return;
    }
    // Another track than the remembered one means the song has already ended or been skipped, so
    // the pause comes now. Without a remembered id, the first snapshot with a player supplies it.
    if (songAtStart_ && !songAtStart_->empty()) {
        if (*songAtStart_ != snapshot.trackID) {
            fire();
            return;
        }
    } else {
        songAtStart_ = snapshot.trackID;
    }
    if (snapshot.isPlaying && snapshot.duration > 0) {
        const Instant now = clock_->now();
        // The position is carried forward from its sample: 100 s sampled 5 s ago in a 240 s song
        // is 105 now, leaving 135 less endOfSongLead. A sample time of distantPast cannot be
        // counted from, so the elapsed time is taken as it is.
        const double live = snapshot.sampledAt == distantPast
                                ? snapshot.elapsed
                                : std::min(snapshot.duration, snapshot.elapsed + (now - snapshot.sampledAt));
        double lead = snapshot.duration - live - endOfSongLead;
        if (!(lead > 0)) lead = 0; // also not-a-number
        schedule(now + lead);
        return;
    }
    // Paused or without a duration there is no end to compute. The mode stays, and the next
    // playing snapshot schedules again.
    dropPending();
}

void SleepTimer::schedule(Instant at)
{
    // Must come before fireAt_ is set, since it clears that too.
    dropPending();
    fireAt_ = at;
    wake();
}

// Waits on the monotonic scheduler in slices and checks the real clock after each, so time spent asleep
// counts toward the deadline.
void SleepTimer::wake()
{
    if (!fireAt_) return;
    const double left = *fireAt_ - clock_->now();
    std::weak_ptr<SleepTimer*> weak = self_;
    if (!(left > 0)) {
        work_ = scheduler_.after(0, [weak] {
            if (auto self = weak.lock()) (*self)->fire();
        });
        return;
    }
    // Never waits past the deadline: the last slice is only what is left.
    work_ = scheduler_.after(std::min(left, recheckInterval), [weak] {
        if (auto self = weak.lock()) (*self)->wake();
    });
}

void SleepTimer::dropPending()
{
    if (work_) work_->cancel();
    work_.reset();
    fireAt_.reset();
}

// cancel() comes first so that the mode is already off when pausing brings new snapshots, and
// follow() cannot fire again.
void SleepTimer::fire()
{
    cancel();
    if (auto media = media_.lock()) media->pause();
    mediaLog(LogLevel::info, "Sleep timer: paused playback");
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

// 0 turns the timer off, -1 means the end of the song, and a positive tag is the minutes. Other
// negative tags change nothing, so a running timer goes on.
void chooseSleepTimer(SleepTimer& timer, int tag)
{
    if (tag == 0)
        timer.cancel();
    else if (tag == -1)
        timer.startEndOfSong();
    else if (tag > 0)
        timer.start(tag);
}

} // namespace corvalune::app
