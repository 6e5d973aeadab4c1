#pragma once
// The island's player pane: the artwork, the scrolling title, the artist, the scrubber with its times, the
// playback buttons, the playing app's icon, the trailing control (volume, a small visualizer with the
// app's name, or the way to the permission) and the settings button. Without a source and a title it is
// the empty state. layout() places everything and names what can be pressed; draw() paints a layout.

#include "Corvalune/base/NotchGeometry.hpp"
#include "Corvalune/base/Preferences.hpp"
#include "Corvalune/drawing/Color.hpp"
#include "Corvalune/music/extras/NowPlayingControls.hpp"
#include "Corvalune/music/lyrics/VisualizerView.hpp"

#include <cairo.h>
#include <gdkmm/pixbuf.h>

#include <optional>
#include <string>
#include <vector>

namespace corvalune::app {

struct NowPlayingView {
    // What the pane shows at one moment.
    struct Input {
        NowPlayingSnapshot snapshot;
        bool controllable = false; // a player can be commanded
        Rgb accent{0.45, 0.55, 0.95, 1};
        Instant now = 0;
        std::optional<double> scrubFraction; // under the finger while the scrubber is dragged
        double volume = 0; // the volume control's shown level
        Glib::RefPtr<Gdk::Pixbuf> appIcon;
        double titleOffset = 0; // the scrolling title's shift
        double playing = 1; // 1 playing, 0 paused; springs between the two
        bool reduceMotion = false;
        VisualizerStyle visualizerStyle = VisualizerStyle::bars;
        VisualizerMotion visualizer;
    };

    enum class Target {
        artwork,
        shuffle,
        previous,
        playPause,
        next,
        repeat,
        appButton,
        enableControls,
        mute,
        volume,
        settings,
        scrubber,
    };

    struct Hit {
        Target target;
        Rect frame;
        std::string tooltip;
        bool enabled = true;
    };

    // The spacings of one transport row.
    struct RowMetrics {
        double playbackSpacing;
        double trailingSpacing;
        double sliderWidth;
        bool operator==(const RowMetrics&) const = default;
    };
    static constexpr RowMetrics wide{16, 12, 60};
    static constexpr RowMetrics compact{8, 6, 40};

    static constexpr double artworkSide = 72;
    static constexpr double artworkCornerRadius = 11;
    static constexpr double spacing = 12; // artwork to text
    static constexpr double columnSpacing = 5;
    static constexpr double titleHeight = 17;
    static constexpr double subtitleHeight = 14;
    static constexpr double scrubberHeight = 22;
    static constexpr double barAreaHeight = 9;
    static constexpr double minimumGap = 12; // between the playback buttons and the trailing group
    static constexpr const char* titleFont = "Sans Semi-Bold 13px";
    static constexpr double titleSpeed = 26; // points per second
    static constexpr const char* enableControlsText = "Enable controls";

    struct Layout {
        bool player = false;
        Rect artwork;
        Rect title; // the clip of the scrolling title
        double titleWidth = 0; // the title's own width
        Rect subtitle;
        std::optional<Rect> bar; // the scrubber's bar and drag area; none without a duration
        Rect times; // the elapsed and total times under the bar
        RowMetrics metrics = wide;
        NowPlayingControls::Trailing trailing = NowPlayingControls::Trailing::none;
        std::vector<NowPlayingControls::Button> buttons; // the playback buttons, in order
        std::vector<Hit> hits; // everything that can be pressed or dragged, left to right
        Rect trailingFrame; // the trailing control
        Rect slider; // the volume slider, when the trailing control is the volume
    };

    // Places the pane's content for what it shows; `cr` only measures text.
    static Layout layout(cairo_t* cr, const Rect& pane, const Input& in);
    // What is under a point; the whole volume control's tooltip covers the slider.
    static const Hit* hit(const Layout& layout, Point p);
    static const Hit* find(const Layout& layout, Target target);
    // The control a target presses, for the targets that are playback buttons or the settings button.
    static std::optional<NowPlayingControls::Control> control(Target target);

    // Paints the layout; the target under a pressed finger is drawn shrunk and faded.
    static void draw(cairo_t* cr, const Rect& pane, const Input& in, const Layout& layout,
                     std::optional<Target> pressed = std::nullopt);
};

} // namespace corvalune::app
