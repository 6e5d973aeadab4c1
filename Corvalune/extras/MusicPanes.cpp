/*
 * Paints two panes of the open island: the player, and the sleep timer's status with its buttons.
 * For the timer, buttons() builds the choices, layout() gives them frames, and draw() and hit()
 * then use those same frames, so layout() has to run before either. perform() passes the chosen
 * button on to the timer, which holds the mode that the next buttons() and status() are built
 * from.
 */
#include "Corvalune/extras/MusicPanes.hpp"

#include "Corvalune/base/CairoDrawing.hpp"
#include "Corvalune/base/MediaTime.hpp"
#include "Corvalune/base/SymbolImage.hpp"
#include "Corvalune/extras/SleepTimerText.hpp"
#include "Corvalune/lyrics/ArtworkView.hpp"

#include <algorithm>
#include <cmath>

namespace corvalune::app {

std::pair<std::string, std::string> NowPlayingView::lines(const IslandMediaSnapshot& snapshot)
{
    // The player needs a source and a title; anything less is the empty state.
    if (!snapshot.hasSourceAndTitle()) return {"Nothing playing", "Play something in any app"};
    return {snapshot.title, snapshot.artist};
}

void NowPlayingView::draw(cairo_t* cr, const Rect& pane) const
{
    const auto [title, second] = lines(snapshot);
    if (!snapshot.hasSourceAndTitle()) {
        // The symbol, then the two lines, centred 8 apart.
        const double symbol = 26;
        // The heights add up to 71, so the block starts 35.5 above the pane's middle.
        const double total = symbol + 8 + 16 + 8 + 13;
        double y = pane.midY() - total / 2;
        SymbolImage::draw(cr, "music.note", pane.midX(), y + symbol / 2, symbol, {1, 1, 1, 0.35}, 0.8);
        y += symbol + 8;
        // The spare point keeps rounding from cutting the text, and the pane's width caps a long
        // one; half of the result is taken off the middle to centre the line.
        const double titleWidth = std::min(pane.width, textWidth(cr, title, "Sans Medium 13px") + 1);
        showText(cr, title, "Sans Medium 13px", pane.midX() - titleWidth / 2, y + 8, titleWidth, {1, 1, 1, 1}, 0.6);
        y += 16 + 8;
        const double hintWidth = std::min(pane.width, textWidth(cr, second, "Sans 11px") + 1);
        showText(cr, second, "Sans 11px", pane.midX() - hintWidth / 2, y + 6.5, hintWidth, {1, 1, 1, 1}, 0.32);
        return;
    }
    // A low pane shrinks the artwork: at a height of 60 its side is 60 rather than 72, and the
    // text then starts 74 from the pane's left edge.
    const double side = std::min(artworkSide, pane.height);
    ArtworkView{snapshot.artwork, side, artworkCornerRadius, accent}.draw(cr, pane.x, pane.midY() - side / 2);
    const double x = pane.x + side + spacing;
    const double width = pane.maxX() - x;
    // Without an artist the title sits alone on the middle line; with one, the two lines lie 9
    // above and 9 below it.
    if (second.empty()) {
        showText(cr, title, "Sans Semi-Bold 13px", x, pane.midY(), width, {1, 1, 1, 1}, 1);
    } else {
        showText(cr, title, "Sans Semi-Bold 13px", x, pane.midY() - 9, width, {1, 1, 1, 1}, 1);
        showText(cr, second, "Sans 11px", x, pane.midY() + 9, width, {1, 1, 1, 1}, 0.62);
    }
}

// The presets must come first and together, because layout() only counts them and takes that many
// from the front as the upper row.
std::vector<SleepTimerPane::Button> SleepTimerPane::buttons(const SleepTimer::Mode& mode, std::optional<int>)
{
    using Case = SleepTimer::Mode::Case;
    std::vector<Button> result;
    for (int minutes : SleepTimer::presets) {
        result.push_back({SleepTimerText::presetTitle(minutes, SleepTimerText::Place::pane),
                          Action::minutes,
                          minutes,
                          false,
                          {1, 1, 1, 0.9},
                          {}});
    }
    result.push_back({"End of song", Action::endOfSong, 0, mode.kind == Case::endOfSong, {1, 1, 1, 0.9}, {}});
    // Offered only while a timer runs, so the second row holds one or two buttons.
    if (mode.kind != Case::off) result.push_back({"Turn off", Action::off, 0, false, turnOffRed, {}});
    return result;
}

std::string SleepTimerPane::status(const SleepTimer::Mode& mode, std::optional<double> secondsLeft)
{
    return SleepTimerText::paneStatus(mode, secondsLeft);
}

void SleepTimerPane::layout(std::vector<Button>& buttons, const Rect& pane)
{
    // Shares the pane's width equally among the buttons [from, to). Four buttons in a width of 300
    // leave 300 - 3 * 6 = 282, so each is 70.5 wide and the next starts 76.5 further on. An empty
    // range returns early, which avoids dividing by zero, and a pane too narrow for the gaps gives
    // width 0 instead of a negative one.
    auto placeRow = [&](std::size_t from, std::size_t to, double y) {
        if (to <= from) return;
        const double count = static_cast<double>(to - from);
        const double width = std::max(0.0, (pane.width - buttonSpacing * (count - 1)) / count);
        for (std::size_t i = from; i < to; ++i) {
            buttons[i].frame = {pane.x + static_cast<double>(i - from) * (width + buttonSpacing), y, width,
                                buttonHeight};
        }
    };
    const std::size_t presets =
        std::count_if(buttons.begin(), buttons.end(), [](const Button& b) { return b.action == Action::minutes; });
    const double total = statusHeight + statusSpacing + 2 * buttonHeight + rowSpacing;
    // The status line and both rows are centred as one block; the upper row starts below the
    // status and its gap.
    const double top = pane.midY() - total / 2 + statusHeight + statusSpacing;
    placeRow(0, presets, top);
    placeRow(presets, buttons.size(), top + buttonHeight + rowSpacing);
}

// The result points into the given vector, so it holds only as long as that vector is neither
// changed nor destroyed; a point outside all frames gives null.
const SleepTimerPane::Button* SleepTimerPane::hit(const std::vector<Button>& buttons, Point p)
{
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
    // A running countdown uses digits of equal width, so the centred text doesn't shift sideways
    // as the numbers change.
    const char* digits = mode.kind == SleepTimer::Mode::Case::until ? "tnum" : nullptr;
    const double statusWidth = std::min(pane.width, textWidth(cr, status, font, digits) + 1);
    // Uses the same block height as layout(); change both together, or the status drifts from the
    // buttons.
    const double statusMid =
        pane.midY() - (statusHeight + statusSpacing + 2 * buttonHeight + rowSpacing) / 2 + statusHeight / 2;
    showText(cr, status, font, pane.midX() - statusWidth / 2, statusMid, statusWidth, off ? Rgb{1, 1, 1, 1} : accent,
             off ? 0.55 : 1, digits);
    for (const Button& b : buttons) {
        const Rect& f = b.frame;
        // A radius of half the height rounds the ends fully.
        roundedRect(cr, f.x, f.y, f.width, f.height, f.height / 2);
        if (b.selected)
            setSource(cr, {accent.red, accent.green, accent.blue, 1});
        else
            cairo_set_source_rgba(cr, 1, 1, 1, 0.08);
        cairo_fill(cr);
        // A selected button is filled with the accent, so its label turns black in place of its
        // own colour.
        const Rgb text = b.selected ? Rgb{0, 0, 0, 1} : b.label;
        const double width = std::min(f.width, textWidth(cr, b.title, buttonFont) + 1);
        showText(cr, b.title, buttonFont, f.midX() - width / 2, f.midY(), width, text, text.alpha);
    }
    cairo_restore(cr);
}

} // namespace corvalune::app
