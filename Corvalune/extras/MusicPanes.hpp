#pragma once
// The panes of the open island on the music side: the player (artwork, title, artist) and the sleep
// timer's choices. What each shows is a plain function; draw() paints it.

#include "Corvalune/base/Color.hpp"
#include "Corvalune/base/IslandMedia.hpp"
#include "Corvalune/base/NotchGeometry.hpp"
#include "Corvalune/extras/IslandHeader.hpp"
#include "Corvalune/extras/SleepTimer.hpp"

#include <cairo.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvalune::app {

struct NowPlayingView {
    IslandMediaSnapshot snapshot;
    Rgb accent{0.45, 0.55, 0.95, 1};

    static constexpr double artworkSide = 72;
    static constexpr double artworkCornerRadius = 10;
    static constexpr double spacing = 14;

    // The title and artist lines; "Nothing playing" when there is no title.
    static std::pair<std::string, std::string> lines(const IslandMediaSnapshot& snapshot);

    void draw(cairo_t* cr, const Rect& pane) const;
};

struct SleepTimerPane {
    enum class Action { minutes, endOfSong, off };

    struct Button {
        std::string title;
        Action action = Action::minutes;
        int minutes = 0;
        bool selected = false;
        Rect frame;  // set by layout()
    };

    static constexpr double buttonHeight = 24;
    static constexpr double buttonPaddingX = 10;
    static constexpr double buttonSpacing = 6;
    static constexpr double rowSpacing = 8;
    static constexpr double titleHeight = 18;
    static constexpr const char* buttonFont = "Sans Semi-Bold 11px";

    // The presets, "End of song", and "Turn off" while the timer runs; the running choice selected.
    static std::vector<Button> buttons(const SleepTimer::Mode& mode, std::optional<int> chosenMinutes);
    // The title line: what the timer does now.
    static std::string status(const SleepTimer::Mode& mode, std::optional<double> secondsLeft);
    // Presets on one row, the other choices on the next, centred below the title.
    static void layout(std::vector<Button>& buttons, const Rect& pane, const TextMeasure& measure);
    static const Button* hit(const std::vector<Button>& buttons, Point p);
    static void perform(const Button& button, SleepTimer& timer);

    static void draw(cairo_t* cr, const Rect& pane, const std::vector<Button>& buttons, const std::string& status,
                     const Rgb& accent);
};

} // namespace corvalune::app
