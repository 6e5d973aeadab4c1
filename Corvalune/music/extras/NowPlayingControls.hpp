#pragma once
// The rules of the player pane's controls, apart from their drawing: which controls a snapshot shows,
// their symbols, sizes, tooltips and strength, where the scrubber stands, what the volume control's mute
// button does, and what a press sends. Presses go to the engine's commands, or, while no player can be
// controlled, to the Accessibility permission instead. The settings button posts
// "corvalune.showSettings".

#include "Corvalune/base/NotificationCenter.hpp"
#include "Corvalune/music/media/NowPlayingTypes.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvalune::app {

// What a press of the pane reaches: the engine's commands and the permission's settings.
struct NowPlayingCommands {
    std::function<void()> openPlayerApp, toggleShuffle, previousTrack, playPause, nextTrack, cycleRepeat;
    std::function<void(double)> setVolume;
    std::function<void(double)> seek; // a fraction of the song
    // Asks for the permission and opens its settings.
    std::function<void()> requestAccessibility;
};

struct NowPlayingControls {
    enum class Control { shuffle, previous, playPause, next, repeat, settings };

    struct Button {
        Control control;
        std::string symbol;
        double size = 0; // symbol size; mode buttons use 13 in a 22 square
        std::string tooltip;
        bool isModeButton = false;
        bool isOn = false; // mode buttons: drawn in the accent
        bool enabled = true; // mode buttons are disabled without a controllable player
        double opacity = 1; // transport buttons: 0.3 without a controllable player
    };

    enum class Trailing { enableControls, volume, visualizerAndName, none };

    // The player layout needs a source and a title; otherwise the empty state shows.
    static bool showsPlayer(const NowPlayingSnapshot& snapshot);
    // The scrubber's elapsed time at `now`: running on while playing from a known sample, never past the end.
    static double elapsed(const NowPlayingSnapshot& snapshot, Instant now);
    // The bar's fraction, 0...1; a drag's fraction when one is under way.
    static double fraction(const NowPlayingSnapshot& snapshot, Instant now, std::optional<double> dragFraction);
    // A drag position along the bar as a fraction, pinned to 0...1; none when nothing can be sought.
    static std::optional<double> dragFraction(double x, double barWidth, double duration);

    // The playback buttons in order: shuffle and repeat only when the player reports them.
    static std::vector<Button> playbackButtons(const NowPlayingSnapshot& snapshot, bool controllable);
    static Trailing trailing(const NowPlayingSnapshot& snapshot, bool controllable);
    // "Open " and the source's name.
    static std::string openTooltip(const NowPlayingSnapshot& snapshot);

    // Runs what a press of a control does.
    static void press(Control control, bool controllable, const NowPlayingCommands& commands,
                      NotificationCenter& center = NotificationCenter::defaultCenter());
};

// The scrubber's drag: the bar follows the finger, and only the release seeks, once.
class ScrubDrag {
public:
    void change(double x, double barWidth, double duration)
    {
        if (auto f = NowPlayingControls::dragFraction(x, barWidth, duration)) fraction_ = f;
    }
    void release(const NowPlayingCommands& commands)
    {
        if (fraction_ && commands.seek) commands.seek(*fraction_);
        fraction_.reset();
    }
    std::optional<double> fraction() const { return fraction_; }

private:
    std::optional<double> fraction_;
};

// The mute button and slider of the pane.
class VolumeControl {
public:
    explicit VolumeControl(std::function<void(double)> onChange) : onChange_(std::move(onChange)) {}

    static std::string symbol(double level, VolumeScope scope);
    static std::string tooltip(VolumeScope scope);
    static std::string muteTooltip(double level);

    // The level shown: the drag's while dragging, else the player's.
    double shown(double level) const { return drag_.value_or(level); }
    void pressMute(double level);
    void drag(double x, double width);
    void endDrag() { drag_.reset(); }
    double levelBeforeMute() const { return levelBeforeMute_; }

private:
    std::function<void(double)> onChange_;
    std::optional<double> drag_;
    double levelBeforeMute_ = 0.7;
};

} // namespace corvalune::app
