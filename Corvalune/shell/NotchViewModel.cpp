/*
 * Holds the island's state, pane, layout, peek and battery reading, and emits a signal only when a
 * value really changes. Opening the island schedules a delayed turn from the player to the lyrics;
 * leaving the open state, or a pane change from elsewhere, cancels it. Two flags link setState,
 * setPane and turnToLyrics: one marks a turn in progress, the other a turn that closing has to
 * undo.
 */
#include "Corvalune/shell/NotchViewModel.hpp"

namespace corvalune::app {

NotchViewModel::NotchViewModel(IslandMedia& media, std::function<IslandSettings()> preferences,
                               IslandTerminalLink terminal, NotchScheduler& scheduler)
    : media(media), preferences(std::move(preferences)), terminal(std::move(terminal)), scheduler_(scheduler)
{}

NotchViewModel::~NotchViewModel() { cancelAutoLyrics(); }

void NotchViewModel::setState(NotchState next)
{
    if (next == state_) {
        return;
    }
    // The new value is stored before the signal, so handlers that read state() see it.
    state_ = next;
    stateChanged.emit();
    if (next == NotchState::open) {
        scheduleAutoLyrics(4);
        return;
    }
    // Hovering drops the pending turn but keeps the pane; only closing goes on to the resets
    // below.
    cancelAutoLyrics();
    if (next == NotchState::hovering) {
        return;
    }
    // Closing undoes an automatic turn to the lyrics and leaves the timer; a terminal pane falls back to
    // the player only when hovering targets the player.
    if (turnedToLyrics_) {
        turnedToLyrics_ = false;
        if (pane_ == IslandPane::lyrics) {
            setPane(IslandPane::player);
        }
    }
    if (pane_ == IslandPane::timer) {
        setPane(IslandPane::player);
    }
    if (pane_ == IslandPane::terminal && !preferences().hoverTargetIsTerminal) {
        setPane(IslandPane::player);
    }
}

void NotchViewModel::setPane(IslandPane next)
{
    IslandPane previous = pane_;
    pane_ = next;
    // The pane observer: only a real change made by anyone but the automatic turn forgets the turn.
    if (!turningToLyrics_ && previous != next) {
        cancelAutoLyrics();
        turnedToLyrics_ = false;
    }
    // Setting the same pane again emits nothing and leaves a pending turn in place.
    if (previous != next) {
        paneChanged.emit(previous);
    }
}

void NotchViewModel::setLayout(std::optional<NotchLayout> next)
{
    if (next == layout_) {
        return;
    }
    layout_ = std::move(next);
    layoutChanged.emit();
}

void NotchViewModel::setPeek(std::optional<NotchPeek> next)
{
    if (next == peek_) {
        return;
    }
    peek_ = std::move(next);
    peekChanged.emit();
}

void NotchViewModel::setBattery(std::optional<IslandBatteryReading> next)
{
    if (next == battery_) {
        return;
    }
    battery_ = next;
    batteryChanged.emit();
}

IslandPane NotchViewModel::paneForOpening() const
{
    // This only picks a pane; the caller has to set it.
    if (preferences().hoverTargetIsTerminal || showsAgentAlert()) {
        return IslandPane::terminal;
    }
    return pane_;
}

bool NotchViewModel::showsAgentAlert() const
{
    if (preferences().hoverTargetIsTerminal) {
        return false;
    }
    // A link without this callback counts as no alert.
    return terminal.agentWantsUser && terminal.agentWantsUser();
}

bool NotchViewModel::hasActivity() const
{
    if (media.snapshot.hasSourceAndTitle()) {
        return true;
    }
    if (preferences().hoverTargetIsTerminal) {
        return true;
    }
    return showsAgentAlert();
}

void NotchViewModel::scheduleAutoLyrics(double after)
{
    // Cancelling first keeps at most one turn pending, and leaves none when the checks below fail.
    cancelAutoLyrics();
    if (!preferences().autoShowLyrics || pane_ != IslandPane::player) {
        return;
    }
    // lifetime_ dies with the model, so a late callback finds the pointer expired and returns
    // before touching any member.
    std::weak_ptr<int> alive = lifetime_;
    autoLyricsWork_ = scheduler_.after(after, [this, alive] {
        if (alive.expired()) {
            return;
        }
        // State, pane, playback and lyrics may all have changed during the wait, so they are
        // checked again when the work runs.
        if (state_ == NotchState::open && canAutoShowLyrics()) {
            turnToLyrics();
        }
    });
}

bool NotchViewModel::canAutoShowLyrics() const
{
    IslandSettings settings = preferences();
    return settings.autoShowLyrics && settings.enableLyrics && pane_ == IslandPane::player &&
           media.snapshot.isPlaying && media.loadedLyrics && !media.loadedLyrics->empty();
}

void NotchViewModel::turnToLyrics()
{
    // The flag spans just this call, so setPane does not take the turn for someone's choice of
    // pane. Setting turnedToLyrics_ afterwards lets closing go back to the player.
    turningToLyrics_ = true;
    setPane(IslandPane::lyrics);
    turningToLyrics_ = false;
    turnedToLyrics_ = true;
}

void NotchViewModel::cancelAutoLyrics()
{
    if (autoLyricsWork_) {
        autoLyricsWork_->cancel();
        autoLyricsWork_.reset();
    }
}

} // namespace corvalune::app
