/*
 * Builds the sleep timer's buttons from its mode, places them in two rows under a status line, and
 * finds, performs and paints them. The functions keep no state: the caller passes the list from
 * buttons() through layout() before hit() or draw(), as both rely on the frames set there.
 * perform() acts on the timer alone, so the list has to be built again to show the new mode.
 */
#include "Corvalune/music/extras/MusicPanes.hpp"

#include "Corvalune/drawing/CairoDrawing.hpp"
#include "Corvalune/music/extras/SleepTimerText.hpp"

#include <algorithm>
#include <cmath>

namespace corvalune::app {

std::vector<SleepTimerPane::Button> SleepTimerPane::buttons(const SleepTimer::Mode& mode, std::optional<int>)
{
    using Case = SleepTimer::Mode::Case;
    std::vector<Button> result;
    // The presets have to come first and together: layout() takes the leading buttons, as many as
    // have the minutes action, for the first row.
    for (int minutes : SleepTimer::presets) {
        result.push_back({SleepTimerText::presetTitle(minutes, SleepTimerText::Place::pane),
                          Action::minutes,
                          minutes,
                          false,
                          {1, 1, 1, 0.9},
                          {}});
    }
    result.push_back({"End of song", Action::endOfSong, 0, mode.kind == Case::endOfSong, {1, 1, 1, 0.9}, {}});
    // Offered for a countdown as well as for the wait for the song's end, so the second row holds
    // one or two buttons.
    if (mode.kind != Case::off) result.push_back({"Turn off", Action::off, 0, false, turnOffRed, {}});
    return result;
}

std::string SleepTimerPane::status(const SleepTimer::Mode& mode, std::optional<double> secondsLeft)
{
    return SleepTimerText::paneStatus(mode, secondsLeft);
}

void SleepTimerPane::layout(std::vector<Button>& buttons, const Rect& pane)
{
    auto placeRow = [&](std::size_t from, std::size_t to, double y) {
        // An empty row would divide by zero below.
        if (to <= from) return;
        const double count = static_cast<double>(to - from);
        // The gaps come off first and the rest is shared evenly: three buttons in a pane 300 wide
        // get (300 - 12) / 3 = 96 each, at offsets 0, 102 and 204. A pane narrower than its gaps
        // gives width 0, not a negative one.
        const double width = std::max(0.0, (pane.width - buttonSpacing * (count - 1)) / count);
        for (std::size_t i = from; i < to; ++i) {
            buttons[i].frame = {pane.x + static_cast<double>(i - from) * (width + buttonSpacing), y, width,
                                buttonHeight};
        }
    };
    const std::size_t presets =
        std::count_if(buttons.begin(), buttons.end(), [](const Button& b) { return b.action == Action::minutes; });
    // The block is 14 + 10 + 50 + 6 = 80 high. In a pane from 0 to 120 it starts at 20, so the
    // first row is at 44 and the second at 75, ending at 100.
    const double total = statusHeight + statusSpacing + 2 * buttonHeight + rowSpacing;
    const double top = pane.midY() - total / 2 + statusHeight + statusSpacing;
    placeRow(0, presets, top);
    placeRow(presets, buttons.size(), top + buttonHeight + rowSpacing);
}

const SleepTimerPane::Button* SleepTimerPane::hit(const std::vector<Button>& buttons, Point p)
{
    // The result points into the caller's vector and is good only until that is rebuilt or
    // changed. A point in a gap between buttons gives null.
    for (const Button& b : buttons) {
        if (b.frame.contains(p)) return &b;
    }
    return nullptr;
}

void SleepTimerPane::perform(const Button& button, SleepTimer& timer)
{
    switch (button.action) {
    case Action::minutes: timer.start(button.minutes); break;
    case Action::endOfSong: timer.startEndOfSong(); break;
    case Action::off: timer.cancel(); break;
    }
}

void SleepTimerPane::draw(cairo_t* cr, const Rect& pane, const std::vector<Button>& buttons,
                          const SleepTimer::Mode& mode, const std::string& status, const Rgb& accent)
{
    cairo_save(cr);
    const bool off = mode.kind == SleepTimer::Mode::Case::off;
    const char* font = off ? "Sans Medium 11px" : "Sans Semi-Bold 11px";
    // Tabular figures are all equally wide, so the centred countdown doesn't shift sideways as its
    // digits change.
    const char* digits = mode.kind == SleepTimer::Mode::Case::until ? "tnum" : nullptr;
    const double statusWidth = std::min(pane.width, textWidth(cr, status, font, digits) + 1);
    // Repeats the block height of layout(), so the two have to change together. In the pane from 0
    // to 120 the line's middle is 60 - 40 + 7 = 27.
    const double statusMid =
        pane.midY() - (statusHeight + statusSpacing + 2 * buttonHeight + rowSpacing) / 2 + statusHeight / 2;
    showText(cr, status, font, pane.midX() - statusWidth / 2, statusMid, statusWidth, off ? Rgb{1, 1, 1, 1} : accent,
             off ? 0.55 : 1, digits);
    for (const Button& b : buttons) {
        const Rect& f = b.frame;
        roundedRect(cr, f.x, f.y, f.width, f.height, f.height / 2);
        if (b.selected)
            setSource(cr, {accent.red, accent.green, accent.blue, 1});
        else
            cairo_set_source_rgba(cr, 1, 1, 1, 0.08);
        cairo_fill(cr);
        // The label's own colour, such as the red of "Turn off", gives way to black on the accent.
        const Rgb text = b.selected ? Rgb{0, 0, 0, 1} : b.label;
        const double width = std::min(f.width, textWidth(cr, b.title, buttonFont) + 1);
        showText(cr, b.title, buttonFont, f.midX() - width / 2, f.midY(), width, text, text.alpha);
    }
    cairo_restore(cr);
}

} // namespace corvalune::app
