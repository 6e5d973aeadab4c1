/*
 * Derives what the player's controls show from a snapshot of what plays, and turns presses and
 * drags into commands. The playback functions work on their arguments alone: time and drag
 * position become a fraction of the bar, and the snapshot's optional fields decide which buttons
 * exist. press() then maps a button to its command, or to the request for permission when the
 * player can't be controlled. The volume control also remembers a level, so that unmuting can
 * bring it back.
 */
#include "Corvalune/music/extras/NowPlayingControls.hpp"

#include <algorithm>
#include <cmath>

namespace corvalune::app {

bool NowPlayingControls::showsPlayer(const NowPlayingSnapshot& snapshot)
{
    return snapshot.source.has_value() && !snapshot.title.empty();
}

double NowPlayingControls::elapsed(const NowPlayingSnapshot& s, Instant now)
{
    // The snapshot ages while the song plays, so the time since it was taken is added: 60 sampled
    // 5 seconds ago gives 65, but never more than the duration. Paused, or without a sample time,
    // the stored value stands.
    if (s.isPlaying && s.duration > 0 && s.sampledAt != distantPast)
        return std::min(s.duration, s.elapsed + (now - s.sampledAt));
    return s.elapsed;
}

double NowPlayingControls::fraction(const NowPlayingSnapshot& s, Instant now, std::optional<double> dragFraction)
{
    // A drag goes before the clock, so the bar stays under the pointer while the song plays on.
    if (dragFraction) return *dragFraction;
    if (!(s.duration > 0)) return 0;
    const double f = elapsed(s, now) / s.duration;
    // NaN has to be caught first, as clamp would pass it through.
    return std::isnan(f) ? 0 : std::clamp(f, 0.0, 1.0);
}

std::optional<double> NowPlayingControls::dragFraction(double x, double barWidth, double duration)
{
    // Written as a negated comparison so that NaN is refused too. With a bar 200 wide, x = 150
    // gives 0.75 and x = -10 gives 0.
    if (!(duration > 0) || !(barWidth > 0)) return std::nullopt;
    return std::clamp(x / barWidth, 0.0, 1.0);
}

std::vector<NowPlayingControls::Button> NowPlayingControls::playbackButtons(const NowPlayingSnapshot& s,
                                                                            bool controllable)
{
    std::vector<Button> out;
    // Previous, play and next are only dimmed without control, since press() still answers them;
    // shuffle and repeat get the controllable flag instead.
    const double strength = controllable ? 1 : 0.3;
    // Tests whether the player reports shuffle at all; a reported false still gives a button,
    // shown as off.
    if (s.shuffle) {
        out.push_back({Control::shuffle, "shuffle", 13, *s.shuffle ? "Shuffle is on" : "Shuffle is off", true,
                       *s.shuffle, controllable, 1});
    }
    out.push_back({Control::previous, "backward.end.fill", 16, "Previous", false, false, true, strength});
    out.push_back({Control::playPause, s.isPlaying ? "pause.fill" : "play.fill", 22, s.isPlaying ? "Pause" : "Play",
                   false, false, true, strength});
    out.push_back({Control::next, "forward.end.fill", 16, "Next", false, false, true, strength});
    if (s.repeatMode) {
        const RepeatMode mode = *s.repeatMode;
        const char* tip = mode == RepeatMode::off   ? "Repeat is off"
                          : mode == RepeatMode::all ? "Repeat is on"
                                                    : "Repeating this song";
        out.push_back({Control::repeat, mode == RepeatMode::one ? "repeat.1" : "repeat", 13, tip, true,
                       mode != RepeatMode::off, controllable, 1});
    }
    return out;
}

NowPlayingControls::Trailing NowPlayingControls::trailing(const NowPlayingSnapshot& s, bool controllable)
{
    // The order matters: lack of control hides even a known volume, and a volume goes before the
    // source's name.
    if (!controllable) return Trailing::enableControls;
    if (s.volume) return Trailing::volume;
    if (s.source) return Trailing::visualizerAndName;
    return Trailing::none;
}

std::string NowPlayingControls::openTooltip(const NowPlayingSnapshot& s)
{
    return "Open " + (s.source ? s.source->displayName() : std::string());
}

void NowPlayingControls::press(Control control, bool controllable, const NowPlayingCommands& c,
                               NotificationCenter& center)
{
    auto run = [](const std::function<void()>& fn) {
        // A command that was not supplied is skipped, as calling an empty function would throw.
        if (fn) fn();
    };
    switch (control) {
    case Control::settings: center.post(corvaluneShowSettings); return;
    case Control::shuffle:
        if (controllable) run(c.toggleShuffle); // disabled otherwise
        return;
    case Control::repeat:
        if (controllable) run(c.cycleRepeat);
        return;
    case Control::previous:
    case Control::playPause:
    case Control::next:
        // Still pressable without a player to command: it leads to the permission instead.
        if (!controllable) return run(c.requestAccessibility);
        run(control == Control::previous ? c.previousTrack : control == Control::next ? c.nextTrack : c.playPause);
        return;
    }
}

std::string VolumeControl::symbol(double v, VolumeScope scope)
{
    const bool system = scope == VolumeScope::system;
    // The limit for silence is the same in muteTooltip() and pressMute(), so symbol, text and
    // action agree.
    if (v <= 0.001) return system ? "speaker.slash.circle.fill" : "speaker.slash.fill";
    if (system) return "speaker.wave.2.circle.fill";
    if (v < 0.34) return "speaker.fill";
    if (v < 0.67) return "speaker.wave.1.fill";
    return "speaker.wave.2.fill";
}

std::string VolumeControl::tooltip(VolumeScope scope)
{
    return scope == VolumeScope::system ? "System volume \u2014 this player has none of its own" : "Volume";
}

std::string VolumeControl::muteTooltip(double v) { return v <= 0.001 ? "Unmute" : "Mute"; }

void VolumeControl::pressMute(double level)
{
    const double v = shown(level);
    if (v > 0.001) {
        // Stored before the change is reported, while the audible level is still known.
        levelBeforeMute_ = v;
        if (onChange_) onChange_(0);
    } else if (onChange_) {
        // Muting at 0.7 and pressing again returns to 0.7. A remembered level of 0.02 or less
        // would be barely audible, so 0.5 is used.
        onChange_(levelBeforeMute_ > 0.02 ? levelBeforeMute_ : 0.5);
    }
}

void VolumeControl::drag(double x, double width)
{
    if (!(width > 0)) return;
    // Going past an end holds the level there: x = 130 on a width of 100 gives 1. Each move is
    // reported at once, not just the last.
    drag_ = std::clamp(x / width, 0.0, 1.0);
    if (onChange_) onChange_(*drag_);
}

} // namespace corvalune::app
