#pragma once
// The open island's header row on the panes of the music side: the source label on the left and, on the
// right, the mode capsule whose segments switch to the sleep timer and the lyrics. The terminal pane has
// a header of its own. Segment choice, colours, texts and layout are plain functions; draw() paints them.

#include "Corvalune/base/IslandPane.hpp"
#include "Corvalune/base/NotchGeometry.hpp"
#include "Corvalune/drawing/Color.hpp"
#include "Corvalune/music/extras/SleepTimer.hpp"
#include "Corvalune/shell/IslandMedia.hpp"

#include <cairo.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvalune::app {

// The drawn width of a text in a Pango font description, with OpenType features or none.
using TextMeasure = std::function<double(const std::string& text, const char* font, const char* features)>;
// Measures with the fonts of a Cairo context.
TextMeasure measureWith(cairo_t* cr);

struct IslandHeader {
    static constexpr double sourceIconSide = 13;
    static constexpr double sourceSpacing = 5;
    static constexpr const char* sourceFont = "Sans Semi-Bold 10px";

    // Whether the pane has this header (all but the terminal's).
    static bool shows(IslandPane pane) { return pane != IslandPane::terminal; }
    // The source's name, or "Corvalune" when nothing is playing.
    static std::string sourceName(const IslandMediaSnapshot& snapshot);
    // The left and right parts of the header row around the gap over the notch.
    static std::pair<Rect, Rect> parts(const Rect& header, double middleGap);

    // Draws the source label at the left of `left`, vertically centred.
    static void drawSourceLabel(cairo_t* cr, const Rect& left, const IslandMediaSnapshot& snapshot);
};

struct ModeCapsule {
    enum class Kind { sleepTimer, divider, lyrics };

    struct Segment {
        Kind kind = Kind::sleepTimer;
        std::string symbol; // none for the divider
        std::string text;
        bool selected = false;
        bool lit = false;
        std::string help;
        std::optional<IslandPane> shows; // the pane a click toggles
        Rect frame; // set by layout()
        // The pressed look: the label scaled about its centre and faded (PressSpring).
        double labelScale = 1;
        double labelOpacity = 1;
    };

    struct Inputs {
        IslandPane pane = IslandPane::player;
        SleepTimer::Mode timer;
        std::optional<double> secondsLeft; // of a timer until a moment
        bool enableLyrics = true;
    };

    static constexpr double height = 16;
    static constexpr double paddingX = 7;
    static constexpr double symbolSide = 9;
    static constexpr double spacing = 3;
    static constexpr const char* textFont = "Sans Semi-Bold 9px";
    static constexpr const char* digits = "tnum"; // the remaining time keeps its width as it counts

    static std::vector<Segment> segments(const Inputs& in);
    // "m:ss" left of a timer until a moment, "Song end" for one to the end of the song, else nothing.
    static std::string remainingText(const SleepTimer::Mode& timer, std::optional<double> secondsLeft);
    // Showing a pane toggles it: back to the player when it is already shown.
    static IslandPane toggled(IslandPane current, IslandPane shown)
    {
        return current == shown ? IslandPane::player : shown;
    }
    // Black when selected, the accent when lit, else white at 60 %.
    static Rgb labelColour(const Segment& segment, const Rgb& accent);

    // Places the segments side by side against the right edge of `area`, centred vertically, and returns
    // the capsule's frame.
    static Rect layout(std::vector<Segment>& segments, const Rect& area, const TextMeasure& measure);
    // The button segment under a point, if any.
    static const Segment* hit(const std::vector<Segment>& segments, Point p);

    // Draws laid-out segments on their capsule.
    static void draw(cairo_t* cr, const std::vector<Segment>& segments, const Rect& capsule, const Rgb& accent);
};

} // namespace corvalune::app
