#pragma once
// The sleep-timer pane of the open island: its status and choices. What it shows is a plain function;
// draw() paints it.

#include "Corvalune/base/NotchGeometry.hpp"
#include "Corvalune/drawing/Color.hpp"
#include "Corvalune/music/extras/IslandHeader.hpp"
#include "Corvalune/music/extras/SleepTimer.hpp"
#include "Corvalune/shell/IslandMedia.hpp"

#include <cairo.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvalune::app {

struct SleepTimerPane {
    enum class Action { minutes, endOfSong, off };

    struct Button {
        std::string title;
        Action action = Action::minutes;
        int minutes = 0;
        bool selected = false; // drawn on the accent capsule with a black title
        Rgb label{1, 1, 1, 0.9};
        Rect frame; // set by layout()
    };

    static constexpr double statusHeight = 14;
    static constexpr double statusSpacing = 10;
    static constexpr double buttonHeight = 25; // the title with 6 above and below
    static constexpr double buttonSpacing = 6;
    static constexpr double rowSpacing = 6;
    static constexpr const char* buttonFont = "Sans Semi-Bold 11px";
    static constexpr Rgb turnOffRed{1.0, 0.45, 0.42, 1};

    // The presets on the first row; "End of song", and "Turn off" while the timer runs, on the second.
    // Only "End of song" is ever highlighted, while the timer waits for the song's end.
    static std::vector<Button> buttons(const SleepTimer::Mode& mode, std::optional<int> chosenMinutes);
    // The status line: what the timer does now.
    static std::string status(const SleepTimer::Mode& mode, std::optional<double> secondsLeft);
    // The status line above the two rows, all centred in the pane; the buttons of a row share its width.
    static void layout(std::vector<Button>& buttons, const Rect& pane);
    static const Button* hit(const std::vector<Button>& buttons, Point p);
    static void perform(const Button& button, SleepTimer& timer);

    static void draw(cairo_t* cr, const Rect& pane, const std::vector<Button>& buttons, const SleepTimer::Mode& mode,
                     const std::string& status, const Rgb& accent);
};

} // namespace corvalune::app
