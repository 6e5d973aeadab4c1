#include "Corvalune/extras/MusicPanes.hpp"

#include "Corvalune/base/CairoDrawing.hpp"
#include "Corvalune/base/MediaTime.hpp"
#include "Corvalune/lyrics/ArtworkView.hpp"

#include <algorithm>
#include <cmath>

namespace corvalune::app {

std::pair<std::string, std::string> NowPlayingView::lines(const IslandMediaSnapshot& snapshot)
{
    if (snapshot.title.empty()) return {"Nothing playing", ""};
    return {snapshot.title, snapshot.artist};
}

void NowPlayingView::draw(cairo_t* cr, const Rect& pane) const
{
    const double side = std::min(artworkSide, pane.height);
    ArtworkView{snapshot.artwork, side, artworkCornerRadius, accent}.draw(cr, pane.x, pane.midY() - side / 2);
    const auto [title, artist] = lines(snapshot);
    const double x = pane.x + side + spacing;
    const double width = pane.maxX() - x;
    if (artist.empty()) {
        showText(cr, title, "Sans Semi-Bold 15px", x, pane.midY(), width, {1, 1, 1, 1}, 1);
    } else {
        showText(cr, title, "Sans Semi-Bold 15px", x, pane.midY() - 10, width, {1, 1, 1, 1}, 1);
        showText(cr, artist, "Sans 13px", x, pane.midY() + 10, width, {1, 1, 1, 1}, 0.6);
    }
}

std::vector<SleepTimerPane::Button> SleepTimerPane::buttons(const SleepTimer::Mode& mode,
                                                            std::optional<int> chosenMinutes)
{
    using Case = SleepTimer::Mode::Case;
    std::vector<Button> result;
    for (int minutes : SleepTimer::presets) {
        result.push_back({std::to_string(minutes) + " min", Action::minutes, minutes, chosenMinutes == minutes, {}});
    }
    result.push_back({"End of song", Action::endOfSong, 0, mode.kind == Case::endOfSong, {}});
    if (mode.kind != Case::off) result.push_back({"Turn off", Action::off, 0, false, {}});
    return result;
}

std::string SleepTimerPane::status(const SleepTimer::Mode& mode, std::optional<double> secondsLeft)
{
    switch (mode.kind) {
    case SleepTimer::Mode::Case::off: return "Sleep timer";
    case SleepTimer::Mode::Case::endOfSong: return "Sleep timer \u2014 pauses when the song ends";
    case SleepTimer::Mode::Case::until: break;
    }
    return "Sleep timer \u2014 " + mediaTimeString(std::max(0.0, secondsLeft.value_or(0))) + " left";
}

void SleepTimerPane::layout(std::vector<Button>& buttons, const Rect& pane, const TextMeasure& measure)
{
    auto placeRow = [&](std::size_t from, std::size_t to, double y) {
        double total = 0;
        for (std::size_t i = from; i < to; ++i) {
            const double text = measure ? measure(buttons[i].title, buttonFont, nullptr) : 0;
            buttons[i].frame.width = 2 * buttonPaddingX + text;
            total += buttons[i].frame.width + (i > from ? buttonSpacing : 0);
        }
        double x = pane.midX() - total / 2;
        for (std::size_t i = from; i < to; ++i) {
            buttons[i].frame = {x, y, buttons[i].frame.width, buttonHeight};
            x += buttons[i].frame.width + buttonSpacing;
        }
    };
    const std::size_t presets = std::count_if(buttons.begin(), buttons.end(),
                                              [](const Button& b) { return b.action == Action::minutes; });
    const double top = pane.y + titleHeight + rowSpacing;
    placeRow(0, presets, top);
    placeRow(presets, buttons.size(), top + buttonHeight + rowSpacing);
}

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

void SleepTimerPane::draw(cairo_t* cr, const Rect& pane, const std::vector<Button>& buttons, const std::string& status,
                          const Rgb& accent)
{
    cairo_save(cr);
    PangoLayout* title = textLayout(cr, status, "Sans Semi-Bold 12px", pane.width);
    pango_layout_set_alignment(title, PANGO_ALIGN_CENTER);
    int w = 0;
    int h = 0;
    pango_layout_get_pixel_size(title, &w, &h);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.75);
    cairo_move_to(cr, pane.x, pane.y + (titleHeight - h) / 2);
    pango_cairo_show_layout(cr, title);
    g_object_unref(title);
    for (const Button& b : buttons) {
        const Rect& f = b.frame;
        roundedRect(cr, f.x, f.y, f.width, f.height, f.height / 2);
        if (b.selected) setSource(cr, {accent.red, accent.green, accent.blue, 1});
        else cairo_set_source_rgba(cr, 1, 1, 1, 0.1);
        cairo_fill(cr);
        const Rgb text = b.selected ? Rgb{0, 0, 0, 1} : Rgb{1, 1, 1, 1};
        showText(cr, b.title, buttonFont, f.x + buttonPaddingX, f.midY(), f.width - 2 * buttonPaddingX + 1, text,
                 b.selected ? 1 : 0.85);
    }
    cairo_restore(cr);
}

} // namespace corvalune::app
